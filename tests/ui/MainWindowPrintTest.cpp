/*
 * Runs the window's print jobs from click to clean-up, with its dialogs answered by overrides and
 * its print child replaced by a shell script or a chosen program. A test imports invoices, which
 * makes a preview at once, sets the canned answers, clicks the print button and spins the event
 * loop until that button is enabled again. The outcome is then read from the recorded message
 * boxes, the status bar, the job file paths handed to the child and the print log. Script, printer
 * and copy count have to be set before the click, because the job is built from them.
 */
#include "support/PrintTestSupport.h"
#include "ui/FileListPanel.h"
#include "ui/MainWindow.h"
#include "ui/PrintSettingsPanel.h"
#include "utils/CachePaths.h"
#include "utils/PrintLog.h"

#include "support/PrivateHome.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

using namespace velumo;
using test::named_child;

namespace {

const QString FIXTURES = QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/");

struct Shown {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// The window with its dialogs answered and its print child replaced by a script.
class PrintingWindow : public MainWindow {
public:
    std::vector<Shown> messages;
    int dialog_runs = 0;
    bool accept_dialog = true;
    QString printer = QStringLiteral("测试打印机");
    int copies = 1;
    QString child_script;   // run by /bin/sh with the job file as $1
    QString child_program;  // when set, run instead of the script with the two runner arguments
    // Grows whenever the window asks for the child's command, so an empty list shows that no job
    // got that far.
    QStringList job_files_seen;
    QStringList open_answer;

    QString status() const { return statusBar()->currentMessage(); }
    QPushButton* button(const char* name) const { return named_child<QPushButton>(*this, name); }
    // Files added as a person adds them: the add button, answered by the file dialog.
    void add_files(const QStringList& paths) {
        // Has to be set before the click, which runs the import and its file question before it
        // returns.
        open_answer = paths;
        button("add_button")->click();
    }
    void print() { button("print_button")->click(); }
    // A job runs from its start until it is cleaned up; the print controls are disabled meanwhile.
    bool busy() const { return !button("print_button")->isEnabled(); }

protected:
    // Records the box and returns at once. No nested event loop runs here, unlike under a real
    // message box.
    void _show_message(QMessageBox::Icon icon, const QString& title, const QString& text) override {
        messages.push_back({icon, title, text});
    }
    QStringList _ask_open_file_names(const QString&, const QString&) override { return open_answer; }
    // An empty result stands for a cancelled dialog. Otherwise only printer and copy count are
    // replaced, so the other settings reach the job as the window passed them in.
    std::optional<PrintConfig> _run_print_preview_dialog(const PreviewDocument&, const PrintConfig& base) override {
        ++dialog_runs;
        if (!accept_dialog) return std::nullopt;
        PrintConfig config = base;
        config.printer_name = printer;
        config.copy_count = copies;
        return config;
    }
    std::pair<QString, QStringList> _build_print_process_command(const QString& job_file) const override {
        // The overridden method is const, so the record is written through a cast; the windows in
        // these tests are not const objects.
        const_cast<PrintingWindow*>(this)->job_files_seen << job_file;
        if (!child_program.isEmpty()) return {child_program, {QStringLiteral("--print-job-runner"), job_file}};
        // With "sh -c", the first argument after the script becomes $0. The extra "sh" fills that
        // place so that the job file arrives as $1.
        return {QStringLiteral("/bin/sh"), {QStringLiteral("-c"), child_script, QStringLiteral("sh"), job_file}};
    }
};

// GoogleTest builds a new fixture object for each test, so each has its own PrivateHome, and a
// failed check in SetUp keeps the test body from running.
class MainWindowPrintTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    // A window with one invoice imported and its preview generated.
    void prepare(PrintingWindow& window) {
        window.add_files({FIXTURES + QStringLiteral("einvoice_ordinary.pdf")});
        ASSERT_TRUE(window.preview_document().has_value());
        // Leaves the list empty, so that tests can count the boxes of the print job alone.
        window.messages.clear();
    }

    static void waitUntilIdle(PrintingWindow& window) {
        // Gives up after 600 waits of 50 ms, about 30 seconds. qWait keeps the event loop running,
        // which the window needs to receive the child's output and its end; a plain sleep would
        // block both.
        for (int i = 0; i < 600 && window.busy(); ++i) QTest::qWait(50);
        ASSERT_FALSE(window.busy());
    }

