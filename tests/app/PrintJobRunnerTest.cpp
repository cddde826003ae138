/*
 * Tests the print job runner from outside, by starting the main program as a child process and
 * checking its exit code, its JSON lines on standard output, its print log and the PDFs that reach
 * a cups-pdf queue. The fixture gives each test a two-page PDF and a runtime folder of its own; a
 * test writes a job file with job(), passes it to run() and inspects the result. Tests that print
 * need the queue, and hold its lock from before they list the existing output files until they
 * have checked the new ones.
 */
#include "printjob/PrintJobFile.h"
#include "support/PrintTestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

using namespace velumo;

namespace {

// Runs `main --print-job-runner` with a cache (and print log) of its own.
class PrintJobRunnerTest : public ::testing::Test {
protected:
    // The page counts expected below rest on these two pages. Pointing XDG_RUNTIME_DIR at a
    // temporary folder puts the runner's print log where log_lines() looks for it, apart from the
    // user's own.
    void SetUp() override {
        pdf = dir.filePath(QStringLiteral("merged.pdf"));
        test::write_colour_pdf(pdf, {Qt::red, Qt::blue});
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    // Each call writes a new file, job_1.json, job_2.json and so on, so several jobs can exist
    // side by side in one test. This overload takes raw bytes, which allows content that the
    // encoder would not produce.
    QString job(const QByteArray& content) const {
        const QString path = dir.filePath(QStringLiteral("job_%1.json").arg(++job_files));
        QFile file(path);
        // ASSERT_TRUE would not compile here: it returns without a value, and this function
        // returns a string.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        return path;
    }
    // Goes through the program's own encoder, so the tests do not repeat the format of a valid job
    // file.
    QString job(const QString& pdf_path, const PrintConfig& config) const {
        return job(PrintJobFile::encode(pdf_path, config));
    }
    test::ProcessResult run(const QString& job_file) const {
        return test::run_process(QStringLiteral(VELUMO_MAIN_EXECUTABLE),
                                 {QStringLiteral("--print-job-runner"), job_file}, environment);
    }
    // A log that cannot be opened gives an empty list, which the callers' size checks then report
    // as a failure.
    QStringList log_lines() const {
        QFile file(QDir(runtime.path()).filePath(QStringLiteral("pramble_mvp/logs/print.log")));
        if (!file.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Decodes the JSON, so that escaped characters can be compared with readable text. A line that
    // is not a JSON object gives an empty string.
    static QString message_of(const QString& line) {
        return QJsonDocument::fromJson(line.toUtf8()).object().value(QStringLiteral("message")).toString();
    }

    QTemporaryDir dir;
    QTemporaryDir runtime;
    // Mutable because job() is const but must still count the files it has written.
    mutable int job_files = 0;
    QString pdf;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

TEST_F(PrintJobRunnerTest, FailuresGiveOneExactErrorLineAndExitCodeOne) {
    PrintConfig unknown_printer;
    unknown_printer.printer_name = QStringLiteral("不存在的打印机");
    struct Case {
        QString job_file;
        QByteArray expected_line;  // exact, or a prefix when it ends with '*'
    };
    const std::vector<Case> cases = {
        {job(dir.filePath(QStringLiteral("absent.pdf")), PrintConfig{}),
         R"({"type":"error","message":"\u5f85\u6253\u5370\u7684 PDF \u6587\u4ef6\u4e0d\u5b58\u5728\uff0c\u8bf7\u5148\u751f\u6210\u9884\u89c8"})"},
        {job(pdf, unknown_printer),
         R"({"type":"error","message":"\u672a\u627e\u5230\u9009\u4e2d\u7684\u6253\u5370\u673a: \u4e0d\u5b58\u5728\u7684\u6253\u5370\u673a"})"},
        {dir.filePath(QStringLiteral("no-such-job.json")),
         R"({"type":"error","message":"\u65e0\u6cd5\u8bfb\u53d6\u6253\u5370\u4efb\u52a1\u914d\u7f6e: *)"},
        {job(R"({"pdf_path":"a.pdf","config":{"colour":"red"}})"),
         R"({"type":"error","message":"\u65e0\u6cd5\u8bfb\u53d6\u6253\u5370\u4efb\u52a1\u914d\u7f6e: *)"},
    };
    for (const Case& c : cases) {
        const test::ProcessResult result = run(c.job_file);
        EXPECT_EQ(result.exit_code, 1);
        const QList<QByteArray> lines = result.out.split('\n');
        // A line ending in a line feed splits into the line and an empty rest, hence 2. Output
        // without the line feed, or with a second line, fails here.
        ASSERT_EQ(lines.size(), 2) << result.out.constData();  // one line and its line feed
        if (c.expected_line.endsWith('*'))
            EXPECT_TRUE(lines[0].startsWith(c.expected_line.chopped(1))) << lines[0].constData();
        else
            EXPECT_EQ(lines[0], c.expected_line);
    }
}

TEST_F(PrintJobRunnerTest, AnUnopenablePrintLogEndsTheRunnerWithAnErrorNotACrash) {
    // The log belongs in pramble_mvp/logs, which cannot be created below a plain file. Unlike a
    // folder without write permission, this also stops a runner started as root.
    QFile blocker(QDir(runtime.path()).filePath(QStringLiteral("pramble_mvp")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));  // a file where the cache folder should be
    blocker.close();
    const test::ProcessResult result = run(job(pdf, PrintConfig{}));
    EXPECT_EQ(result.exit_code, 1);
    // An ASSERT, because the next line reads element 0 and must not be reached when the list is
    // empty.
    ASSERT_EQ(result.out_lines().size(), 1);
    EXPECT_TRUE(message_of(result.out_lines()[0]).contains(QStringLiteral("日志"))) << result.out.constData();
    // The reason must appear on standard error as well as in the JSON line.
    EXPECT_TRUE(QString::fromUtf8(result.err).contains(QStringLiteral("日志")));
}

TEST_F(PrintJobRunnerTest, PrintsTwoPagesThreeCopiesToTheQueueInCompatibleMode) {
    if (!test::CupsPdfQueue::available()) GTEST_SKIP() << "no cups-pdf queue (scripts/start-test-services.sh)";
    // Taken before the listing and held to the end of the test: a job printed by another test in
    // between would count as a new file or change the last completed title.
    const test::CupsPdfQueue::Lock queue_lock;
    const QStringList before = test::CupsPdfQueue::output_files();
    PrintConfig config;
    config.printer_name = test::CupsPdfQueue::NAME;
    config.copy_count = 3;
    config.print_quality = PrintOptions::QUALITY_DRAFT;
    const test::ProcessResult result = run(job(pdf, config));
    ASSERT_EQ(result.exit_code, 0) << result.out.constData() << result.err.constData();

    const QStringList lines = result.out_lines();
    // Two pages in three copies give six progress lines, followed by the closing progress line and
    // the success line.
    ASSERT_EQ(lines.size(), 8);
    EXPECT_EQ(
        lines[0],
        QStringLiteral(
            R"({"type":"progress","value":0,"maximum":6,"message":"\u6b63\u5728\u6e32\u67d3\u6253\u5370\u9875: \u7b2c 1/3 \u4efd\uff0c\u7b2c 1/2 \u9875"})"));
    // Index 5 is the sixth page drawn, the second page of the third copy, so copies are sent one
    // after another and not page by page.
    EXPECT_EQ(message_of(lines[5]), QStringLiteral("正在渲染打印页: 第 3/3 份，第 2/2 页"));
    EXPECT_EQ(
        lines[6],
        QStringLiteral(
            R"({"type":"progress","value":6,"maximum":6,"message":"\u6253\u5370\u6570\u636e\u5df2\u5168\u90e8\u53d1\u9001"})"));
    EXPECT_EQ(
        lines[7],
        QStringLiteral(
            R"({"type":"success","message":"\u5df2\u53d1\u9001\u5230\u6253\u5370\u673a: PDF\uff08\u5171 3 \u4efd\uff09"})"));

    const QStringList printed = test::CupsPdfQueue::wait_for_new_files(before, 1);
    ASSERT_EQ(printed.size(), 1);
    // All copies go out as one job: a single file with 2 x 3 = 6 pages. Fast mode below gives one
    // file for each copy instead.
    EXPECT_EQ(test::pdf_page_count(printed[0]), 6);
    EXPECT_EQ(test::CupsPdfQueue::last_completed_title(), QStringLiteral("Velumo电子发票打印工具 打印任务"));
    const QStringList log = log_lines();
    ASSERT_EQ(log.size(), 9);
    // The space after "pages=2" is part of the check; without it "pages=20" would match too.
    EXPECT_TRUE(log[0].contains(
        QStringLiteral(
            "phase=start pdf=%1 printer=PDF copies=3 quality=草稿 dpi=150 paper=A4 orientation=纵向 pages=2 ")
            .arg(pdf)));
    EXPECT_TRUE(log[8].contains(QStringLiteral("phase=finish ")));
}

TEST_F(PrintJobRunnerTest, SubmitsEachCopyToTheQueueInFastMode) {
    if (!test::CupsPdfQueue::available()) GTEST_SKIP() << "no cups-pdf queue (scripts/start-test-services.sh)";
    const test::CupsPdfQueue::Lock queue_lock;
    const QStringList before = test::CupsPdfQueue::output_files();
    PrintConfig config;
    config.printer_name = test::CupsPdfQueue::NAME;
    config.print_mode = PrintOptions::MODE_FAST;
    config.copy_count = 2;
    const test::ProcessResult result = run(job(pdf, config));
    ASSERT_EQ(result.exit_code, 0) << result.out.constData() << result.err.constData();
    const QStringList lines = result.out_lines();
    // Only the first and the last of the five lines are compared; the three between them are
    // merely counted.
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(message_of(lines[0]), QStringLiteral("正在调用系统快速打印"));
    EXPECT_EQ(
        lines[4],
        QStringLiteral(
            R"({"type":"success","message":"\u5df2\u63d0\u4ea4\u5230\u7cfb\u7edf\u6253\u5370\u961f\u5217: PDF\uff08\u5171 2 \u4efd\uff09"})"));

    const QStringList printed = test::CupsPdfQueue::wait_for_new_files(before, 2);
    ASSERT_EQ(printed.size(), 2);
    // Each copy is a job of its own, so every file holds just the document's two pages.
    for (const QString& file : printed) EXPECT_EQ(test::pdf_page_count(file), 2);
    const QStringList log = log_lines();
    ASSERT_EQ(log.size(), 2);
    // Compares the end of the line only, so whatever the log puts before the message does not
    // matter.
    EXPECT_TRUE(log[1].endsWith(QStringLiteral("phase=fast_finish printer=PDF copies=2")));
}

TEST_F(PrintJobRunnerTest, WithoutADisplayTheRunnerBehavesAsWithOne) {
    PrintConfig missing_printer;
    missing_printer.printer_name = QStringLiteral("不存在的打印机");
    struct Display {
        const char* name;
        QString value;  // empty: no display variable at all
    };
    // Started from a service or a remote shell, and with a display that cannot be opened.
    const Display displays[] = {{"none", {}}, {"unreachable", QStringLiteral(":97")}};
    for (const Display& display : displays) {
        SCOPED_TRACE(display.name);
        // SetUp() chose the offscreen platform, which would hide the case under test. The display
        // variables inherited from the desktop must go too, or the runner could find a working
        // display. The environment is kept between rounds, so all three are cleared in each.
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("DISPLAY"));
        if (!display.value.isEmpty()) environment.insert(QStringLiteral("DISPLAY"), display.value);

        // One job fails when its file is read, the other only once the printer is looked up, so
        // both an early and a later error must reach standard output as a single line.
        for (const QString& job_file : {dir.filePath(QStringLiteral("no-such-job.json")), job(pdf, missing_printer)}) {
            const test::ProcessResult result = run(job_file);
            EXPECT_EQ(result.exit_code, 1) << result.err.constData();
            ASSERT_EQ(result.out_lines().size(), 1) << result.out.constData() << result.err.constData();
            EXPECT_TRUE(result.out_lines()[0].startsWith(QStringLiteral(R"({"type":"error","message":)")));
        }
        // Skips only the printing part of this round. GTEST_SKIP would end the test here and leave
        // the second display untried.
        if (!test::CupsPdfQueue::available()) continue;
        const test::CupsPdfQueue::Lock queue_lock;
        const QStringList before = test::CupsPdfQueue::output_files();
        PrintConfig config;
        config.printer_name = test::CupsPdfQueue::NAME;
        config.print_quality = PrintOptions::QUALITY_DRAFT;
        const test::ProcessResult result = run(job(pdf, config));
        ASSERT_EQ(result.exit_code, 0) << result.out.constData() << result.err.constData();
        EXPECT_TRUE(result.out_lines().last().startsWith(QStringLiteral(R"({"type":"success")")));
        const QStringList printed = test::CupsPdfQueue::wait_for_new_files(before, 1);
        ASSERT_EQ(printed.size(), 1);
        // The copy count is left at its default, so two pages mean that exactly one copy was
        // printed.
        EXPECT_EQ(test::pdf_page_count(printed[0]), 2);
    }
}

}  // namespace
