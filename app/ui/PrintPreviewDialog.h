#pragma once

#include "models/PreviewDocument.h"
#include "models/PrintConfig.h"
#include "services/SettingsService.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace velumo {

class PreviewPanel;

// Confirms printer, print mode and copies beside the pages about to be printed;
// every other choice comes unchanged from the base configuration.
class PrintPreviewDialog : public QDialog {
    Q_OBJECT
public:
    static inline const QString NO_PRINTER_TEXT = QStringLiteral("未检测到可用打印机");

    // The installed printers in the system's order, and the default printer's name.
    struct PrinterList {
        QStringList names;
        QString default_name;
    };
    // Where the dialog learns about printers; the system's list unless replaced (tests do).
    static std::function<PrinterList()> printer_source;

    PrintPreviewDialog(PreviewDocument preview_document, PrintConfig base_config, QWidget* parent = nullptr);

    PrintConfig build_print_config() const;

protected:
    // The one message this dialog shows; tests answer it.
    virtual void _show_no_printer_warning();

private:
    static PrinterList _system_printers();
    static QString _build_summary_text(const PrintConfig& config, int preview_page_count);
    void _load_printers();
    void _load_print_mode();
    void _build_layout();
    void _update_summary();
    void _confirm();

    PreviewPanel* preview_panel = nullptr;
    QComboBox* printer_combo = nullptr;
    QComboBox* print_mode_combo = nullptr;
    QSpinBox* copy_count_spin = nullptr;
    QLabel* summary_label = nullptr;
    QPushButton* cancel_button = nullptr;
    QPushButton* print_button = nullptr;

    PreviewDocument _preview_document;
    PrintConfig _base_config;
    SettingsService _settings_service;
};

}  // namespace velumo
