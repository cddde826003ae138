/*
 * Modal dialog that shows the rendered pages beside the choice of printer, mode and copies, and
 * yields a PrintConfig. The config passed to the constructor supplies the settings that have no
 * control here; build_print_config lays the three chosen values over a copy of it. Printer and
 * mode start from the values saved last time and are saved again only on confirmation. Nothing
 * here prints.
 */
#include "PrintPreviewDialog.h"

#include "PreviewPanel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace velumo {

namespace {
constexpr int MIN_COPIES = 1;
constexpr int MAX_COPIES = 999;
constexpr int RIGHT_COLUMN_MIN_WIDTH = 320;

QString onOff(bool enabled) { return enabled ? QStringLiteral("开启") : QStringLiteral("关闭"); }
}  // namespace

// Replaceable source of the printer list. The constructor calls it without a check, so it must
// hold a function, and a replacement must be set before the dialog is created.
std::function<PrintPreviewDialog::PrinterList()> PrintPreviewDialog::printer_source =
    &PrintPreviewDialog::_system_printers;

PrintPreviewDialog::PrinterList PrintPreviewDialog::_system_printers() {
    PrinterList list;
    for (const QPrinterInfo& printer : QPrinterInfo::availablePrinters()) list.names << printer.printerName();
    list.default_name = QPrinterInfo::defaultPrinterName();
    return list;
}

PrintPreviewDialog::PrintPreviewDialog(PreviewDocument preview_document, PrintConfig base_config, QWidget* parent)
    : QDialog(parent), _preview_document(std::move(preview_document)), _base_config(std::move(base_config)) {
    setWindowTitle(QStringLiteral("打印设置与预览"));
    resize(1200, 820);
    setModal(true);

    preview_panel = new PreviewPanel(this);
    preview_panel->set_document(_preview_document);

    printer_combo = new QComboBox(this);
    print_mode_combo = new QComboBox(this);
    print_mode_combo->addItems({PrintOptions::MODE_COMPATIBLE, PrintOptions::MODE_FAST});
    print_mode_combo->setToolTip(QStringLiteral("兼容模式由应用内逐页直打；快速模式调用系统 PDF 打印通道，通常更快"));
    copy_count_spin = new QSpinBox(this);
    // The range has to come before the value, because a spin box starts with a maximum of 99 and
    // would cut 200 copies down to that. Afterwards 0 becomes 1 and 2000 becomes 999.
    copy_count_spin->setRange(MIN_COPIES, MAX_COPIES);
    copy_count_spin->setValue(std::max(MIN_COPIES, _base_config.copy_count));
    copy_count_spin->setAccelerated(true);
    summary_label = new QLabel(this);
    summary_label->setWordWrap(true);
    summary_label->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    cancel_button = new QPushButton(QStringLiteral("取消"), this);
    print_button = new QPushButton(QStringLiteral("确认打印"), this);
    // Stable names: tests find the controls by them.
    const std::pair<QObject*, const char*> names[] = {
        {preview_panel, "preview_panel"},     {printer_combo, "printer_combo"}, {print_mode_combo, "print_mode_combo"},
        {copy_count_spin, "copy_count_spin"}, {summary_label, "summary_label"}, {cancel_button, "cancel_button"},
        {print_button, "print_button"},
    };
    for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));

    // Saved choices are filled in before the signals are connected, so the summary is built once,
    // at the end, from the final values.
    _load_printers();
    _load_print_mode();
    _build_layout();

    connect(cancel_button, &QPushButton::clicked, this, &QDialog::reject);
    connect(print_button, &QPushButton::clicked, this, &PrintPreviewDialog::_confirm);
    // The printer box has no such connection because the summary does not name the printer.
    connect(print_mode_combo, &QComboBox::currentTextChanged, this, &PrintPreviewDialog::_update_summary);
    connect(copy_count_spin, &QSpinBox::valueChanged, this, &PrintPreviewDialog::_update_summary);
    _update_summary();
}

void PrintPreviewDialog::_load_printers() {
    const PrinterList printers = printer_source();
    const QString& default_name = printers.default_name;
    const QString last_name = _settings_service.load_last_printer_name();
    // Filling an empty box selects its first item, so the first printer stays chosen unless a name
    // below matches: the last one used, then the system default.
    printer_combo->addItems(printers.names);
    if (printer_combo->count() == 0) {
        print_button->setEnabled(false);
        // The placeholder goes in after the count check. The disabled box is also how _confirm
        // knows that this entry is not a printer.
        printer_combo->addItem(NO_PRINTER_TEXT);
        printer_combo->setEnabled(false);
        return;
    }
    if (!last_name.isEmpty()) {
        // A saved printer may have been removed from the system since; the search then goes on
        // with the default.
        if (const int index = printer_combo->findText(last_name, Qt::MatchExactly | Qt::MatchCaseSensitive);
            index >= 0) {
            printer_combo->setCurrentIndex(index);
            return;
        }
    }
    if (!default_name.isEmpty()) {
        if (const int index = printer_combo->findText(default_name, Qt::MatchExactly | Qt::MatchCaseSensitive);
            index >= 0)
            printer_combo->setCurrentIndex(index);
    }
}

