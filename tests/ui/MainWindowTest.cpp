#include "core/SheetLayout.h"
#include "ui/FileListPanel.h"
#include "ui/MainWindow.h"
#include "ui/PreviewPanel.h"
#include "ui/PrintSettingsPanel.h"

#include "support/PrivateHome.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <optional>

using namespace velumo;
using test::named_child;

namespace {

const QString FIXTURES = QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/");

struct Shown {
    QMessageBox::Icon icon;
    QString title;
    QString text;
};

// The window with every modal question answered by the test.
class ScriptedWindow : public MainWindow {
public:
    std::vector<Shown> messages;
    // Runs while a message box is open, before it is answered.
    std::function<void(const Shown&)> while_box_open;
    QStringList open_answer;
    QString save_answer;
    QStringList save_titles;
    bool confirm_answer = true;
    int confirmations = 0;
    std::optional<ManualCorrection> correction_answer;
    QStringList corrections_asked;  // file names of the items shown in the dialog

    QString status() const { return statusBar()->currentMessage(); }

protected:
    void _show_message(QMessageBox::Icon icon, const QString& title, const QString& text) override {
        messages.push_back({icon, title, text});
        if (while_box_open) while_box_open(messages.back());
    }
    bool _confirm_discard_preview_before_exit() override {
        ++confirmations;
        return confirm_answer;
    }
    QStringList _ask_open_file_names(const QString&, const QString&) override { return open_answer; }
    QString _ask_save_file_name(const QString& title, const QString&, const QString&) override {
        save_titles << title;
        return save_answer;
    }
    std::optional<ManualCorrection> _ask_correction(const PdfFileItem& item) override {
        corrections_asked << item.file_name();
        return correction_answer;
    }
};

QPushButton* button(const MainWindow& window, const char* name) { return named_child<QPushButton>(window, name); }
FileListPanel* file_list(const MainWindow& window) { return named_child<FileListPanel>(window, "file_list_panel"); }
QListWidget* list(const MainWindow& window) { return named_child<QListWidget>(window, "list_widget"); }
PrintConfig settings_shown(const MainWindow& window) {
    return named_child<PrintSettingsPanel>(window, "print_settings_panel")->get_config();
}

// Files added as a person adds them: the add button, answered by the file dialog.
void add_files(ScriptedWindow& window, const QStringList& paths) {
    window.open_answer = paths;
    button(window, "add_button")->click();
}

// Double-clicks the row, or the blank area below the rows when there is no such row.
void double_click_row(const MainWindow& window, int row) {
    QListWidget* rows = list(window);
    const QPoint where = row < rows->count() ? rows->visualItemRect(rows->item(row)).center()
                                             : QPoint(20, rows->viewport()->height() - 5);
    test::double_click(rows->viewport(), where);
}

QStringList texts(const QSignalSpy& spy) {
    QStringList texts;
    for (const QList<QVariant>& arguments : spy) texts << arguments.at(0).toString();
    return texts;
}

// Private settings store and cache for every test.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(home.isValid()); }

    static QStringList fixtures(std::initializer_list<const char*> names) {
        QStringList paths;
        for (const char* name : names) paths << FIXTURES + QString::fromLatin1(name);
        return paths;
    }

    static void waitForRecognition(ScriptedWindow& window) {
        for (int i = 0; i < 600 && (window.image_metadata_thread() || !window.pending_image_metadata_paths().isEmpty());
             ++i)
            QTest::qWait(100);
    }

    test::PrivateHome home;
};

}  // namespace

TEST_F(MainWindowTest, FirstStartShowsDefaultsAndVersion) {
    ScriptedWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velumo电子发票打印工具"));
    EXPECT_EQ(window.size(), QSize(1400, 900));
    EXPECT_TRUE(window.acceptDrops());
    EXPECT_EQ(window.status(), QStringLiteral("等待导入 PDF 或图片文件"));
    EXPECT_EQ(named_child<QLabel>(window, "version_label")->text(), QStringLiteral("v1.1.1"));
    EXPECT_EQ(settings_shown(window).layout_mode, QStringLiteral("2 合 1"));
    window.show();
    // The left column gets its 420 pixels unless its panels need more on this system's fonts.
    const QSplitter* splitter = named_child<QSplitter>(window, "main_splitter");
    const int left_minimum = splitter->widget(0)->minimumSizeHint().width();
    EXPECT_EQ(splitter->sizes().at(0), std::max(420, left_minimum));
}

