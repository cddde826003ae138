/*
 * Builds the print dialog from a made-up document and a base configuration, works its named
 * widgets as a person would, and checks the summary text, the resulting PrintConfig and the stored
 * choices. The fixture swaps the dialog's static printer source and redirects QSettings before
 * each test body runs, and the tests prepare both before they construct a dialog. Confirmed
 * choices pass through SettingsService from one dialog to the next, which is how remembering and
 * falling back become visible.
 */
#include "services/SettingsService.h"
#include "ui/PrintPreviewDialog.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>

using namespace velumo;
using test::named_child;

namespace {

QComboBox* printer(const PrintPreviewDialog& dialog) { return named_child<QComboBox>(dialog, "printer_combo"); }
QComboBox* mode(const PrintPreviewDialog& dialog) { return named_child<QComboBox>(dialog, "print_mode_combo"); }
QSpinBox* copies(const PrintPreviewDialog& dialog) { return named_child<QSpinBox>(dialog, "copy_count_spin"); }
// Returns the label text as it is at this moment, so a stored result can be compared with a later
// call after the widgets have changed.
QString summary(const PrintPreviewDialog& dialog) { return named_child<QLabel>(dialog, "summary_label")->text(); }
QPushButton* button(const PrintPreviewDialog& dialog, const char* name) {
    return named_child<QPushButton>(dialog, name);
}

// Each test gets an empty private settings store and a fixed list of printers.
class PrintPreviewDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The printer source is static and shared by all dialogs, so it is saved before anything
        // can fail. TearDown runs even when the assertion below ends SetUp early, and it needs the
        // real source to put back.
        system_printers = PrintPreviewDialog::printer_source;
        ASSERT_TRUE(settings_dir.isValid());
        // Where native settings are files, QSettings objects created from here on use the
        // temporary folder, so choices saved by one test do not reach the next.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir.path());
        setPrinters({QStringLiteral("Office-A"), QStringLiteral("财务部打印机"), QStringLiteral("PDF")},
                    QStringLiteral("PDF"));
    }
    void TearDown() override { PrintPreviewDialog::printer_source = system_printers; }

    // The lambda holds its own copies of both arguments, so it stays valid after this call
    // returns. Calling this again in a test body replaces the list for dialogs built later.
    static void setPrinters(QStringList names, QString default_name) {
        PrintPreviewDialog::printer_source = [names, default_name] {
            return PrintPreviewDialog::PrinterList{names, default_name};
        };
    }

    // Pages are numbered from 1: document(2) holds pages 1 and 2 with the images /tmp/none_1.png
    // and /tmp/none_2.png.
    static PreviewDocument document(int pages) {
        PreviewDocument doc{.pdf_path = QStringLiteral("/tmp/merged.pdf")};
        for (int i = 1; i <= pages; ++i) doc.pages.append({i, QStringLiteral("/tmp/none_%1.png").arg(i)});
        return doc;
    }

    // Leaves printer_name and copy_count at their defaults, because the dialog fills in those two;
    // the fields set here must come back unchanged from build_print_config().
    static PrintConfig base() {
        PrintConfig config;
        config.paper_size = PrintOptions::PAPER_A5;
        config.orientation = PrintOptions::ORIENTATION_LANDSCAPE;
        config.layout_mode = PrintOptions::LAYOUT_THREE_UP;
        config.margin_mm = 12;
        config.spacing_mm = 0;
        config.scale_mode = PrintOptions::SCALE_FIT;
        config.print_quality = PrintOptions::QUALITY_HIGH;
        config.monochrome_enabled = true;
        config.crop_enabled = true;
        config.cut_guides_enabled = true;
        return config;
    }

    QTemporaryDir settings_dir;
    std::function<PrintPreviewDialog::PrinterList()> system_printers;
};

class SilentDialog : public PrintPreviewDialog {
public:
    using PrintPreviewDialog::PrintPreviewDialog;
    int warnings = 0;

protected:
    // Counts the calls instead of running the base class's warning, so a test can check that the
    // dialog reached this point.
    void _show_no_printer_warning() override { ++warnings; }
};

}  // namespace

TEST_F(PrintPreviewDialogTest, FirstUsePreselectsDefaultPrinterAndCompatibleMode) {
    PrintPreviewDialog dialog(document(3), base());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("打印设置与预览"));
    EXPECT_EQ(printer(dialog)->count(), 3);
    // PDF is the third entry, so finding it selected shows that the default name decided and not
    // the list order.
    EXPECT_EQ(printer(dialog)->currentText(), QStringLiteral("PDF"));
    EXPECT_EQ(mode(dialog)->currentText(), QStringLiteral("兼容模式"));
    EXPECT_EQ(copies(dialog)->value(), 1);
    EXPECT_EQ(copies(dialog)->minimum(), 1);
    EXPECT_EQ(copies(dialog)->maximum(), 999);
    EXPECT_TRUE(copies(dialog)->isAccelerated());
    // Comparing the whole text fixes wording, units and line order. The values come from base()
    // (A5, 12 mm), from the widgets (mode, 1 copy) and from the document (3 pages).
    EXPECT_EQ(
        summary(dialog),
        QStringLiteral("纸张: A5\n方向: 横向\n打印模式: 兼容模式\n打印份数: 1 份\n打印质量: 高清\n黑白打印: 开启\n"
                       "拼版模式: 3 合 1\n缩放: 适应纸张\n自动裁切空白: 开启\n打印裁剪虚线: 开启\n边距: 12 mm\n"
                       "间距: 0 mm\n预览页数: 3\n说明: 兼容模式，应用内逐页直打，打印结果更可控"));
}