    static QStringList logLines() {
        QFile log(get_print_log_path());
        // A log that cannot be opened, for instance because nothing was written yet, counts as
        // having no lines.
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    static QStringList windowLogPhases() {
        QStringList phases;
        for (const QString& line : logLines()) {
            // Entries without this tag are left out, so the order checked is that of the window's
            // own entries.
            if (!line.contains(QStringLiteral("[pramble.app.ui]"))) continue;
            const qsizetype at = line.indexOf(QStringLiteral("phase="));
            // Cuts out the word between "phase=" (6 characters) and the next space. With
            // "phase=ui_start " at position 40 the space is at 54, so 54 - 40 - 6 = 8 characters
            // are taken from position 46: "ui_start".
            phases << line.mid(at + 6, line.indexOf(QLatin1Char(' '), at) - at - 6);
        }
        return phases;
    }

    test::PrivateHome home;
};

}  // namespace

TEST_F(MainWindowPrintTest, CancelledDialogStartsNoJob) {
    PrintingWindow window;
    prepare(window);
    window.accept_dialog = false;
    window.print();
    EXPECT_EQ(window.dialog_runs, 1);
    EXPECT_EQ(window.status(), QStringLiteral("已取消打印"));
    EXPECT_TRUE(window.job_files_seen.isEmpty());
}

TEST_F(MainWindowPrintTest, StalePreviewIsRegeneratedBeforeTheDialog) {
    PrintingWindow window;
    // Refusing the dialog ends both prints before a child starts, while the preview made just
    // ahead of the dialog can still be checked.
    window.accept_dialog = false;
    // An import previews at once; removing a file drops the preview again.
    window.add_files(
        {FIXTURES + QStringLiteral("einvoice_ordinary.pdf"), FIXTURES + QStringLiteral("transport_ticket.pdf")});
    named_child<QListWidget>(window, "list_widget")->setCurrentRow(1);
    window.button("remove_button")->click();
    ASSERT_EQ(window.file_items().size(), 1u);
    EXPECT_FALSE(window.preview_document().has_value());
    window.print();  // no preview yet: generated with the current settings, no "changed" status
    EXPECT_EQ(window.last_preview_config(),
              named_child<PrintSettingsPanel>(window, "print_settings_panel")->get_config());
    EXPECT_EQ(window.dialog_runs, 1);

    // The second way to become stale: a preview exists, but the settings no longer match it.
    named_child<QComboBox>(window, "orientation_combo")->setCurrentText(QStringLiteral("横向"));
    const auto before = window.preview_document();
    window.print();
    EXPECT_EQ(window.last_preview_config()->orientation, QStringLiteral("横向"));
    EXPECT_EQ(window.dialog_runs, 2);
}

TEST_F(MainWindowPrintTest, ChildLinesDriveProgressAndTheResultThenEverythingIsCleanedUp) {
    PrintingWindow window;
    prepare(window);
    // Progress lines split over several writes, one with CRLF; the result line has no line feed.
    window.child_script = QStringLiteral(
        "test -f \"$1\" || exit 9\n"
        "printf '{\"type\":\"progress\",\"value\":1,\"maximum\":2,\"mess'\n"
        "sleep 0.2\n"
        "printf 'age\":\"\\\\u6b63\\\\u5728\\\\u6253\\\\u5370 1/2\"}\\r\\n'\n"
        "echo 'not json'\n"
        "echo 'warning from driver' >&2\n"
        "printf '{\"type\":\"success\",\"message\":\"\\\\u6253\\\\u5370\\\\u5b8c\\\\u6210\\\\uff0c\\\\u5171 2 "
        "\\\\u9875\"}'\n"
        "exit 0\n");
    window.print();
    // The child's end is handled in the event loop, which has not run since the click, so the job
    // still counts as running here.
    EXPECT_FALSE(window.button("print_button")->isEnabled());
    EXPECT_FALSE(window.button("preview_button")->isEnabled());
    EXPECT_FALSE(window.button("export_button")->isEnabled());
    waitUntilIdle(window);

    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("打印完成"));
    EXPECT_EQ(window.messages[0].text, QStringLiteral("打印完成，共 2 页"));
    EXPECT_EQ(window.status(), QStringLiteral("打印完成，共 2 页"));
    EXPECT_TRUE(window.button("print_button")->isEnabled());
    EXPECT_TRUE(window.button("export_button")->isEnabled());
    ASSERT_EQ(window.job_files_seen.size(), 1);
    EXPECT_FALSE(QFile::exists(window.job_files_seen[0]));
    EXPECT_TRUE(QFileInfo(window.job_files_seen[0])
                    .fileName()
                    .contains(QRegularExpression(QStringLiteral("^print_job_[0-9a-f]{32}\\.json$"))));