TEST_F(MainWindowTest, EstimatesSheetsPerLayout) {  // the progress dialog's steps
    struct Case {
        int pages;
        QString mode;
        int expected;
    };
    const Case cases[] = {{5, PrintOptions::LAYOUT_TWO_UP, 3},   {5, PrintOptions::LAYOUT_SEQUENTIAL, 5},
                          {5, PrintOptions::LAYOUT_FOUR_UP, 2},  {6, PrintOptions::LAYOUT_THREE_UP, 2},
                          {7, PrintOptions::LAYOUT_THREE_UP, 3}, {0, PrintOptions::LAYOUT_TWO_UP, 0},
                          {4, QStringLiteral("9 合 1"), 4}};
    for (const Case& c : cases)
        EXPECT_EQ(SheetLayout::output_page_count(c.pages, c.mode), c.expected) << c.mode.toStdString();
}

TEST_F(MainWindowTest, ImportGeneratesPreviewAndReportsDuplicates) {
    ScriptedWindow window;
    add_files(window, fixtures({"einvoice_ordinary.pdf", "transport_ticket.pdf"}));
    ASSERT_EQ(window.file_items().size(), 2u);
    ASSERT_TRUE(window.preview_document().has_value())
        << (window.messages.empty() ? "" : window.messages[0].text.toStdString());
    EXPECT_EQ(window.status(), QStringLiteral("预览已生成，共 1 页"));  // "2 合 1": two invoices, one sheet
    EXPECT_EQ(window.last_preview_config(), settings_shown(window));
    EXPECT_TRUE(QFile::exists(window.merged_pdf_path()));
    EXPECT_TRUE(window.messages.empty());

    // Importing the same file again changes nothing but the duplicate box.
    const auto preview_before = window.preview_document();
    add_files(window, fixtures({"einvoice_ordinary.pdf"}));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("导入结果"));
    EXPECT_EQ(window.messages[0].text, QStringLiteral("已跳过重复文件: einvoice_ordinary.pdf"));
    EXPECT_EQ(window.preview_document(), preview_before);
    EXPECT_EQ(window.status(), QStringLiteral("预览已生成，共 1 页"));
}

// What an import shows is seen before the automatic preview that follows it replaces it:
// the status right after the click, and the window's state while the hint box is open.
TEST_F(MainWindowTest, ImportStatusCountsTheWholeListAndImagesAreRecognisedInTheBackground) {
    ScriptedWindow window;
    QSignalSpy statuses(window.statusBar(), &QStatusBar::messageChanged);
    add_files(window, fixtures({"einvoice_ordinary.pdf"}));
    EXPECT_EQ(texts(statuses).value(0), QStringLiteral("已导入 1 个发票文件"));

    struct AtBox {
        QString status;
        QString image_status;
        bool preview_config_kept;
    };
    std::optional<AtBox> at_box;
    window.while_box_open = [&](const Shown&) {
        at_box = AtBox{window.status(), window.file_items()[1].status, window.last_preview_config().has_value()};
    };
    statuses.clear();
    add_files(window, fixtures({"einvoice_ordinary_300dpi.png", "non_invoice.pdf"}));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("图片发票识别提示"));
    ASSERT_TRUE(at_box.has_value());
    EXPECT_EQ(at_box->status, QStringLiteral("已导入 3 个发票文件，1 张图片发票正在后台识别"));
    EXPECT_EQ(at_box->image_status, QStringLiteral("recognizing"));
    EXPECT_FALSE(at_box->preview_config_kept) << "imports leave the preview stale for printing";

    waitForRecognition(window);
    const PdfFileItem& image = window.file_items()[1];
    EXPECT_NE(image.status, QStringLiteral("recognizing"));
    // The end of recognition may come while the automatic preview is still being made.
    const QStringList shown = texts(statuses);
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& text) {
        return text.startsWith(QStringLiteral("图片发票识别完成"));
    })) << shown.join(QLatin1Char('|')).toStdString();
}

