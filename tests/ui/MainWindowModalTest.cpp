#include "support/PrintTestSupport.h"
#include "ui/CorrectionDialog.h"
#include "ui/FileListPanel.h"
#include "ui/MainWindow.h"
#include "ui/PrintPreviewDialog.h"
#include "utils/CachePaths.h"

#include "support/PrivateHome.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <functional>

using namespace velumo;
using test::named_child;

// The window as a person has it: its own message boxes, progress dialogs and print
// preview dialog, the real runner as the print child. A timer plays the person, and
// answers each box only once what the test waits for has happened behind it (the
// child has ended, a recognition result has arrived), so the window's handlers run
// inside the boxes' nested event loops as they do for a user.

namespace {

const QString FIXTURES = QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/");

// The only change to the window: its own executable here is the test, so the child
// is the program's.
class RealWindow : public MainWindow {
public:
    // Seconds the child lingers after the runner has ended, as one does whose printer
    // driver takes its time to shut down: its end then comes while the result box is open.
    int linger_seconds = 0;

    QString status() const { return statusBar()->currentMessage(); }
    bool buttons_enabled() const {
        const auto buttons = findChildren<QPushButton*>();
        for (const QString text : {QStringLiteral("生成预览"), QStringLiteral("导出 PDF"), QStringLiteral("打印")}) {
            const auto it = std::find_if(buttons.begin(), buttons.end(),
                                         [&](const QPushButton* button) { return button->text() == text; });
            if (it == buttons.end() || !(*it)->isEnabled()) return false;
        }
        return true;
    }
    bool child_ended() const {
        const auto* child = findChild<QProcess*>();
        return !child || child->state() == QProcess::NotRunning;
    }
    // A job runs from its start until it is cleaned up; the print button is disabled meanwhile.
    bool printing() const { return !named_child<QPushButton>(*this, "print_button")->isEnabled(); }
    // Files dragged onto the window; returns after the boxes and the automatic preview.
    void drop_files(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& path : paths) urls << QUrl::fromLocalFile(path);
        test::drop_urls(*this, urls);
    }

protected:
    std::pair<QString, QStringList> _build_print_process_command(const QString& job_file) const override {
        if (linger_seconds == 0)
            return {QStringLiteral(VELUMO_MAIN_EXECUTABLE), {QStringLiteral("--print-job-runner"), job_file}};
        return {QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                 QStringLiteral("\"$0\" --print-job-runner \"$1\"; code=$?; sleep %1; exit $code").arg(linger_seconds),
                 QStringLiteral(VELUMO_MAIN_EXECUTABLE), job_file}};
    }
};

struct Answered {
    QString title;
    QString text;
};

// Looks at the active modal window every 50 ms and lets the scene decide what to do.
class Person : public QObject {
public:
    std::vector<Answered> boxes;
    // Called with a message box; returns true once it is time to press its button.
    std::function<bool(QMessageBox*)> ready_to_answer = [](QMessageBox*) { return true; };
    // Called with the print preview dialog.
    std::function<void(PrintPreviewDialog*)> on_print_dialog;
    // Called with any other modal dialog (correction, file dialog) on every look while it
    // is open; the scene closes it when it is done.
    std::function<void(QDialog*)> on_dialog;

    Person() {
        connect(&m_timer, &QTimer::timeout, this, &Person::look);
        m_timer.start(50);
    }

private:
    void look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (box == m_answered || !box->isVisible() || !ready_to_answer(box)) return;
            m_answered = box;
            boxes.push_back({box->windowTitle(), box->text()});
            box->button(QMessageBox::Ok)->click();
        } else if (auto* dialog = qobject_cast<PrintPreviewDialog*>(modal)) {
            if (dialog == m_answered || !dialog->isVisible()) return;
            m_answered = dialog;
            if (on_print_dialog) on_print_dialog(dialog);
        } else if (auto* other = qobject_cast<QDialog*>(modal)) {
            if (other->isVisible() && on_dialog) on_dialog(other);
        }
    }

    QTimer m_timer;
    QPointer<QWidget> m_answered;
};

class MainWindowModalTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    static bool wait_for(const std::function<bool()>& condition, int timeout_ms = 120000) {
        for (int waited = 0; waited < timeout_ms; waited += 50) {
            if (condition()) return true;
            QTest::qWait(50);
        }
        return condition();
    }

    static QStringList job_files() { return QDir(cache_path(QStringLiteral("print_jobs"))).entryList(QDir::Files); }

    // Prints through the real dialog to the test queue; the result box stays open
    // until the child has ended behind it.
    static void print_and_answer(RealWindow& window, Person& person, int copies) {
        person.on_print_dialog = [copies](PrintPreviewDialog* dialog) {
            named_child<QComboBox>(*dialog, "printer_combo")->setCurrentText(test::CupsPdfQueue::NAME);
            named_child<QSpinBox>(*dialog, "copy_count_spin")->setValue(copies);
            named_child<QPushButton>(*dialog, "print_button")->click();
        };
        person.ready_to_answer = [&window](QMessageBox*) { return window.child_ended(); };
        window.show();
        named_child<QPushButton>(window, "print_button")->click();
        ASSERT_TRUE(wait_for([&] { return !person.boxes.empty() && !window.printing(); }));
        QTest::qWait(200);  // what the old code did after the box: touch a destroyed reader
    }

    test::PrivateHome home;
};

}  // namespace

TEST_F(MainWindowModalTest, PrintSuccessBoxOutlivesTheChildAndTheWindowGoesOn) {
    if (!test::CupsPdfQueue::available()) GTEST_SKIP() << "no cups-pdf queue";
    test::CupsPdfQueue::Lock lock;
    RealWindow window;
    Person person;
    window.drop_files({FIXTURES + QStringLiteral("einvoice_ordinary.pdf"),
                       FIXTURES + QStringLiteral("transport_ticket.pdf"),
                       FIXTURES + QStringLiteral("einvoice_digital.pdf")});  // "2 合 1": two sheets
    ASSERT_TRUE(window.preview_document().has_value());
    const QStringList before = test::CupsPdfQueue::output_files();

    print_and_answer(window, person, 2);

    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].title, QStringLiteral("打印完成"));
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("已发送到打印机: PDF（共 2 份）"));
    EXPECT_EQ(window.status(), QStringLiteral("已发送到打印机: PDF（共 2 份）"));
    EXPECT_TRUE(window.buttons_enabled());
    EXPECT_TRUE(job_files().isEmpty());
    const QStringList files = test::CupsPdfQueue::wait_for_new_files(before, 1);
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(test::pdf_page_count(files.first()), 4);

    // And the window prints again.
    const QStringList second_before = test::CupsPdfQueue::output_files();
    print_and_answer(window, person, 1);
    ASSERT_EQ(person.boxes.size(), 2u);
    EXPECT_EQ(person.boxes[1].text, QStringLiteral("已发送到打印机: PDF"));
    EXPECT_TRUE(window.buttons_enabled());
    EXPECT_EQ(test::CupsPdfQueue::wait_for_new_files(second_before, 1).size(), 1);
}

TEST_F(MainWindowModalTest, PrintFailureBoxOutlivesTheChildAndTheWindowGoesOn) {
    if (!test::CupsPdfQueue::available()) GTEST_SKIP() << "no cups-pdf queue";
    RealWindow window;
    Person person;
    window.drop_files({FIXTURES + QStringLiteral("einvoice_ordinary.pdf")});
    ASSERT_TRUE(window.preview_document().has_value());
    // The merged file vanished from the cache (a cleaner ran): the runner reports it.
    ASSERT_TRUE(QFile::remove(window.preview_document()->pdf_path));
    window.linger_seconds = 1;

    print_and_answer(window, person, 1);

    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].title, QStringLiteral("打印失败"));
    EXPECT_EQ(person.boxes[0].text, QStringLiteral("待打印的 PDF 文件不存在，请先生成预览"));
    EXPECT_EQ(window.status(), QStringLiteral("打印失败"));
    EXPECT_TRUE(window.buttons_enabled());
    EXPECT_TRUE(job_files().isEmpty());
    EXPECT_FALSE(window.printing());
}