    // Standard error is its own channel: its entry may come anywhere between start and end.
    QStringList phases = windowLogPhases();
    // removeAll returns how many entries it removed, so this checks for exactly one and also takes
    // it out before the order is compared.
    EXPECT_EQ(phases.removeAll(QStringLiteral("ui_process_stderr")), 1);
    // The success line without a line feed must still be handled before the end of the process is
    // logged.
    EXPECT_EQ(phases.join(QLatin1Char(' ')).toStdString(),
              "ui_start ui_progress ui_process_invalid_json ui_success ui_process_finished ui_cleanup");
    const QStringList lines = logLines();
    const QString start = *std::find_if(lines.begin(), lines.end(),
                                        [](const QString& l) { return l.contains(QStringLiteral("ui_start")); });
    EXPECT_TRUE(
        start.contains(QStringLiteral("printer=测试打印机 quality=标准 mode=兼容模式 log=") + get_print_log_path()));
    const QString progress = *std::find_if(lines.begin(), lines.end(),
                                           [](const QString& l) { return l.contains(QStringLiteral("ui_progress")); });
    // The elapsed time differs from run to run, so only its form with one decimal is checked. The
    // message shows that the split line was joined and its escapes decoded.
    EXPECT_TRUE(progress.contains(
        QRegularExpression(QStringLiteral("value=1 maximum=2 elapsed_ms=[0-9]+\\.[0-9] message=正在打印 1/2$"))));
}

TEST_F(MainWindowPrintTest, ExitCodeDecidesWhenNoResultLineCame) {
    struct Case {
        const char* script;
        QMessageBox::Icon icon;
        QString title;
        // Left empty where the wording is not checked.
        QString text;
        QString status;
    };
    // Without a result line the exit code decides: 0 is success, 3 a failure that names the code.
    // An error line supplies its own text in place of the exit code message, and a success line
    // without a message falls back to a default text. In the last case the shell kills itself, so
    // the child ends by a signal instead of an exit code.
    const Case cases[] = {
        {"exit 0", QMessageBox::Information, QStringLiteral("打印完成"), QStringLiteral("打印任务已完成"),
         QStringLiteral("打印任务已完成")},
        {"exit 3", QMessageBox::Critical, QStringLiteral("打印失败"), QStringLiteral("打印子进程异常退出，退出码: 3"),
         QStringLiteral("打印失败")},
        {"echo '{\"type\":\"error\",\"message\":\"no printer\"}'; exit 1", QMessageBox::Critical,
         QStringLiteral("打印失败"), QStringLiteral("no printer"), QStringLiteral("打印失败")},
        {"echo '{\"type\":\"success\"}'; echo '{\"type\":\"progress\",\"value\":2,\"maximum\":2}'",
         QMessageBox::Information, QStringLiteral("打印完成"), QStringLiteral("打印完成"), QStringLiteral("打印完成")},
        {"kill -9 $$", QMessageBox::Critical, QStringLiteral("打印失败"), {}, QStringLiteral("打印失败")},
    };
    PrintingWindow window;
    prepare(window);
    // One window runs all the cases in turn, so each job also depends on the clean-up of the one
    // before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        window.messages.clear();
        window.child_script = QString::fromUtf8(c.script);
        window.print();
        waitUntilIdle(window);
        ASSERT_EQ(window.messages.size(), 1u) << "exactly one result per job";
        EXPECT_EQ(window.messages[0].icon, c.icon);
        EXPECT_EQ(window.messages[0].title, c.title);
        if (!c.text.isEmpty()) EXPECT_EQ(window.messages[0].text, c.text);
        EXPECT_EQ(window.status(), c.status);
        EXPECT_TRUE(window.button("print_button")->isEnabled());
    }
    // A progress line after the result is neither shown nor logged.
    EXPECT_EQ(windowLogPhases().count(QStringLiteral("ui_progress")), 0);
}