TEST_F(MainWindowTest, RemoveClearAndMoveKeepPreviewStateAsDocumented) {
    ScriptedWindow window;
    add_files(window, fixtures({"einvoice_ordinary.pdf", "transport_ticket.pdf", "einvoice_digital.pdf"}));
    ASSERT_TRUE(window.preview_document().has_value());
    QListWidget* rows = list(window);
    QPushButton* remove = button(window, "remove_button");
    QPushButton* up = button(window, "move_up_button");

    // Nothing selected: nothing happens, no status.
    const QString status = window.status();
    remove->click();
    up->click();
    EXPECT_EQ(window.file_items().size(), 3u);
    EXPECT_EQ(window.status(), status);

    // Moving keeps the preview but makes it stale for printing; the moved row stays selected.
    rows->setCurrentRow(2);
    up->click();
    up->click();
    EXPECT_EQ(window.file_items()[0].file_name(), QStringLiteral("einvoice_digital.pdf"));
    EXPECT_EQ(file_list(window)->selected_indexes(), QList<int>{0});
    up->click();  // first row: no effect
    EXPECT_EQ(window.file_items()[0].file_name(), QStringLiteral("einvoice_digital.pdf"));
    EXPECT_TRUE(window.preview_document().has_value());
    EXPECT_FALSE(window.last_preview_config().has_value());
    button(window, "move_down_button")->click();
    EXPECT_EQ(window.file_items()[1].file_name(), QStringLiteral("einvoice_digital.pdf"));

    rows->setCurrentRow(0);
    remove->click();
    EXPECT_EQ(window.file_items().size(), 2u);
    EXPECT_FALSE(window.preview_document().has_value());
    EXPECT_EQ(window.status(), QStringLiteral("已删除选中的文件"));

    button(window, "clear_button")->click();
    // The empty list hides the command row; the panel may still ask once more.
    emit file_list(window)->clear_requested();
    EXPECT_TRUE(window.file_items().empty());
    EXPECT_EQ(window.status(), QStringLiteral("文件列表已清空"));
}

// On an empty list the panel's export buttons are disabled; its requests are still explained.
TEST_F(MainWindowTest, CommandsOnAnEmptyListExplainThemselves) {
    ScriptedWindow window;
    button(window, "preview_button")->click();
    EXPECT_FALSE(window.preview_document().has_value());
    button(window, "export_button")->click();
    EXPECT_FALSE(button(window, "export_csv_button")->isEnabled());
    emit file_list(window)->export_csv_requested();
    ASSERT_EQ(window.messages.size(), 3u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("无法生成预览"));
    EXPECT_EQ(window.messages[0].text, QStringLiteral("请先导入至少一个 PDF 或图片文件"));
    EXPECT_EQ(window.messages[1].title, QStringLiteral("无法生成预览"));
    EXPECT_EQ(window.messages[2].title, QStringLiteral("无法导出"));
    EXPECT_TRUE(window.save_titles.isEmpty()) << "no save dialog without a preview";
}

TEST_F(MainWindowTest, UnknownLayoutFailsWithoutLosingTheEarlierPreview) {
    ScriptedWindow window;
    add_files(window, fixtures({"einvoice_ordinary.pdf"}));
    const auto before = window.preview_document();
    ASSERT_TRUE(before.has_value());
    // A mode card whose layout the merge does not know yet: its radio's text is the mode.
    QRadioButton* card = named_child<QRadioButton>(window, "four_up_radio");
    card->setText(QStringLiteral("6 合 1"));
    card->click();
    button(window, "preview_button")->click();
    ASSERT_FALSE(window.messages.empty());
    EXPECT_EQ(window.messages.back().title, QStringLiteral("模式未实现"));
    EXPECT_EQ(window.messages.back().text, QStringLiteral("暂不支持的拼版模式: 6 合 1"));
    EXPECT_EQ(window.preview_document(), before);
    EXPECT_EQ(window.last_preview_config()->layout_mode, QStringLiteral("2 合 1")) << "no new preview";
}

