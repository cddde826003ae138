/*
 * Tests the render and print commands through the real program, from command line to page images
 * or to the files a cups-pdf queue produces. The fixture gives each test its own PDF, working
 * directory and runtime directory, and passes the environment to each child process. The print
 * tests list the queue's output before printing and wait for new files afterwards, so they hold a
 * lock on the queue while they do it. They are skipped where that queue doesn't exist.
 */
#include "support/PrintTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

using namespace velumo;

namespace {

// Strongly red pixels of a page rendered at 36 dots per inch: the seals of an invoice.
int red_pixels(const QString& pdf, int page_index) {
    // The scale is relative to 72 dots per inch, so 0.5 gives 36. That is coarse, but enough to
    // compare areas of colour.
    const QImage page = test::pdf_page_image(pdf, page_index, 0.5f);
    int count = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x) {
            const QColor c = page.pixelColor(x, y);
            // The condition adds 0 or 1. White paper fails on green and blue, black text fails on
            // red, and pure red (255, 0, 0) counts.
            count += c.red() > 180 && c.green() < 110 && c.blue() < 110;
        }
    return count;
}

// googletest builds a new object for each test, so no files or settings pass from one test to the
// next, and both directories are removed with it.
class RenderPrintCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        pdf = dir.filePath(QStringLiteral("merged.pdf"));
        test::write_colour_pdf(pdf, {Qt::red, Qt::blue});
        // Job files are written below the runtime directory. A private one keeps them out of the
        // user's session and lets the tests check that none is left behind.
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        // Lets the program and the children that inherit this environment run on a machine without
        // a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    test::ProcessResult cli(const QStringList& args) const {
        return test::run_process(QStringLiteral(VELUMO_CLI_EXECUTABLE), args, environment);
    }
    QTemporaryDir dir;
    QTemporaryDir runtime;
    QString pdf;
    // Starts as a copy of the real environment, so that PATH and the like stay available; SetUp
    // then overrides two entries.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

TEST_F(RenderPrintCommandTest, RenderWritesPageImagesAndListsThem) {
    // The directory isn't created here; render has to make it.
    const QString out = dir.filePath(QStringLiteral("pages"));
    const test::ProcessResult result = cli({QStringLiteral("render"), pdf, QStringLiteral("-o"), out,
                                            QStringLiteral("--gray"), QStringLiteral("--quiet")});
    ASSERT_EQ(result.exit_code, 0) << result.err.constData();
    EXPECT_TRUE(result.err.isEmpty());
    // Names count from 1 and are padded to three digits. The same full paths are expected on
    // standard output, in page order and with nothing else between them.
    const QStringList expected = {QDir(out).filePath(QStringLiteral("page_001.png")),
                                  QDir(out).filePath(QStringLiteral("page_002.png"))};
    EXPECT_EQ(result.out_lines(), expected);
    const QImage second(expected[1]);
    // The file itself must be stored with one grey channel, not as a colour image that merely
    // looks grey.
    EXPECT_EQ(second.format(), QImage::Format_Grayscale8);
    // Blue adds little to brightness: with the usual factor of 0.114 full blue gives about 29 of
    // 255, while white paper stays at 255.
    EXPECT_LT(qGray(second.pixel(second.width() / 2, second.height() / 4)), 100);  // blue turns dark grey
}

TEST_F(RenderPrintCommandTest, WrongCommandLinesAndMissingFiles) {
    struct Case {
        QStringList args;
        int exit_code;
        QString stderr_part;
    };
    const QString out = dir.filePath(QStringLiteral("pages"));
    // The cases with 2 fail on the command line itself: an absent option or a value outside its
    // vocabulary or range. Those with 1 are well formed, but name a file or a printer that doesn't
    // exist.
    const std::vector<Case> cases = {
        {{QStringLiteral("render"), pdf}, 2, QStringLiteral("-o")},
        {{QStringLiteral("render"), pdf, QStringLiteral("-o"), out, QStringLiteral("--target"),
          QStringLiteral("100by200")},
         2,
         QStringLiteral("--target")},
        {{QStringLiteral("render"), dir.filePath(QStringLiteral("absent.pdf")), QStringLiteral("-o"), out},
         1,
         QStringLiteral("absent.pdf")},
        {{QStringLiteral("print"), pdf, QStringLiteral("--copies"), QStringLiteral("0")},
         2,
         QStringLiteral("--copies")},
        {{QStringLiteral("print"), pdf, QStringLiteral("--mode"), QStringLiteral("turbo")},
         2,
         QStringLiteral("--mode")},
        {{QStringLiteral("print"), pdf, QStringLiteral("--printer"), QStringLiteral("不存在的打印机"),
          QStringLiteral("--quiet")},
         1,
         QStringLiteral("未找到选中的打印机: 不存在的打印机")},
        {{QStringLiteral("print"), dir.filePath(QStringLiteral("absent.pdf")), QStringLiteral("--quiet")},
         1,
         QStringLiteral("待打印的 PDF 文件不存在，请先生成预览")},
    };
    for (const Case& c : cases) {
        const test::ProcessResult result = cli(c.args);
        EXPECT_EQ(result.exit_code, c.exit_code) << c.args.join(' ').toStdString();
        EXPECT_TRUE(QString::fromUtf8(result.err).contains(c.stderr_part))
            << c.args.join(' ').toStdString() << " -> " << result.err.constData();
    }
    // Every job file was deleted after its child finished.
    EXPECT_TRUE(QDir(QDir(runtime.path()).filePath(QStringLiteral("pramble_mvp/print_jobs"))).isEmpty());
}

