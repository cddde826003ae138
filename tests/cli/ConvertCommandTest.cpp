/*
 * Runs the convert command of the real program on OFD files and judges the exit code, the error
 * text and the file left on disk. One test converts a two-page document and measures the resulting
 * pages. The other goes through failures and checks after each that an output file from earlier
 * still has its old bytes.
 */
#include "services/ComposeTestPdf.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace velumo::testpdf;

namespace {

struct CliRun {
    int code;
    QString out, err;
};

CliRun convert(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(VELUMO_CLI_EXECUTABLE), QStringList{QStringLiteral("convert")} + args);
    process.waitForFinished(120000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Its pages differ in height, so swapped pages or one page written twice would show in the sizes.
const QString TWO_PAGES =
    QStringLiteral(VELUMO_SHARED_FIXTURES "/real-ofd/rs_ofd__dzfp_23442000000075223501_20230601201823.ofd");

}  // namespace

TEST(ConvertCommandTest, WritesThePdfWithThePagesOfTheOfd) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    const CliRun run = convert({TWO_PAGES, QStringLiteral("-o"), out});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    const auto sizes = page_sizes(out);
    ASSERT_EQ(sizes.size(), 2u);
    // Millimetres to points: 25.4 mm are 72 points, so 297 mm is about 841.89 and the 148 mm of
    // the second page about 419.53.
    EXPECT_NEAR(sizes[0].second, 297 * 72 / 25.4, 0.01);
    EXPECT_NEAR(sizes[1].second, 148 * 72 / 25.4, 0.01);
}

TEST(ConvertCommandTest, FailuresKeepAnEarlierOutputAndCommandLineErrorsExitTwo) {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    // Stands in the place where the cases below write, so its content shows whether a failed run
    // touched it.
    QFile earlier(out);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    earlier.write("earlier");
    earlier.close();
    const QString broken = dir.filePath(QStringLiteral("broken.ofd"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a package");
    file.close();

    // 1 is for an input that can't be read or converted, 2 for a wrong command line. Neither
    // "missing.ofd" nor "a.pdf" exists, yet "a.pdf" ends with 2: the file type is judged before
    // anyone looks for the file.
    const struct {
        QStringList args;
        int code;
        const char* message;
    } cases[] = {
        {{broken, QStringLiteral("-o"), out}, 1, "OFD 文件"},
        {{dir.filePath(QStringLiteral("missing.ofd")), QStringLiteral("-o"), out}, 1, "OFD 文件不存在"},
        {{TWO_PAGES}, 2, "velumo-cli: 缺少输出文件"},
        {{QStringLiteral("-o"), out}, 2, "velumo-cli: 缺少要转换的 OFD 文件"},
        {{dir.filePath(QStringLiteral("a.pdf")), QStringLiteral("-o"), out}, 2, "velumo-cli: 输入文件不是 OFD 文件"},
        {{TWO_PAGES, QStringLiteral("-o"), out, QStringLiteral("--unknown")}, 2, "velumo-cli:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun run = convert(c.args);
        EXPECT_EQ(run.code, c.code);
        // Compared from the start of the text: command-line errors begin with the program name,
        // conversion failures with the message itself.
        EXPECT_TRUE(run.err.startsWith(QString::fromUtf8(c.message))) << run.err.toStdString();
        QFile kept(out);
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("earlier"));
    }
}