TEST_F(MainWindowTest, ExportsCopyTheMergedPdfAndWriteTheCsv) {
    ScriptedWindow window;
    add_files(window, fixtures({"einvoice_ordinary.pdf", "transport_ticket.pdf"}));
    window.save_answer = home.filePath(QStringLiteral("合并打印结果.pdf"));
    button(window, "export_button")->click();
    QFile merged(window.merged_pdf_path()), copy(window.save_answer);
    ASSERT_TRUE(merged.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(merged.readAll(), copy.readAll());
    EXPECT_EQ(window.status(), QStringLiteral("导出成功: ") + window.save_answer);

    QPushButton* csv = button(window, "export_csv_button");
    window.save_answer = home.filePath(QStringLiteral("发票明细.csv"));
    csv->click();
    EXPECT_TRUE(QFile::exists(window.save_answer));
    EXPECT_EQ(window.status(), QStringLiteral("发票明细导出成功: ") + window.save_answer);

    // A cancelled dialog changes nothing, not even the status.
    const QString status = window.status();
    window.save_answer.clear();
    csv->click();
    EXPECT_EQ(window.status(), status);

    window.save_answer = home.path();  // a folder: the export fails and says why
    csv->click();
    EXPECT_EQ(window.messages.back().title, QStringLiteral("导出失败"));
    EXPECT_EQ(window.status(), status);
}

TEST_F(MainWindowTest, SettingsChangesPersistAtOnceAndGeometryOnClose) {
    {
        ScriptedWindow window;
        named_child<QComboBox>(window, "paper_size_combo")->setCurrentText(QStringLiteral("A5"));
        EXPECT_FALSE(window.preview_document().has_value()) << "a settings change generates nothing";
        window.show();
        QSplitter* splitter = named_child<QSplitter>(window, "main_splitter");
        splitter->setSizes({500, 900});
        const QList<int> sizes = splitter->sizes();
        window.close();
        SettingsService settings;
        EXPECT_EQ(settings.load_print_config().paper_size, QStringLiteral("A5"));
        EXPECT_EQ(settings.load_main_splitter_sizes(), std::optional<QList<int>>(sizes));
    }
    ScriptedWindow reopened;
    reopened.show();
    EXPECT_EQ(settings_shown(reopened).paper_size, QStringLiteral("A5"));
    EXPECT_EQ(named_child<QSplitter>(reopened, "main_splitter")->sizes().at(0),
              SettingsService().load_main_splitter_sizes()->at(0));
}

TEST_F(MainWindowTest, CloseAsksWhileAPreviewExistsAndCleansTheCache) {
    ScriptedWindow window;
    window.show();
    add_files(window, fixtures({"einvoice_ordinary.pdf"}));
    ASSERT_TRUE(QFile::exists(window.merged_pdf_path()));
    QDir().mkpath(QFileInfo(window.merged_pdf_path()).dir().filePath(QStringLiteral("../print_jobs")));

    window.confirm_answer = false;
    EXPECT_FALSE(window.close());
    EXPECT_EQ(window.confirmations, 1);
    EXPECT_TRUE(QFile::exists(window.merged_pdf_path()));
    EXPECT_TRUE(QDir(window.preview_cache_dir()).exists());

    window.confirm_answer = true;
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(QFile::exists(window.merged_pdf_path()));
    EXPECT_FALSE(QDir(window.preview_cache_dir()).exists());
    EXPECT_TRUE(QDir(QFileInfo(window.merged_pdf_path()).dir().filePath(QStringLiteral("../print_jobs"))).exists());
}

TEST_F(MainWindowTest, CloseWithoutPreviewOrWithItsFileGoneAsksNothing) {
    ScriptedWindow window;
    window.show();
    add_files(window, fixtures({"einvoice_ordinary.pdf"}));
    QFile::remove(window.merged_pdf_path());
    EXPECT_TRUE(window.close());
    EXPECT_EQ(window.confirmations, 0);
}

TEST_F(MainWindowTest, DropAcceptsLocalFilesOnlyInOrder) {
    ScriptedWindow window;
    window.show();
    test::drop_urls(window, {QUrl(QStringLiteral("https://example.invalid/a.pdf"))});
    EXPECT_TRUE(window.file_items().empty());
    EXPECT_TRUE(window.messages.empty());

    test::drop_urls(window, {QUrl::fromLocalFile(FIXTURES + QStringLiteral("transport_ticket.pdf")),
                             QUrl(QStringLiteral("https://example.invalid/b.pdf")),
                             QUrl::fromLocalFile(FIXTURES + QStringLiteral("einvoice_ordinary.pdf"))});
    ASSERT_EQ(window.file_items().size(), 2u) << (window.messages.empty() ? "" : window.messages[0].text.toStdString());
    EXPECT_EQ(window.file_items()[0].file_name(), QStringLiteral("transport_ticket.pdf"));
    EXPECT_EQ(window.file_items()[1].file_name(), QStringLiteral("einvoice_ordinary.pdf"));
}

namespace {

QStringList rowTexts(const MainWindow& window) {
    QStringList texts;
    const QListWidget* rows = list(window);
    for (int i = 0; i < rows->count(); ++i) texts << rows->item(i)->text();
    return texts;
}

void selectRow(const MainWindow& window, int row) {
    QListWidget* rows = list(window);
    rows->clearSelection();
    rows->item(row)->setSelected(true);
}

}  // namespace

// Renamed downloads of one invoice: reported at import, marked in the list while they
// are later than another copy, and removed together.
TEST_F(MainWindowTest, DuplicatesAreReportedMarkedAndRemovedTogether) {
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("发票.pdf"));
    const QString b = dir.filePath(QStringLiteral("发票 (1).pdf"));
    const QString c = dir.filePath(QStringLiteral("发票 (2).pdf"));
    for (const QString& path : {a, b, c})
        ASSERT_TRUE(QFile::copy(FIXTURES + QStringLiteral("einvoice_ordinary.pdf"), path));
    ScriptedWindow window;
    add_files(window, {a, FIXTURES + QStringLiteral("transport_ticket.pdf"), b});
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("导入结果"));
    EXPECT_EQ(window.messages[0].text, QStringLiteral("重复发票: 发票 (1).pdf 与 发票.pdf 的发票号码相同（12345678）"));
    EXPECT_EQ(window.file_items().size(), 3u);  // kept: one may want to print it twice

    const auto marked = [&window] {
        QList<bool> marks;
        for (const QString& text : rowTexts(window)) marks << text.startsWith(QStringLiteral("【重复】"));
        return marks;
    };
    EXPECT_EQ(marked(), (QList<bool>{false, false, true}));
    // The mark follows moves and removals: it always sits on the later copy.
    QPushButton* up = button(window, "move_up_button");
    selectRow(window, 2);
    up->click();
    up->click();
    EXPECT_TRUE(rowTexts(window)[0].startsWith(QStringLiteral("发票 (1).pdf")));
    EXPECT_EQ(marked(), (QList<bool>{false, true, false}));
    selectRow(window, 0);
    button(window, "remove_button")->click();
    EXPECT_EQ(marked(), (QList<bool>{false, false}));
    QPushButton* remove_duplicates = button(window, "remove_duplicates_button");
    EXPECT_FALSE(remove_duplicates->isVisibleTo(file_list(window)));

    // Two more copies (one against the list, one within the batch), then all go at once.
    window.messages.clear();
    add_files(window, {b, c});
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, QStringLiteral("重复发票: 发票 (1).pdf 与 发票.pdf 的发票号码相同（12345678）\n"
                                                      "重复发票: 发票 (2).pdf 与 发票.pdf 的发票号码相同（12345678）"));
    EXPECT_EQ(marked(), (QList<bool>{false, false, true, true}));
    remove_duplicates->click();
    EXPECT_EQ(window.status(), QStringLiteral("已删除 2 张重复发票"));
    ASSERT_EQ(window.file_items().size(), 2u);
    EXPECT_EQ(window.file_items()[0].file_path, a);
    EXPECT_FALSE(window.preview_document().has_value());
    // Its button is hidden now; the panel may still ask.
    emit file_list(window)->remove_duplicates_requested();
    EXPECT_EQ(window.status(), QStringLiteral("列表中没有重复发票"));
}