TEST_F(RenderPrintCommandTest, PrintSendsTheJobThroughTheRunnerToTheQueue) {
    if (!test::CupsPdfQueue::available()) GTEST_SKIP() << "no cups-pdf queue (scripts/start-test-services.sh)";
    // Held until the test ends. New output is found by comparing directory listings, so a print
    // from another test in between would be counted here.
    const test::CupsPdfQueue::Lock queue_lock;
    for (const QString& mode : {QStringLiteral("compatible"), QStringLiteral("fast")}) {
        // Has to be taken before printing; a file that arrived earlier would otherwise not count
        // as new.
        const QStringList before = test::CupsPdfQueue::output_files();
        const test::ProcessResult result =
            cli({QStringLiteral("print"), pdf, QStringLiteral("--printer"), test::CupsPdfQueue::NAME,
                 QStringLiteral("--mode"), mode, QStringLiteral("--copies"), QStringLiteral("2"),
                 QStringLiteral("--quality"), QStringLiteral("draft")});
        ASSERT_EQ(result.exit_code, 0) << mode.toStdString() << result.err.constData();
        // The two modes report success in different words: the fast one says the job was handed to
        // the system queue, the compatible one that it was sent to the printer.
        const QString expected = mode == QLatin1String("fast") ? QStringLiteral("已提交到系统打印队列: PDF（共 2 份）")
                                                               : QStringLiteral("已发送到打印机: PDF（共 2 份）");
        // Standard output holds just the result line, though "--quiet" isn't given: progress goes
        // to the other stream.
        EXPECT_EQ(result.out_lines(), QStringList{expected});
        EXPECT_TRUE(QString::fromUtf8(result.err).contains(QStringLiteral("2/2")));  // progress, one line per step
        // Number of files to wait for with two copies: fast mode gives one per copy, compatible
        // mode one that holds both.
        const QStringList printed =
            test::CupsPdfQueue::wait_for_new_files(before, mode == QLatin1String("fast") ? 2 : 1);
        int pages = 0;
        for (const QString& file : printed) pages += test::pdf_page_count(file);
        // Two pages times two copies, whichever way they are split: two files of two pages or one
        // file of four.
        EXPECT_EQ(pages, 4) << mode.toStdString();
    }
    EXPECT_TRUE(QDir(QDir(runtime.path()).filePath(QStringLiteral("pramble_mvp/print_jobs"))).isEmpty());
}

// The real OFD invoices, composed two to a sheet, reach the queue in both modes with
// their seals.
TEST_F(RenderPrintCommandTest, RealOfdInvoicesPrintComposedInBothModes) {
    if (!test::CupsPdfQueue::available()) GTEST_SKIP() << "no cups-pdf queue (scripts/start-test-services.sh)";
    const QDir fixtures(QStringLiteral(VELUMO_SHARED_FIXTURES "/real-ofd"));
    QStringList ofds;
    // Sorted by name, so the invoices fall on the same sheets in each run.
    for (const QString& name : fixtures.entryList({QStringLiteral("*.ofd")}, QDir::Files, QDir::Name))
        ofds << fixtures.filePath(name);
    // Guards the page count below, which depends on exactly these fixtures.
    ASSERT_EQ(ofds.size(), 5);
    const QString merged = dir.filePath(QStringLiteral("ofd.pdf"));
    const test::ProcessResult composed =
        cli(QStringList{QStringLiteral("compose"), QStringLiteral("-o"), merged, QStringLiteral("--layout"),
                        QStringLiteral("2up"), QStringLiteral("--crop"), QStringLiteral("--cut-guides"),
                        QStringLiteral("--quiet")} +
            ofds);
    ASSERT_EQ(composed.exit_code, 0) << composed.err.constData();
    // One of the five files has two pages, which makes six, and two to a sheet gives three sheets.
    ASSERT_EQ(test::pdf_page_count(merged), 3);  // six invoice pages

    // Taken after composing, which doesn't touch the queue, so other tests wait no longer than
    // needed.
    const test::CupsPdfQueue::Lock queue_lock;
    for (const QString& mode : {QStringLiteral("compatible"), QStringLiteral("fast")}) {
        SCOPED_TRACE(mode.toStdString());
        const QStringList before = test::CupsPdfQueue::output_files();
        const test::ProcessResult result =
            cli({QStringLiteral("print"), merged, QStringLiteral("--printer"), test::CupsPdfQueue::NAME,
                 QStringLiteral("--mode"), mode, QStringLiteral("--quality"), QStringLiteral("draft")});
        ASSERT_EQ(result.exit_code, 0) << result.err.constData();
        // Without "--copies" one file is expected in either mode.
        const QStringList printed = test::CupsPdfQueue::wait_for_new_files(before, 1);
        ASSERT_EQ(printed.size(), 1);
        ASSERT_EQ(test::pdf_page_count(printed[0]), 3);
        // Seals and supervision stamps, red on every sheet of the merged file, reach the paper
        // about as large (the compatible mode prints a 150 dpi picture of each sheet).
        for (int sheet = 0; sheet < 3; ++sheet) {
            // Both sides are counted at the same scale and with the same thresholds, so the two
            // numbers can be compared directly.
            const int on_screen = red_pixels(merged, sheet);
            const int on_paper = red_pixels(printed[0], sheet);
            // Makes sure there is red to lose: with a count near zero the two limits below would
            // say nothing about the seals.
            EXPECT_GT(on_screen, 150) << "sheet " << sheet;
            // With 1000 red pixels in the merged file, the printed sheet must have more than 600
            // and fewer than 1400. The room is for edges that blur when a sheet is printed as a
            // picture.
            EXPECT_GT(on_paper, on_screen * 6 / 10) << "sheet " << sheet;
            EXPECT_LT(on_paper, on_screen * 14 / 10) << "sheet " << sheet;
        }
    }
}

}  // namespace