TEST_F(PrintPreviewDialogTest, ConfirmedChoicesAreRememberedAndCancelStoresNothing) {
    {
        PrintPreviewDialog dialog(document(1), base());
        printer(dialog)->setCurrentText(QStringLiteral("财务部打印机"));
        mode(dialog)->setCurrentText(QStringLiteral("快速模式"));
        button(dialog, "print_button")->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
    }
    {
        // The first dialog is already destroyed, so the choices preselected here must have come
        // from the settings store.
        PrintPreviewDialog dialog(document(1), base());
        EXPECT_EQ(printer(dialog)->currentText(), QStringLiteral("财务部打印机"));
        EXPECT_EQ(mode(dialog)->currentText(), QStringLiteral("快速模式"));
        EXPECT_TRUE(summary(dialog).endsWith(QStringLiteral("说明: 快速模式，调用系统 PDF 打印通道，速度通常更快")));
        // Both choices differ from the stored ones, so if cancelling saved anything, the reads at
        // the end would return these values.
        printer(dialog)->setCurrentText(QStringLiteral("Office-A"));
        mode(dialog)->setCurrentText(QStringLiteral("兼容模式"));
        button(dialog, "cancel_button")->click();
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
    }
    SettingsService settings;
    EXPECT_EQ(settings.load_last_printer_name(), QStringLiteral("财务部打印机"));
    EXPECT_EQ(settings.load_last_print_mode(), QStringLiteral("快速模式"));
}

TEST_F(PrintPreviewDialogTest, StalePrinterOrModeFallsBackSilently) {
    SettingsService settings;
    settings.save_last_printer_name(QStringLiteral("pdf"));  // only case differs: not a match
    settings.save_last_print_mode(QStringLiteral("极速模式"));
    PrintPreviewDialog dialog(document(1), base());
    EXPECT_EQ(printer(dialog)->currentText(), QStringLiteral("PDF"));
    EXPECT_EQ(mode(dialog)->currentText(), QStringLiteral("兼容模式"));

    // The stored name is not in this list either and there is no default name, so the first entry
    // has to be chosen.
    setPrinters({QStringLiteral("Office-A"), QStringLiteral("Office-B")}, QString());
    PrintPreviewDialog without_default(document(1), base());
    EXPECT_EQ(printer(without_default)->currentText(), QStringLiteral("Office-A"));
}

TEST_F(PrintPreviewDialogTest, SummaryFollowsModeAndCopiesButNotPrinter) {
    PrintPreviewDialog dialog(document(2), base());
    const QString before = summary(dialog);
    // Moves from PDF at index 2 to Office-A, a real change, so an equal summary means that the
    // printer is not part of it.
    printer(dialog)->setCurrentIndex(0);
    EXPECT_EQ(summary(dialog), before);
    copies(dialog)->setValue(3);
    // The line breaks on both sides pin the complete line, so a count such as 13 would not match.
    EXPECT_TRUE(summary(dialog).contains(QStringLiteral("\n打印份数: 3 份\n")));

    const PrintConfig config = dialog.build_print_config();
    PrintConfig expected = base();
    expected.printer_name = QStringLiteral("Office-A");
    expected.copy_count = 3;
    EXPECT_EQ(config, expected);
}

TEST_F(PrintPreviewDialogTest, WithoutPrintersOnlyCancelIsPossible) {
    setPrinters({}, QString());
    SilentDialog dialog(document(1), base());
    EXPECT_EQ(printer(dialog)->currentText(), QStringLiteral("未检测到可用打印机"));
    EXPECT_FALSE(printer(dialog)->isEnabled());
    EXPECT_FALSE(button(dialog, "print_button")->isEnabled());
    // A disabled button ignores click(). Enabling it by hand reaches the dialog's own check behind
    // the button, which must warn once, not accept, and store no printer name.
    button(dialog, "print_button")->setEnabled(true);
    button(dialog, "print_button")->click();
    EXPECT_EQ(dialog.warnings, 1);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(SettingsService().load_last_printer_name(), QString());
}

TEST_F(PrintPreviewDialogTest, CopiesStartAtBaseCountButNeverBelowOne) {
    PrintConfig config = base();
    config.copy_count = 0;
    // The temporary dialog lives until the end of the full expression, so the spin box still
    // exists when value() is read. A base count of 0 is shown as 1, while 5 below is kept.
    EXPECT_EQ(copies(PrintPreviewDialog(document(1), config))->value(), 1);
    config.copy_count = 5;
    EXPECT_EQ(copies(PrintPreviewDialog(document(1), config))->value(), 5);
}
