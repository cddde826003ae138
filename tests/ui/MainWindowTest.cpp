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
#include <QSignalSpy>
#include <QSplitter>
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

// The window with every modal question answered by the test.
class ScriptedWindow : public MainWindow {
public:
    std::vector<Shown> messages;
    QStringList open_answer;
    QString save_answer;
    QStringList save_titles;
    bool confirm_answer = true;
    int confirmations = 0;
    std::optional<ManualCorrection> correction_answer;
    QStringList corrections_asked;  // file names of the items shown in the dialog

    QString status() const { return status_bar->currentMessage(); }
    void drop(QDropEvent* event) { dropEvent(event); }

protected:
    void _show_message(QMessageBox::Icon icon, const QString& title, const QString& text) override {
        messages.push_back({icon, title, text});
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
    EXPECT_EQ(window.version_label->text(), QStringLiteral("v1.1.1"));
    EXPECT_EQ(window.print_settings_panel->get_config().layout_mode, QStringLiteral("2 合 1"));
    window.show();
    // The left column gets its 420 pixels unless its panels need more on this system's fonts.
    const int left_minimum = window.splitter->widget(0)->minimumSizeHint().width();
    EXPECT_EQ(window.splitter->sizes().at(0), std::max(420, left_minimum));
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
    window._add_files(fixtures({"einvoice_ordinary.pdf", "transport_ticket.pdf"}));
    ASSERT_EQ(window.file_items().size(), 2u);
    ASSERT_TRUE(window.preview_document().has_value())
        << (window.messages.empty() ? "" : window.messages[0].text.toStdString());
    EXPECT_EQ(window.status(), QStringLiteral("预览已生成，共 1 页"));  // "2 合 1": two invoices, one sheet
    EXPECT_EQ(window.last_preview_config(), window.print_settings_panel->get_config());
    EXPECT_TRUE(QFile::exists(window.merged_pdf_path()));
    EXPECT_TRUE(window.messages.empty());

    // Importing the same file again changes nothing but the duplicate box.
    const auto preview_before = window.preview_document();
    window._add_files(fixtures({"einvoice_ordinary.pdf"}));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("导入结果"));
    EXPECT_EQ(window.messages[0].text, QStringLiteral("已跳过重复文件: einvoice_ordinary.pdf"));
    EXPECT_EQ(window.preview_document(), preview_before);
    EXPECT_EQ(window.status(), QStringLiteral("预览已生成，共 1 页"));
}

TEST_F(MainWindowTest, ImportStatusCountsTheWholeListAndImagesAreRecognisedInTheBackground) {
    ScriptedWindow window;
    window._add_files(fixtures({"einvoice_ordinary.pdf"}), false);
    EXPECT_EQ(window.status(), QStringLiteral("已导入 1 个发票文件"));
    window._add_files(fixtures({"einvoice_ordinary_300dpi.png", "non_invoice.pdf"}), false);
    EXPECT_EQ(window.status(), QStringLiteral("已导入 3 个发票文件，1 张图片发票正在后台识别"));
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("图片发票识别提示"));
    EXPECT_EQ(window.file_items()[1].status, QStringLiteral("recognizing"));

    waitForRecognition(window);
    const PdfFileItem& image = window.file_items()[1];
    EXPECT_NE(image.status, QStringLiteral("recognizing"));
    EXPECT_TRUE(window.status().startsWith(QStringLiteral("图片发票识别完成"))) << window.status().toStdString();
    EXPECT_FALSE(window.last_preview_config().has_value()) << "imports leave the preview stale for printing";
}

TEST_F(MainWindowTest, RemoveClearAndMoveKeepPreviewStateAsDocumented) {
    ScriptedWindow window;
    window._add_files(fixtures({"einvoice_ordinary.pdf", "transport_ticket.pdf", "einvoice_digital.pdf"}));
    ASSERT_TRUE(window.preview_document().has_value());
    QListWidget* list = window.file_list_panel->list_widget;

    // Nothing selected: nothing happens, no status.
    const QString status = window.status();
    window._remove_selected();
    window._move_selected_up();
    EXPECT_EQ(window.file_items().size(), 3u);
    EXPECT_EQ(window.status(), status);

    // Moving keeps the preview but makes it stale for printing; the moved row stays selected.
    list->setCurrentRow(2);
    window._move_selected_up();
    window._move_selected_up();
    EXPECT_EQ(window.file_items()[0].file_name(), QStringLiteral("einvoice_digital.pdf"));
    EXPECT_EQ(window.file_list_panel->selected_indexes(), QList<int>{0});
    window._move_selected_up();  // first row: no effect
    EXPECT_EQ(window.file_items()[0].file_name(), QStringLiteral("einvoice_digital.pdf"));
    EXPECT_TRUE(window.preview_document().has_value());
    EXPECT_FALSE(window.last_preview_config().has_value());
    window._move_selected_down();
    EXPECT_EQ(window.file_items()[1].file_name(), QStringLiteral("einvoice_digital.pdf"));

    list->setCurrentRow(0);
    window._remove_selected();
    EXPECT_EQ(window.file_items().size(), 2u);
    EXPECT_FALSE(window.preview_document().has_value());
    EXPECT_EQ(window.status(), QStringLiteral("已删除选中的文件"));

    window._clear_files();
    window._clear_files();
    EXPECT_TRUE(window.file_items().empty());
    EXPECT_EQ(window.status(), QStringLiteral("文件列表已清空"));
}

