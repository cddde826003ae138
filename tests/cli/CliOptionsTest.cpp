/*
 * Covers the layers that turn command-line text into settings, from the inside out. The CliOptions
 * readers translate or reject single values, CliCommandLine splits an argument list into options
 * and files through registered callbacks, and the last test starts the real program to see its
 * exit codes. In the in-process tests bad input must surface as CliUsageError; from outside, a
 * missing or unknown command ends with code 2.
 */
#include "cli/CliApp.h"
#include "cli/CliCommandLine.h"
#include "cli/CliOptions.h"
#include "cli/CliUsageError.h"

#include <gtest/gtest.h>

#include <QProcess>

using namespace velumo;

TEST(CliOptionsTest, AcceptsOwnVocabularyAndAsciiAliasesOnly) {
    struct Case {
        // A pointer to one of the CliOptions readers, so one table can serve six options that
        // share a signature.
        QString (*read)(const QString&);
        QString input;
        QString expected;  // empty: usage error
    };
    // Either spelling gives the Chinese term: "4up" becomes "4 合 1", and "2 合 1" comes back as it
    // is. Near misses are refused, not repaired: "2合1" lacks the spaces and "2UP" has the wrong
    // case. Paper takes "a5" as well as "A4" and returns upper case.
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
    // The upper bound belongs to the range: with 0 to 30, the value 30 is accepted and 31 is an
    // error.
    EXPECT_EQ(CliOptions::integer(QStringLiteral("--margin"), QStringLiteral("30"), 0, 30), 30);
    // 31 and -1 lie one step outside the range. The others fail as numbers: no digits, empty text,
    // a fraction, and a value too large for a 32-bit int, which must not wrap round into the
    // range.
    for (const char* bad : {"31", "-1", "abc", "", "1.5", "99999999999"})
        EXPECT_THROW(CliOptions::integer(QStringLiteral("--margin"), QString::fromLatin1(bad), 0, 30), CliUsageError);
}

TEST(CliOptionsTest, OneCommandLineReaderForEveryCommand) {
    struct Case {
        QStringList args;
        QString read;  // what the options and positionals came out as; empty: usage error
    };
    // The first two cases mix options with files, so an option may follow a file: "--crop" comes
    // after "file.pdf" but is still read as a flag. A single "-" counts as a file. "--paper=a5"
    // and "--layout 2up" show that a value may be joined or separate.
    const Case cases[] = {
        {{"--paper=a5", "--layout", "2up", "file.pdf", "--crop"}, "paper=a5 layout=2up crop | file.pdf"},
        {{"-o", "out.pdf", "a.pdf", "-", "b.pdf", "--quiet"}, "output=out.pdf quiet | a.pdf - b.pdf"},
        {{"a.pdf", "--", "--crop", "-o"}, "| a.pdf --crop -o"},  // after "--" everything is a file
        {{"--layout"}, {}},                                      // value missing
        {{"--colour", "red"}, {}},                               // unknown option
        {{"-x"}, {}},                                            // unknown short option
        {{"--crop=yes"}, {}},                                    // a flag takes no value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // Declared before the reader because the callbacks below hold a reference to it and write
        // to it during parse.
        QStringList read;
        CliCommandLine line(QStringLiteral("help"));
        for (const char* name : {"--paper", "--layout"}) {
            line.add_value({QString::fromLatin1(name)}, [&](const QString& option, const QString& value) {
                // mid(2) drops the two dashes, so "--paper" with "a5" is recorded as "paper=a5",
                // whether or not the user typed an equals sign.
                read << option.mid(2) + QLatin1Char('=') + value;
            });
        }
        // Both spellings share one callback, which writes the name out itself: cutting two
        // characters off "-o" would leave nothing.
        line.add_value({QStringLiteral("-o"), QStringLiteral("--output")},
                       [&](const QString&, const QString& value) { read << QStringLiteral("output=") + value; });
        line.add_flag({QStringLiteral("--crop")}, [&] { read << QStringLiteral("crop"); });
        if (c.read.isEmpty()) {
            // Callbacks may already have run when the error is thrown, so what was recorded is not
            // compared.
            EXPECT_THROW(line.parse(c.args), CliUsageError);
            continue;
        }
        ASSERT_TRUE(line.parse(c.args));
        // The test registers no "--quiet", so the reader recognises it by itself. It is appended
        // after parsing and therefore stands last among the options, wherever it was typed.
        if (line.quiet()) read << QStringLiteral("quiet");
        // The bar separates options from files. Without it, a file called "crop" and the flag
        // would give the same text.
        read << QStringLiteral("|") << line.positionals();
        EXPECT_EQ(read.join(QLatin1Char(' ')), c.read);
    }
}

TEST(CliOptionsTest, UnknownCommandAndNoCommandExitWithTwo) {
    // The empty list is a call with no command at all; the other names a command that doesn't
    // exist.
    for (const QStringList& args : {QStringList{}, QStringList{QStringLiteral("frobnicate")}}) {
        QProcess process;
        process.start(QStringLiteral(VELUMO_CLI_EXECUTABLE), args);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitCode(), 2);
        // The wording is left open, but the user must be told something on standard error.
        EXPECT_FALSE(process.readAllStandardError().isEmpty());
    }
    QProcess help;
    help.start(QStringLiteral(VELUMO_CLI_EXECUTABLE), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(30000));
    // Help that was asked for is a success and goes to standard output, unlike the two error cases
    // above.
    EXPECT_EQ(help.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(help.readAllStandardOutput()).contains(QStringLiteral("compose")));
}