void PrintPreviewDialog::_load_print_mode() {
    const QString last_mode = _settings_service.load_last_print_mode();
    const int index = print_mode_combo->findText(last_mode, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A saved mode that is not in the list leaves the first item, MODE_COMPATIBLE, selected.
    if (index >= 0) print_mode_combo->setCurrentIndex(index);
}

void PrintPreviewDialog::_build_layout() {
    auto* root = new QVBoxLayout(this);
    auto* row = new QHBoxLayout;
    root->addLayout(row);
    // The stretch gives spare width to the preview, while the settings column has none and at
    // least its minimum width.
    row->addWidget(preview_panel, 1);

    auto* column = new QWidget(this);
    column->setMinimumWidth(RIGHT_COLUMN_MIN_WIDTH);
    auto* column_layout = new QVBoxLayout(column);
    auto* group = new QGroupBox(QStringLiteral("打印设置"), column);
    auto* form = new QFormLayout(group);
    form->addRow(QStringLiteral("打印机"), printer_combo);
    form->addRow(QStringLiteral("打印模式"), print_mode_combo);
    form->addRow(QStringLiteral("打印份数"), copy_count_spin);
    form->addRow(QStringLiteral("当前配置"), summary_label);
    column_layout->addWidget(group);
    column_layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cancel_button);
    buttons->addWidget(print_button);
    column_layout->addLayout(buttons);
    row->addWidget(column);
}

PrintConfig PrintPreviewDialog::build_print_config() const {
    PrintConfig config = _base_config;
    // With no printer found this is the placeholder text; _confirm does not accept the dialog in
    // that state.
    config.printer_name = printer_combo->currentText();
    config.print_mode = print_mode_combo->currentText();
    config.copy_count = copy_count_spin->value();
    return config;
}

QString PrintPreviewDialog::_build_summary_text(const PrintConfig& config, int preview_page_count) {
    // Any mode other than MODE_FAST gets the note for compatible mode.
    const bool fast = config.print_mode == PrintOptions::MODE_FAST;
    const QStringList lines = {
        QStringLiteral("纸张: %1").arg(config.paper_size),
        QStringLiteral("方向: %1").arg(config.orientation),
        QStringLiteral("打印模式: %1").arg(config.print_mode),
        QStringLiteral("打印份数: %1 份").arg(std::max(1, config.copy_count)),
        QStringLiteral("打印质量: %1").arg(config.print_quality),
        QStringLiteral("黑白打印: %1").arg(onOff(config.monochrome_enabled)),
        QStringLiteral("拼版模式: %1").arg(config.layout_mode),
        QStringLiteral("缩放: %1").arg(config.scale_mode),
        QStringLiteral("自动裁切空白: %1").arg(onOff(config.crop_enabled)),
        QStringLiteral("打印裁剪虚线: %1").arg(onOff(config.cut_guides_enabled)),
        QStringLiteral("边距: %1 mm").arg(config.margin_mm),
        QStringLiteral("间距: %1 mm").arg(config.spacing_mm),
        QStringLiteral("预览页数: %1").arg(preview_page_count),
        fast ? QStringLiteral("说明: 快速模式，调用系统 PDF 打印通道，速度通常更快")
             : QStringLiteral("说明: 兼容模式，应用内逐页直打，打印结果更可控"),
    };
    return lines.join(QLatin1Char('\n'));
}

void PrintPreviewDialog::_update_summary() {
    // Reads the controls through build_print_config, so the text matches what the dialog would
    // return at this moment.
    summary_label->setText(_build_summary_text(build_print_config(), _preview_document.total_pages()));
}

void PrintPreviewDialog::_show_no_printer_warning() {
    QMessageBox::warning(this, QStringLiteral("无法打印"), QStringLiteral("当前系统未检测到可用打印机"));
}

void PrintPreviewDialog::_confirm() {
    if (!printer_combo->isEnabled()) {
        _show_no_printer_warning();
        return;
    }
    // Saved only on this path, so cancelling leaves the remembered printer and mode as they were.
    // The next dialog looks these names up again.
    _settings_service.save_last_printer_name(printer_combo->currentText());
    _settings_service.save_last_print_mode(print_mode_combo->currentText());
    accept();
}

}  // namespace velumo