TEST_F(MainWindowModalTest, RecognitionResultArrivingUnderTheImportBoxIsKept) {
    RealWindow window;
    Person person;
    window.show();
    const QString image = FIXTURES + QStringLiteral("einvoice_ordinary_300dpi.png");
    // The hint box about image invoices stays open until the background result is in.
    person.ready_to_answer = [&](QMessageBox*) {
        return !window.file_items().empty() && window.file_items().front().status == ItemStatus::READY;
    };
    window.drop_files({image});

    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].title, QStringLiteral("图片发票识别提示"));
    ASSERT_EQ(window.file_items().size(), 1u);
    const PdfFileItem& item = window.file_items().front();
    EXPECT_EQ(item.status, ItemStatus::READY);
    EXPECT_TRUE(item.is_invoice_document);
    EXPECT_FALSE(item.invoice_number.isEmpty());
    ASSERT_TRUE(window.preview_document().has_value());
    EXPECT_EQ(window.preview_document()->total_pages(), 1);
    EXPECT_TRUE(window.buttons_enabled());
    EXPECT_TRUE(window.status().startsWith(QStringLiteral("预览已生成")) ||
                window.status().startsWith(QStringLiteral("图片发票识别完成")))
        << window.status().toStdString();
}

// The reimbursement workflow with the real boxes and dialogs: the import box names the
// duplicate, the correction dialog refuses a bad amount and then takes a good one from a
// double-click, and the workbook goes where the real save dialog says.
TEST_F(MainWindowModalTest, DuplicateReportCorrectionDialogAndWorkbookExport) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("物业费.pdf"));
    const QString b = dir.filePath(QStringLiteral("物业费 (1).pdf"));
    for (const QString& path : {a, b})
        ASSERT_TRUE(QFile::copy(FIXTURES + QStringLiteral("einvoice_digital_parties.pdf"), path));
    RealWindow window;
    Person person;
    window.show();
    window.drop_files({a, b});
    ASSERT_EQ(person.boxes.size(), 1u);
    EXPECT_EQ(person.boxes[0].title, QStringLiteral("导入结果"));
    EXPECT_EQ(person.boxes[0].text,
              QStringLiteral("重复发票: 物业费 (1).pdf 与 物业费.pdf 的发票号码相同（24312000000098765432）"));

    QStringList errors_seen;
    int dialogs_seen = 0;
    person.on_dialog = [&](QDialog* dialog) {
        auto* correction = qobject_cast<CorrectionDialog*>(dialog);
        if (!correction) return;
        QLineEdit* amount = named_child<QLineEdit>(*correction, "correction_amount");
        QPushButton* ok = named_child<QPushButton>(*correction, "correction_ok");
        if (amount->text() == QStringLiteral("1000.00")) {
            ++dialogs_seen;
            amount->setText(QStringLiteral("1000.005"));
            ok->click();  // refused: the dialog stays
            errors_seen << named_child<QLabel>(*correction, "correction_error")->text();
            amount->setText(QStringLiteral("950"));
            named_child<QLineEdit>(*correction, "correction_date")->setText(QStringLiteral("2024-06-20"));
            ok->click();
        }
    };
    QListWidget* list = named_child<QListWidget>(window, "list_widget");
    test::double_click(list->viewport(), list->visualItemRect(list->item(0)).center());
    ASSERT_TRUE(wait_for([&] { return window.file_items()[0].correction.has_value(); }, 20000));
    EXPECT_EQ(dialogs_seen, 1);
    EXPECT_EQ(errors_seen, QStringList{QStringLiteral("金额须为最多两位小数的数字，例如 113.00。")});
    EXPECT_EQ(window.file_items()[0].effective_total_amount(), Money::parse(u"950.00"));
    EXPECT_EQ(window.file_items()[0].effective_issue_date(), QStringLiteral("2024-06-20"));
    EXPECT_TRUE(list->item(0)->text().startsWith(QStringLiteral("【已修改】物业费.pdf")));
    EXPECT_TRUE(list->item(1)->text().startsWith(QStringLiteral("【重复】物业费 (1).pdf")));

    const QString target = dir.filePath(QStringLiteral("报销汇总表.xlsx"));
    person.on_dialog = [&](QDialog* dialog) {
        if (auto* files = qobject_cast<QFileDialog*>(dialog)) {
            files->selectFile(target);
            static_cast<QDialog*>(files)->accept();  // public in QDialog
        }
    };
    named_child<QPushButton>(window, "export_xlsx_button")->click();
    ASSERT_TRUE(wait_for([&] { return QFile::exists(target); }, 20000));
    EXPECT_EQ(window.status(), QStringLiteral("报销汇总表导出成功: ") + target);
}
