/*
 * Tests the print log from its path down to the text of one record. The tests share one log file
 * in a temporary runtime folder, which has to be in place before the first path lookup. Tests that
 * write through loggers count the lines beforehand and examine just those added after. The
 * formatting tests compare returned strings and do not read the file.
 */
#include "utils/PrintLog.h"

#include "utils/CachePaths.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace velumo;

namespace {

// The log of this test lies in a folder of its own, chosen before the path is fixed.
QTemporaryDir& runtime_dir() {
    // Being local to the function, the folder is created on first call, so it exists when the
    // initializer below needs it. It is removed when the program exits.
    static QTemporaryDir dir;
    return dir;
}
// Runs during static initialization, ahead of the tests, because a log path fixed earlier would
// point outside the temporary folder.
const bool g_isolated = [] {
    qputenv("XDG_RUNTIME_DIR", runtime_dir().path().toUtf8());
    return true;
}();

QStringList log_lines() {
    // A log that cannot be opened, for instance because it does not exist yet, reads as no lines,
    // so the counts taken before writing start at zero.
    QFile file(get_print_log_path());
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The newline ending the last record would otherwise add an empty entry and make each count
    // one too high.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

TEST(PrintLog, PathLiesInThePrivateCacheAndTheFileExistsOnceALoggerIsObtained) {
    ASSERT_TRUE(g_isolated);
    EXPECT_EQ(get_print_log_path(), QDir(runtime_dir().path()).filePath(QStringLiteral("pramble_mvp/logs/print.log")));
    EXPECT_EQ(get_print_log_path(), cache_path(QStringLiteral("logs/print.log")));
    get_print_logger(QStringLiteral("pramble.app.ui"));
    EXPECT_TRUE(QFile::exists(get_print_log_path()));
}

TEST(PrintLog, SameNameSameLoggerOneLinePerRecordAndDebugDropped) {
    PrintLogger& first = get_print_logger(QStringLiteral("pramble.app.print_service"));
    PrintLogger& second = get_print_logger(QStringLiteral("pramble.app.print_service"));
    // Comparing addresses shows that a repeated name returns the same object, not an equal copy.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(get_print_logger().name(), QStringLiteral("pramble"));

    // Other tests in the same process may already have written to this file, so only lines past
    // this count are checked.
    const qsizetype before = log_lines().size();
    second.debug(QStringLiteral("job=%s hidden"), QStringLiteral("00000000"));
    // The integer passes through %s as 3, and 12.345 is rounded to 12.3. The debug record above
    // must leave no line, which is why two are expected and not three.
    second.info(QStringLiteral("job=%s phase=start copies=%s ms=%.1f"), QStringLiteral("1234abcd"), 3, 12.345);
    second.error(QStringLiteral("job=%s phase=fast_failure result=%s"), QStringLiteral("1234abcd"), 2LL);
    const QStringList lines = log_lines().mid(before);
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    const QString stamp = QStringLiteral(R"(^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} )");
    EXPECT_TRUE(
        QRegularExpression(
            stamp +
            QStringLiteral(
                R"(INFO \[pramble\.app\.print_service\] \[MainThread\] job=1234abcd phase=start copies=3 ms=12\.3$)"))
            .match(lines[0])
            .hasMatch())
        << lines[0].toStdString();
    EXPECT_TRUE(
        QRegularExpression(
            stamp +
            QStringLiteral(
                R"(ERROR \[pramble\.app\.print_service\] \[MainThread\] job=1234abcd phase=fast_failure result=2$)"))
            .match(lines[1])
            .hasMatch())
        << lines[1].toStdString();
}

TEST(PrintLog, TwoLoggersInterleaveOnlyBetweenLines) {
    PrintLogger& ui = get_print_logger(QStringLiteral("pramble.app.ui"));
    PrintLogger& service = get_print_logger(QStringLiteral("pramble.app.print_service"));
    const qsizetype before = log_lines().size();
    // Long records make a split or mixed write visible: the line would lack its logger name or its
    // full tail.
    const QString long_text(3000, QLatin1Char('x'));
    for (int i = 0; i < 50; ++i) {
        ui.info(QStringLiteral("phase=ui_test n=%s %s"), i, long_text);
        service.info(QStringLiteral("job=%s n=%s %s"), QStringLiteral("abcdef01"), i, long_text);
    }
    const QStringList lines = log_lines().mid(before);
    ASSERT_EQ(lines.size(), 100);
    for (int i = 0; i < 100; ++i) {
        const QString logger =
            i % 2 == 0 ? QStringLiteral("[pramble.app.ui]") : QStringLiteral("[pramble.app.print_service]");
        EXPECT_TRUE(lines[i].contains(logger) && lines[i].endsWith(long_text)) << i;
    }
}

TEST(PrintLog, RecordFormatTruncatesMillisecondsAndNamesLevelsInCapitals) {
    PrintLogger logger(QStringLiteral("pramble"));
    // With 999 ms, rounding would carry into second 10; the expected text keeps 09.999. The moment
    // is built in local time, the same time the record shows.
    const QDateTime moment(QDate(2025, 3, 7), QTime(14, 5, 9, 999));
    EXPECT_EQ(logger.format_record(PrintLogger::Level::Info, QStringLiteral("ok"), moment.toMSecsSinceEpoch()),
              QStringLiteral("2025-03-07 14:05:09.999 INFO [pramble] [MainThread] ok"));
    // Milliseconds are padded to three digits, 42 becoming 042. A newline in the message is kept,
    // so one such record takes two lines in the file.
    EXPECT_EQ(logger.format_record(PrintLogger::Level::Warning, QStringLiteral("a\nb"),
                                   QDateTime(QDate(2025, 3, 7), QTime(14, 5, 10, 42)).toMSecsSinceEpoch()),
              QStringLiteral("2025-03-07 14:05:10.042 WARNING [pramble] [MainThread] a\nb"));
    EXPECT_EQ(PrintLogger::level_name(PrintLogger::Level::Critical), QStringLiteral("CRITICAL"));
}

TEST(PrintLog, PrintfStyleTemplates) {
    struct Case {
        const char* pattern;
        std::vector<LogArgument> args;
        QString expected;
    };
    // Floats keep a decimal under %s, so 2.0 does not shrink to 2, and an integer is accepted by
    // %.1f. The double nearest 0.05 lies slightly above it, hence 0.1. A placeholder without an
    // argument stays in the text as written.
    const std::vector<Case> cases = {
        {"a=%s b=%s", {QStringLiteral("文本"), 7LL}, QStringLiteral("a=文本 b=7")},
        {"t=%.1f", {0.05}, QStringLiteral("t=0.1")},
        {"t=%.1f", {12.0}, QStringLiteral("t=12.0")},
        {"t=%.1f", {3LL}, QStringLiteral("t=3.0")},
        {"x=%s", {2.5}, QStringLiteral("x=2.5")},
        {"x=%s", {2.0}, QStringLiteral("x=2.0")},
        {"n=%d%%", {42LL}, QStringLiteral("n=42%")},
        {"missing=%s", {}, QStringLiteral("missing=%s")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(format_log_message(QString::fromUtf8(c.pattern), c.args), c.expected) << c.pattern;
}

}  // namespace