TEST_F(MainWindowTest, CommandsOnAnEmptyListExplainThemselves) {
    ScriptedWindow window;
    EXPECT_FALSE(window._generate_preview());
    window._export_pdf();
    window._export_invoice_csv();
    ASSERT_EQ(window.messages.size(), 3u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("无法生成预览"));
    EXPECT_EQ(window.messages[0].text, QStringLiteral("请先导入至少一个 PDF 或图片文件"));
    EXPECT_EQ(window.messages[1].title, QStringLiteral("无法生成预览"));
    EXPECT_EQ(window.messages[2].title, QStringLiteral("无法导出"));
    EXPECT_TRUE(window.save_titles.isEmpty()) << "no save dialog without a preview";
}

TEST_F(MainWindowTest, UnknownLayoutFailsWithoutLosingTheEarlierPreview) {
    ScriptedWindow window;
    window._add_files(fixtures({"einvoice_ordinary.pdf"}));
    const auto before = window.preview_document();
    ASSERT_TRUE(before.has_value());
    PrintConfig config = window.print_settings_panel->get_config();
    config.layout_mode = QStringLiteral("6 合 1");
    EXPECT_FALSE(window._generate_preview(config));
    ASSERT_FALSE(window.messages.empty());
    EXPECT_EQ(window.messages.back().title, QStringLiteral("模式未实现"));
    EXPECT_EQ(window.messages.back().text, QStringLiteral("暂不支持的拼版模式: 6 合 1"));
    EXPECT_EQ(window.preview_document(), before);
}

TEST_F(MainWindowTest, ExportsCopyTheMergedPdfAndWriteTheCsv) {
    ScriptedWindow window;
    window._add_files(fixtures({"einvoice_ordinary.pdf", "transport_ticket.pdf"}));
    window.save_answer = home.filePath(QStringLiteral("合并打印结果.pdf"));
    window._export_pdf();
    QFile merged(window.merged_pdf_path()), copy(window.save_answer);
    ASSERT_TRUE(merged.open(QIODevice::ReadOnly) && copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(merged.readAll(), copy.readAll());
    EXPECT_EQ(window.status(), QStringLiteral("导出成功: ") + window.save_answer);

    window.save_answer = home.filePath(QStringLiteral("发票明细.csv"));
    window._export_invoice_csv();
    EXPECT_TRUE(QFile::exists(window.save_answer));
    EXPECT_EQ(window.status(), QStringLiteral("发票明细导出成功: ") + window.save_answer);

    // A cancelled dialog changes nothing, not even the status.
    const QString status = window.status();
    window.save_answer.clear();
    window._export_invoice_csv();
    EXPECT_EQ(window.status(), status);

    window.save_answer = home.path();  // a folder: the export fails and says why
    window._export_invoice_csv();
    EXPECT_EQ(window.messages.back().title, QStringLiteral("导出失败"));
    EXPECT_EQ(window.status(), status);
}

TEST_F(MainWindowTest, SettingsChangesPersistAtOnceAndGeometryOnClose) {
    {
        ScriptedWindow window;
        named_child<QComboBox>(window, "paper_size_combo")->setCurrentText(QStringLiteral("A5"));
        EXPECT_FALSE(window.preview_document().has_value()) << "a settings change generates nothing";
        window.show();
        window.splitter->setSizes({500, 900});
        const QList<int> sizes = window.splitter->sizes();
        window.close();
        SettingsService settings;
        EXPECT_EQ(settings.load_print_config().paper_size, QStringLiteral("A5"));
        EXPECT_EQ(settings.load_main_splitter_sizes(), std::optional<QList<int>>(sizes));
    }
    ScriptedWindow reopened;
    reopened.show();
    EXPECT_EQ(reopened.print_settings_panel->get_config().paper_size, QStringLiteral("A5"));
    EXPECT_EQ(reopened.splitter->sizes().at(0), SettingsService().load_main_splitter_sizes()->at(0));
}

TEST_F(MainWindowTest, CloseAsksWhileAPreviewExistsAndCleansTheCache) {
    ScriptedWindow window;
    window.show();
    window._add_files(fixtures({"einvoice_ordinary.pdf"}));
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
    window._add_files(fixtures({"einvoice_ordinary.pdf"}));
    QFile::remove(window.merged_pdf_path());
    EXPECT_TRUE(window.close());
    EXPECT_EQ(window.confirmations, 0);
}

TEST_F(MainWindowTest, DropAcceptsLocalFilesOnlyInOrder) {
    ScriptedWindow window;
    window.show();
    QMimeData web;
    web.setUrls({QUrl(QStringLiteral("https://example.invalid/a.pdf"))});
    QDropEvent web_drop(QPointF(10, 10), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
    window.drop(&web_drop);
    EXPECT_TRUE(window.file_items().empty());
    EXPECT_TRUE(window.messages.empty());

    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(FIXTURES + QStringLiteral("transport_ticket.pdf")),
                   QUrl(QStringLiteral("https://example.invalid/b.pdf")),
                   QUrl::fromLocalFile(FIXTURES + QStringLiteral("einvoice_ordinary.pdf"))});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mixed, Qt::LeftButton, Qt::NoModifier);
    window.drop(&drop);
    ASSERT_EQ(window.file_items().size(), 2u) << (window.messages.empty() ? "" : window.messages[0].text.toStdString());
    EXPECT_EQ(window.file_items()[0].file_name(), QStringLiteral("transport_ticket.pdf"));
    EXPECT_EQ(window.file_items()[1].file_name(), QStringLiteral("einvoice_ordinary.pdf"));
}