// An image recognised after import is marked once its number is known, and one read as
// another number is not; a correction of a misread number makes it a duplicate too.
TEST_F(MainWindowTest, RecognitionAndCorrectionsUpdateTheMarks) {
    ScriptedWindow window;
    window.show();
    // The other picture stands for a misread copy: it is recognised as another number.
    add_files(window, {FIXTURES + QStringLiteral("einvoice_ordinary.pdf"),
                       FIXTURES + QStringLiteral("einvoice_ordinary_300dpi.png"),
                       FIXTURES + QStringLiteral("transport_ticket_jpeg_data.png")});
    waitForRecognition(window);
    ASSERT_EQ(window.file_items()[1].invoice_number, QStringLiteral("12345678"));
    EXPECT_TRUE(rowTexts(window)[1].startsWith(QStringLiteral("【重复】einvoice_ordinary_300dpi.png")));

    ASSERT_EQ(window.file_items()[2].invoice_number, QStringLiteral("24119000000123456789"));
    EXPECT_FALSE(rowTexts(window)[2].startsWith(QStringLiteral("【重复】")));
    window.correction_answer = ManualCorrection{QStringLiteral("12345678"), QString(), Money::parse(u"113.00")};
    double_click_row(window, 2);
    EXPECT_TRUE(rowTexts(window)[2].startsWith(QStringLiteral("【重复】【已修改】")));
}

