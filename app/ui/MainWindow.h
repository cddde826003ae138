#pragma once

#include "models/PdfFileItem.h"
#include "models/PreviewDocument.h"
#include "models/PrintConfig.h"
#include "services/ExportService.h"
#include "services/FileImportService.h"
#include "services/MergeService.h"
#include "services/PreviewService.h"
#include "services/SettingsService.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QProgressDialog;
class QPushButton;
class QSplitter;
class QStatusBar;

namespace velumo {

class FileListPanel;
class ImageMetadataWorker;
class OcrWarmupWorker;
class PreviewPanel;
class PrintJobClient;
class PrintLogger;
class PrintSettingsPanel;

// The one window of the program and the controller of the whole workflow:
// it owns the file list, the current preview, the workers and the print child.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    static constexpr int OCR_WARMUP_DELAY_MS = 1200;
    static constexpr int WORKER_STOP_WAIT_MS = 100;

    MainWindow();
    ~MainWindow() override;

    // State, readable by the window's own tests.
    const std::vector<PdfFileItem>& file_items() const { return _file_items; }
    const std::optional<PreviewDocument>& preview_document() const { return _preview_document; }
    const std::optional<PrintConfig>& last_preview_config() const { return _last_preview_config; }
    QThread* image_metadata_thread() const { return _image_metadata_thread; }
    const QStringList& pending_image_metadata_paths() const { return _pending_image_metadata_paths; }
    QString merged_pdf_path() const { return _merged_pdf_path; }
    QString preview_cache_dir() const { return _preview_cache_dir; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    // Every modal question and file dialog goes through these, so tests can answer them.
    virtual void _show_message(QMessageBox::Icon icon, const QString& title, const QString& text);
    virtual bool _confirm_discard_preview_before_exit();
    virtual QStringList _ask_open_file_names(const QString& title, const QString& filter);
    virtual QString _ask_save_file_name(const QString& title, const QString& suggested_name, const QString& filter);
    // Runs the correction dialog for one item; nothing when cancelled.
    virtual std::optional<ManualCorrection> _ask_correction(const PdfFileItem& item);
    // Runs the print preview dialog; the configuration to print, or nothing when cancelled.
    virtual std::optional<PrintConfig> _run_print_preview_dialog(const PreviewDocument& document,
                                                                 const PrintConfig& base_config);
    // The child that runs one job: this program in runner mode.
    virtual std::pair<QString, QStringList> _build_print_process_command(const QString& job_file_path) const;

private:
    // Commands of the buttons, the list and drops.
    void _add_files(const QStringList& paths);
    void _choose_files();
    void _remove_selected();
    void _clear_files();
    void _move_selected_up();
    void _move_selected_down();
    bool _generate_preview(const std::optional<PrintConfig>& config = std::nullopt);
    void _export_pdf();
    void _export_invoice_csv();
    void _export_summary_xlsx();
    // Removes every row marked as a repeat of an earlier invoice.
    void _remove_duplicates();
    // Asks for the number, date and total of one row and keeps them as its correction.
    void _correct_item(int row);
    void _print_pdf();
    void _start_print_job(const QString& pdf_path, const PrintConfig& config);
    void _handle_print_progress(int value, int maximum, const QString& message);
    void _handle_print_success(const QString& message);
    void _handle_print_failure(const QString& message);
    void _handle_print_process_finished(int exit_code, QProcess::ExitStatus exit_status, bool result_received);
    void _cleanup_print_job();
    bool _is_print_job_running() const;
    int _enqueue_image_metadata(const std::vector<PdfFileItem>& items);
    void _start_image_metadata_worker();
    void _start_ocr_warmup();

    void _refresh_status(const QString& message);
    void _set_print_controls_enabled(bool enabled);
    void _persist_print_config(const PrintConfig& config);
    bool _has_generated_preview_pdf() const;
    void _cleanup_preview_cache();

    // Handlers of the workers' queued signals.
    void _handle_image_metadata_progress(int value, int maximum, const QString& message);
    void _handle_image_metadata_ready(const QString& path, bool is_invoice, const QString& invoice_number,
                                      const QString& issue_date, const std::optional<Money>& total_amount);
    void _handle_image_metadata_details(const QString& path, const InvoiceDetails& details);
    void _handle_image_metadata_failed(const QString& path, const QString& message);
    void _handle_image_metadata_finished(int success_count, int failure_count);
    void _handle_ocr_warmup_finished(bool engine_available);

    void _build_layout();
    void _load_persisted_settings();
    void _connect_signals();
    void _connect_print_job_client();
    QProgressDialog* _create_preview_progress_dialog(int total_steps);
    QProgressDialog* _create_print_progress_dialog();
    void _update_print_progress(QProgressDialog* dialog, int value, int maximum, const QString& message);
    void _close_print_progress_dialog();
    double _print_elapsed_ms() const;
    void _update_preview_progress(QProgressDialog* dialog, int value, int maximum, const QString& message);
    void _set_items_on_panel();
    PdfFileItem* _find_item(const QString& path);

    QPushButton* preview_button = nullptr;
    QPushButton* export_button = nullptr;
    QPushButton* print_button = nullptr;
    FileListPanel* file_list_panel = nullptr;
    PrintSettingsPanel* print_settings_panel = nullptr;
    PreviewPanel* preview_panel = nullptr;
    QStatusBar* status_bar = nullptr;
    QLabel* version_label = nullptr;
    QSplitter* splitter = nullptr;

    std::vector<PdfFileItem> _file_items;
    std::optional<PreviewDocument> _preview_document;
    std::optional<PrintConfig> _last_preview_config;
    // Runs the child, reads its lines and cleans up after it; the window adds the dialogs,
    // the status and its log entries.
    PrintJobClient* _print_job_client = nullptr;
    QPointer<QProgressDialog> _print_progress_dialog;
    std::optional<double> _print_job_started_at;
    QPointer<QThread> _image_metadata_thread;
    QPointer<ImageMetadataWorker> _image_metadata_worker;
    QPointer<QThread> _ocr_warmup_thread;
    QPointer<OcrWarmupWorker> _ocr_warmup_worker;
    QStringList _pending_image_metadata_paths;
    QSet<QString> _pending_image_metadata_lookup;

    QString _cache_root;
    QString _merged_pdf_path;
    QString _preview_cache_dir;

    FileImportService _file_import_service;
    MergeService _merge_service;
    PreviewService _preview_service;
    ExportService _export_service;
    SettingsService _settings_service;
    PrintLogger* _print_logger = nullptr;
};

}  // namespace velumo