namespace {

QStringList rowTexts(const MainWindow& window) {
    QStringList texts;
    for (int i = 0; i < window.file_list_panel->list_widget->count(); ++i)
        texts << window.file_list_panel->list_widget->item(i)->text();
    return texts;
}

void selectRow(MainWindow& window, int row) {
    window.file_list_panel->list_widget->clearSelection();
    window.file_list_panel->list_widget->item(row)->setSelected(true);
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
    window._add_files({a, FIXTURES + QStringLiteral("transport_ticket.pdf"), b}, false);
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
    selectRow(window, 2);
    window._move_selected_up();
    window._move_selected_up();
    EXPECT_TRUE(rowTexts(window)[0].startsWith(QStringLiteral("发票 (1).pdf")));
    EXPECT_EQ(marked(), (QList<bool>{false, true, false}));
    selectRow(window, 0);
    window._remove_selected();
    EXPECT_EQ(marked(), (QList<bool>{false, false}));
    EXPECT_FALSE(named_child<QPushButton>(window, "remove_duplicates_button")->isVisibleTo(window.file_list_panel));

    // Two more copies (one against the list, one within the batch), then all go at once.
    window.messages.clear();
    window._add_files({b, c}, false);
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].text, QStringLiteral("重复发票: 发票 (1).pdf 与 发票.pdf 的发票号码相同（12345678）\n"
                                                      "重复发票: 发票 (2).pdf 与 发票.pdf 的发票号码相同（12345678）"));
    EXPECT_EQ(marked(), (QList<bool>{false, false, true, true}));
    window._remove_duplicates();
    EXPECT_EQ(window.status(), QStringLiteral("已删除 2 张重复发票"));
    ASSERT_EQ(window.file_items().size(), 2u);
    EXPECT_EQ(window.file_items()[0].file_path, a);
    EXPECT_FALSE(window.preview_document().has_value());
    window._remove_duplicates();
    EXPECT_EQ(window.status(), QStringLiteral("列表中没有重复发票"));
}

// An image recognised after import is marked once its number is known; a correction of a
// misread number makes it a duplicate too.
TEST_F(MainWindowTest, RecognitionAndCorrectionsUpdateTheMarks) {
    ScriptedWindow window;
    const QString image = FIXTURES + QStringLiteral("einvoice_ordinary_300dpi.png");
    window._add_files({FIXTURES + QStringLiteral("einvoice_ordinary.pdf"), image}, false);
    waitForRecognition(window);
    ASSERT_EQ(window.file_items()[1].invoice_number, QStringLiteral("12345678"));
    EXPECT_TRUE(rowTexts(window)[1].startsWith(QStringLiteral("【重复】einvoice_ordinary_300dpi.png")));

    window._handle_image_metadata_ready(image, true, QStringLiteral("12845678"), QString(), std::nullopt);
    EXPECT_FALSE(rowTexts(window)[1].startsWith(QStringLiteral("【重复】")));
    window.correction_answer = ManualCorrection{QStringLiteral("12345678"), QString(), Money::parse(u"113.00")};
    window._correct_item(1);
    EXPECT_TRUE(rowTexts(window)[1].startsWith(QStringLiteral("【重复】【已修改】")));
}