// A correction wins over any later recognition result and reaches the title, the CSV
// and the workbook; cancelling the dialog changes nothing. The corrections are made
// while the hint box about images is open, so the recognition result always comes later.
TEST_F(MainWindowTest, CorrectionsOutliveRecognitionAndReachTheExports) {
    QTemporaryDir dir;
    // Another invoice's photo under this name: what is recognised differs from the correction.
    const QString image = dir.filePath(QStringLiteral("paper_numero_photo.jpg"));
    ASSERT_TRUE(QFile::copy(FIXTURES + QStringLiteral("oldstyle_ordinary_photo.jpg"), image));
    ScriptedWindow window;
    window.show();
    const QString corrected =
        QStringLiteral("【已修改】paper_numero_photo.jpg | 发票号码 41108527 | 金额 ¥112.20 | 开票日期 2019-03-19");
    window.while_box_open = [&](const Shown&) {
        window.correction_answer.reset();
        double_click_row(window, 1);
        EXPECT_EQ(window.corrections_asked, QStringList{QStringLiteral("paper_numero_photo.jpg")});
        EXPECT_FALSE(window.file_items()[1].correction.has_value());

        window.correction_answer =
            ManualCorrection{QStringLiteral("41108527"), QStringLiteral("2019-03-19"), Money::parse(u"112.20")};
        double_click_row(window, 1);
        double_click_row(window, 7);  // no such row: nothing asked
        EXPECT_EQ(window.corrections_asked.size(), 2);
        EXPECT_EQ(window.status(), QStringLiteral("已修改发票信息: paper_numero_photo.jpg"));
        EXPECT_EQ(rowTexts(window)[1], corrected);
        EXPECT_EQ(named_child<QLabel>(window, "title_label")->text(),
                  QStringLiteral("已导入发票文件 | 总金额 ¥225.20"));
    };
    add_files(window, {FIXTURES + QStringLiteral("einvoice_ordinary.pdf"), image});
    window.while_box_open = nullptr;
    ASSERT_EQ(window.corrections_asked.size(), 2) << "the hint box was not shown";

    // The image is recognised after the correction (a late result): kept.
    waitForRecognition(window);
    EXPECT_EQ(rowTexts(window)[1], corrected);
    EXPECT_EQ(window.file_items()[1].invoice_number, QStringLiteral("90466354"));

    window.save_answer = dir.filePath(QStringLiteral("发票明细.csv"));
    button(window, "export_csv_button")->click();
    QFile csv(window.save_answer);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString csv_text = QString::fromUtf8(csv.readAll());
    EXPECT_TRUE(csv_text.contains(QStringLiteral("paper_numero_photo.jpg,图片,41108527,112.20,2019-03-19\r\n")));
    EXPECT_TRUE(csv_text.endsWith(QStringLiteral("合计,,,225.20,\r\n")));

    window.save_answer = dir.filePath(QStringLiteral("报销汇总表.xlsx"));
    button(window, "export_xlsx_button")->click();
    EXPECT_EQ(window.save_titles.last(), QStringLiteral("导出报销汇总表"));
    EXPECT_EQ(window.status(), QStringLiteral("报销汇总表导出成功: ") + window.save_answer);
    EXPECT_TRUE(QFile::exists(window.save_answer));
}

TEST_F(MainWindowTest, SummaryWorkbookNeedsFilesAndReportsFailures) {
    QTemporaryDir dir;
    ScriptedWindow window;
    // The panel's button is disabled on an empty list; its request is still explained.
    emit file_list(window)->export_xlsx_requested();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("无法导出"));
    EXPECT_EQ(window.messages[0].text, QStringLiteral("请先导入至少一个发票文件"));
    EXPECT_TRUE(window.save_titles.isEmpty());

    add_files(window, fixtures({"einvoice_ordinary.pdf"}));
    QPushButton* workbook = button(window, "export_xlsx_button");
    const QString before = window.status();
    window.save_answer.clear();  // cancelled
    workbook->click();
    EXPECT_EQ(window.status(), before);

    window.save_answer = dir.path();  // a folder cannot be replaced
    workbook->click();
    ASSERT_EQ(window.messages.size(), 2u);
    EXPECT_EQ(window.messages[1].icon, QMessageBox::Critical);
    EXPECT_EQ(window.messages[1].title, QStringLiteral("导出失败"));
    EXPECT_EQ(window.status(), before);
}