TEST_F(MainWindowPrintTest, RunningJobRefusesASecondJobAndTheClose) {
    PrintingWindow window;
    prepare(window);
    window.show();
    // The sleep keeps the job running while the second click and the close are tried.
    window.child_script = QStringLiteral("sleep 1; echo '{\"type\":\"success\",\"message\":\"ok\"}'");
    window.print();
    ASSERT_TRUE(window.busy());
    // The disabled button cannot be pressed; a click that reaches it regardless is refused.
    emit window.button("print_button")->clicked();
    EXPECT_FALSE(window.close());
    ASSERT_EQ(window.messages.size(), 2u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("正在打印"));
    EXPECT_EQ(window.messages[0].text, QStringLiteral("当前打印任务尚未完成，请稍候"));
    EXPECT_EQ(window.messages[1].text, QStringLiteral("打印任务仍在发送数据，请等待完成后再关闭窗口"));
    // The second request was refused before it reached the print dialog.
    EXPECT_EQ(window.dialog_runs, 1);
    waitUntilIdle(window);
    // The refusals did not disturb the first job, whose own result arrives as the last box.
    EXPECT_EQ(window.messages.back().text, QStringLiteral("ok"));
}

TEST_F(MainWindowPrintTest, ChildThatCannotStartIsReportedAndCleanedUp) {
    PrintingWindow window;
    prepare(window);
    // Nothing exists at this path, so QProcess reports a failed start and emits no finished
    // signal. The job has to be cleaned up without one.
    window.child_program = home.filePath(QStringLiteral("no-such-runner"));
    window.print();
    waitUntilIdle(window);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("打印失败"));
    EXPECT_TRUE(window.button("print_button")->isEnabled());
    EXPECT_FALSE(QFile::exists(window.job_files_seen.value(0)));
}

TEST_F(MainWindowPrintTest, RealRunnerReportsAMissingPrinter) {
    PrintingWindow window;
    prepare(window);
    window.child_program = QStringLiteral(VELUMO_MAIN_EXECUTABLE);
    window.print();  // the scripted dialog chose "测试打印机", which does not exist
    waitUntilIdle(window);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("打印失败"));
    // Looks for the printer's name alone, which shows that the job's printer reached the runner
    // and came back in its message.
    EXPECT_TRUE(window.messages[0].text.contains(QStringLiteral("测试打印机")))
        << window.messages[0].text.toStdString();
}

TEST_F(MainWindowPrintTest, PrintsForRealThroughTheRunnerToTheQueue) {
    if (!test::CupsPdfQueue::available()) GTEST_SKIP() << "no cups-pdf queue";
    // Held until the test ends. New files are found by comparing with an earlier listing, so
    // another job on the queue meanwhile would be counted too.
    test::CupsPdfQueue::Lock lock;
    PrintingWindow window;
    window.add_files({FIXTURES + QStringLiteral("einvoice_ordinary.pdf"),
                      FIXTURES + QStringLiteral("transport_ticket.pdf"),
                      FIXTURES + QStringLiteral("einvoice_digital.pdf")});  // "2 合 1": two sheets
    ASSERT_EQ(window.preview_document()->total_pages(), 2);
    window.messages.clear();
    window.child_program = QStringLiteral(VELUMO_MAIN_EXECUTABLE);
    window.printer = test::CupsPdfQueue::NAME;
    window.copies = 2;
    // Must be listed before printing, or the new file could already be among the old ones.
    const QStringList before = test::CupsPdfQueue::output_files();
    window.print();
    waitUntilIdle(window);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("打印完成")) << window.messages[0].text.toStdString();
    EXPECT_EQ(window.messages[0].text, QStringLiteral("已发送到打印机: PDF（共 2 份）"));
    const QStringList files = test::CupsPdfQueue::wait_for_new_files(before, 1);
    ASSERT_EQ(files.size(), 1);
    // Two sheets in two copies make 2 x 2 = 4 pages, all in one output file.
    EXPECT_EQ(test::pdf_page_count(files.first()), 4);
    EXPECT_GE(windowLogPhases().count(QStringLiteral("ui_progress")), 1);
}
