#include "cli/CliApp.h"
#include "cli/CliOptions.h"
#include "cli/CliUsageError.h"

#include <gtest/gtest.h>

#include <QProcess>

using namespace velumo;

TEST(CliOptionsTest, AcceptsOwnVocabularyAndAsciiAliasesOnly) {
    struct Case {
        QString (*read)(const QString&);
        QString input;
        QString expected;  // empty: usage error
    };
    const Case cases[] = {
        {CliOptions::layout, QStringLiteral("2 合 1"), QStringLiteral("2 合 1")},
        {CliOptions::layout, QStringLiteral("4up"), QStringLiteral("4 合 1")},
        {CliOptions::layout, QStringLiteral("sequence"), QStringLiteral("顺序合并")},
        {CliOptions::layout, QStringLiteral("2合1"), {}},
        {CliOptions::layout, QStringLiteral("2UP"), {}},
        {CliOptions::paper, QStringLiteral("a5"), QStringLiteral("A5")},
        {CliOptions::paper, QStringLiteral("A4"), QStringLiteral("A4")},
        {CliOptions::paper, QStringLiteral("letter"), {}},
        {CliOptions::orientation, QStringLiteral("横向"), QStringLiteral("横向")},
        {CliOptions::orientation, QStringLiteral("portrait"), QStringLiteral("纵向")},
        {CliOptions::scale, QStringLiteral("fit"), QStringLiteral("适应纸张")},
        {CliOptions::scale, QStringLiteral("stretch"), {}},
        {CliOptions::quality, QStringLiteral("high"), QStringLiteral("高清")},
        {CliOptions::quality, QStringLiteral("草稿"), QStringLiteral("草稿")},
        {CliOptions::mode, QStringLiteral("fast"), QStringLiteral("快速模式")},
        {CliOptions::mode, QStringLiteral(""), {}},
    };
    for (const Case& c : cases) {
        if (c.expected.isEmpty()) {
            EXPECT_THROW(c.read(c.input), CliUsageError) << c.input.toStdString();
        } else {
            EXPECT_EQ(c.read(c.input), c.expected);
        }
    }
}

TEST(CliOptionsTest, IntegersOutsideTheirRangeAreUsageErrors) {
    EXPECT_EQ(CliOptions::integer(QStringLiteral("--margin"), QStringLiteral("30"), 0, 30), 30);
    for (const char* bad : {"31", "-1", "abc", "", "1.5", "99999999999"})
        EXPECT_THROW(CliOptions::integer(QStringLiteral("--margin"), QString::fromLatin1(bad), 0, 30), CliUsageError);
}

TEST(CliOptionsTest, ReaderSplitsInlineValuesAndReportsMissingOnes) {
    CliOptions::Reader reader({QStringLiteral("--paper=a5"), QStringLiteral("--layout"), QStringLiteral("2up"),
                               QStringLiteral("file.pdf"), QStringLiteral("--margin")});
    EXPECT_EQ(reader.next(), QStringLiteral("--paper"));
    EXPECT_EQ(reader.value(), QStringLiteral("a5"));
    EXPECT_EQ(reader.next(), QStringLiteral("--layout"));
    EXPECT_EQ(reader.value(), QStringLiteral("2up"));
    EXPECT_EQ(reader.next(), QStringLiteral("file.pdf"));
    EXPECT_EQ(reader.next(), QStringLiteral("--margin"));
    EXPECT_THROW(reader.value(), CliUsageError);
    EXPECT_TRUE(reader.atEnd());
}

TEST(CliOptionsTest, UnknownCommandAndNoCommandExitWithTwo) {
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("frobnicate")}}) {
        QProcess process;
        process.start(QStringLiteral(VELUMO_CLI_EXECUTABLE), args);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 2);
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
    }
    QProcess help;
    help.start(QStringLiteral(VELUMO_CLI_EXECUTABLE), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(30000));
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(help.readAllStandardOutput()).contains(QStringLiteral("compose")));
}
