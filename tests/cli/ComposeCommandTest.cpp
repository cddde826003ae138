/*
 * Runs the compose command of the real program as a child process and judges it from outside: exit
 * code, output streams and the page sizes of the PDF it wrote. Inputs are small PDFs and an image
 * created in a temporary directory, so the expected page counts can be worked out by hand. One
 * table goes through the layouts; the other goes through command lines and files, where 2 means a
 * wrong command line and 1 a file that could not be used.
 */
#include "services/ComposeTestPdf.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

using namespace velumo::testpdf;

namespace {

struct CliRun {
    int code;
    QString out, err;
};

// Puts the command name in front of the arguments and waits up to two minutes. Both streams are
// read once the process has ended and decoded as UTF-8, because the messages are Chinese.
CliRun compose(const QStringList& args) {
    QProcess process;
    process.start(QStringLiteral(VELUMO_CLI_EXECUTABLE), QStringList{QStringLiteral("compose")} + args);
    process.waitForFinished(120000);
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

}  // namespace

TEST(ComposeCommandTest, ComposesPdfsAndImagesInEveryLayout) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("a.pdf"));
    // Two pages of 595.2756 by 841.8898 points, which is A4. Together with the image, each run has
    // three source pages to place.
    write_pdf(pdf, {PageSpec{595.2756, 841.8898, black_box(841.8898, 60, 50, 530, 400)},
                    PageSpec{595.2756, 841.8898, black_box(841.8898, 60, 50, 530, 400)}});
    const QString image = dir.filePath(QStringLiteral("b.png"));
    // At 72 dots per inch a pixel is one point, so this image makes a page of 300 by 200 points.
    write_image(image, 300, 200, 72);
    const QString out = dir.filePath(QStringLiteral("out.pdf"));

    const struct {
        QStringList options;
        // Three source pages divided by the places on a sheet, rounded up: 2 for two to a sheet, 1
        // for three or four to a sheet, and 3 when the pages are just put one after another.
        int pages;
        // Size of the last output page in points. In the sequence case that is the image in its
        // own size, as no sheet is imposed; in the others it is the chosen paper, for example A5
        // landscape with 595.2756 by 419.5276.
        double width, height;
    } cases[] = {
        {{}, 2, 595.2756, 841.8898},  // "2 合 1" by default
        {{QStringLiteral("--layout"), QStringLiteral("顺序合并")}, 3, 300, 200},
        {{QStringLiteral("--layout=3up"), QStringLiteral("--orientation"), QStringLiteral("landscape"),
          QStringLiteral("--paper"), QStringLiteral("a5"), QStringLiteral("--crop"), QStringLiteral("--cut-guides")},
         1,
         595.2756,
         419.5276},
        {{QStringLiteral("--layout"), QStringLiteral("4up"), QStringLiteral("--scale"), QStringLiteral("fit"),
          QStringLiteral("--margin"), QStringLiteral("0"), QStringLiteral("--spacing"), QStringLiteral("0")},
         1,
         595.2756,
         841.8898},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(u' ').toStdString());
        // The same output path is used in each round, so a run must also be able to replace the
        // result of the one before.
        const CliRun run = compose(QStringList{QStringLiteral("-o"), out, QStringLiteral("--quiet")} + c.options +
                                   QStringList{pdf, image});
        ASSERT_EQ(run.code, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty());
        const auto sizes = page_sizes(out);
        // Stops here on a wrong count, since back() on an empty list would be undefined.
        ASSERT_EQ(int(sizes.size()), c.pages);
        EXPECT_NEAR(sizes.back().first, c.width, 1e-3);
        EXPECT_NEAR(sizes.back().second, c.height, 1e-3);
    }
    // Progress goes to standard error, one line per step when it is not a terminal.
    const CliRun loud = compose({QStringLiteral("-o"), out, pdf, image});
    EXPECT_EQ(loud.code, 0);
    // The count follows source pages, not sheets: three are placed although the default layout
    // gives two sheets.
    EXPECT_TRUE(loud.err.contains(QStringLiteral("正在拼版处理页面 3/3")));
    EXPECT_TRUE(loud.err.contains(QStringLiteral("正在写入合并结果")));
}

TEST(ComposeCommandTest, BadCommandLinesAndFiles) {
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("good.pdf"));
    write_pdf(good, {PageSpec{}});
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    const struct {
        QStringList args;
        int code;
        // A part of the error text, usually the option or file at fault. The last case succeeds
        // and has no message to look for; it shows that a large margin and spacing on small paper
        // with three places still compose.
        QString message;
    } cases[] = {
        {{good}, 2, QStringLiteral("-o")},
        {{QStringLiteral("-o"), out}, 2, QStringLiteral("缺少要合并的发票文件")},
        {{QStringLiteral("-o"), out, QStringLiteral("--layout"), QStringLiteral("5up"), good},
         2,
         QStringLiteral("--layout")},
        {{QStringLiteral("-o"), out, QStringLiteral("--margin"), QStringLiteral("abc"), good},
         2,
         QStringLiteral("--margin")},
        {{QStringLiteral("-o"), out, QStringLiteral("--bogus"), good}, 2, QStringLiteral("--bogus")},
        {{QStringLiteral("-o"), out, dir.filePath(QStringLiteral("missing.pdf"))}, 1, QStringLiteral("missing.pdf")},
        {{QStringLiteral("-o"), out, QStringLiteral("--margin"), QStringLiteral("30"), QStringLiteral("--layout"),
          QStringLiteral("3up"), QStringLiteral("--orientation"), QStringLiteral("landscape"),
          QStringLiteral("--paper"), QStringLiteral("a5"), QStringLiteral("--spacing"), QStringLiteral("20"), good},
         0,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(u' ').toStdString());
        const CliRun run = compose(c.args);
        // The error text is printed on failure, because the number alone doesn't tell which check
        // refused the input.
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
}