// A correction wins over any later recognition result and reaches the title, the CSV
// and the workbook; cancelling the dialog changes nothing.
TEST_F(MainWindowTest, CorrectionsOutliveRecognitionAndReachTheExports) {
    QTemporaryDir dir;
    ScriptedWindow window;
    const QString image = FIXTURES + QStringLiteral("paper_numero_photo.jpg");
    window._add_files({FIXTURES + QStringLiteral("einvoice_ordinary.pdf"), image}, false);
    waitForRecognition(window);

    window.correction_answer.reset();
    window._correct_item(1);
    EXPECT_EQ(window.corrections_asked, QStringList{QStringLiteral("paper_numero_photo.jpg")});
    EXPECT_FALSE(window.file_items()[1].correction.has_value());

    window.correction_answer =
        ManualCorrection{QStringLiteral("41108527"), QStringLiteral("2019-03-19"), Money::parse(u"112.20")};
    window._correct_item(1);
    window._correct_item(7);  // no such row: nothing asked
    EXPECT_EQ(window.corrections_asked.size(), 2);
    EXPECT_EQ(window.status(), QStringLiteral("已修改发票信息: paper_numero_photo.jpg"));
    const QString corrected =
        QStringLiteral("【已修改】paper_numero_photo.jpg | 发票号码 41108527 | 金额 ¥112.20 | 开票日期 2019-03-19");
    EXPECT_EQ(rowTexts(window)[1], corrected);
    EXPECT_EQ(named_child<QLabel>(window, "title_label")->text(), QStringLiteral("已导入发票文件 | 总金额 ¥225.20"));

    // The image is recognised again (re-imported in a batch, or a late result): kept.
    window._handle_image_metadata_ready(image, false, QStringLiteral("99999999"), QStringLiteral("2020-01-01"),
                                        Money::parse(u"1.00"));
    EXPECT_EQ(rowTexts(window)[1], corrected);
    EXPECT_EQ(window.file_items()[1].invoice_number, QStringLiteral("99999999"));

    window.save_answer = dir.filePath(QStringLiteral("发票明细.csv"));
    window._export_invoice_csv();
    QFile csv(window.save_answer);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    const QString csv_text = QString::fromUtf8(csv.readAll());
    EXPECT_TRUE(csv_text.contains(QStringLiteral("paper_numero_photo.jpg,图片,41108527,112.20,2019-03-19\r\n")));
    EXPECT_TRUE(csv_text.endsWith(QStringLiteral("合计,,,225.20,\r\n")));

    window.save_answer = dir.filePath(QStringLiteral("报销汇总表.xlsx"));
    window._export_summary_xlsx();
    EXPECT_EQ(window.save_titles.last(), QStringLiteral("导出报销汇总表"));
    EXPECT_EQ(window.status(), QStringLiteral("报销汇总表导出成功: ") + window.save_answer);
    EXPECT_TRUE(QFile::exists(window.save_answer));
}

TEST_F(MainWindowTest, SummaryWorkbookNeedsFilesAndReportsFailures) {
    QTemporaryDir dir;
    ScriptedWindow window;
    window._export_summary_xlsx();
    ASSERT_EQ(window.messages.size(), 1u);
    EXPECT_EQ(window.messages[0].title, QStringLiteral("无法导出"));
    EXPECT_EQ(window.messages[0].text, QStringLiteral("请先导入至少一个发票文件"));
    EXPECT_TRUE(window.save_titles.isEmpty());

    window._add_files(fixtures({"einvoice_ordinary.pdf"}), false);
    const QString before = window.status();
    window.save_answer.clear();  // cancelled
    window._export_summary_xlsx();
    EXPECT_EQ(window.status(), before);

    window.save_answer = dir.path();  // a folder cannot be replaced
    window._export_summary_xlsx();
    ASSERT_EQ(window.messages.size(), 2u);
    EXPECT_EQ(window.messages[1].icon, QMessageBox::Critical);
    EXPECT_EQ(window.messages[1].title, QStringLiteral("导出失败"));
    EXPECT_EQ(window.status(), before);
}
