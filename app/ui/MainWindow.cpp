/*
 * Takes invoice files into _file_items, merges them into one PDF, shows that as a preview and
 * exports or prints it. The list panel, the table exports and the merge are all fed from
 * _file_items; _preview_document holds the last preview that succeeded, and _last_preview_config
 * the settings it was made with, or nothing once the list has changed since. Image recognition and
 * OCR warm-up run on worker threads and report through queued signals, so the list is changed on
 * the GUI thread alone. Printing goes through PrintJobClient, whose signals drive the progress
 * dialog and the final cleanup.
 */
#include "MainWindow.h"

#include "CorrectionDialog.h"
#include "FileListPanel.h"
#include "ImageMetadataWorker.h"
#include "OcrWarmupWorker.h"
#include "PreviewPanel.h"
#include "PrintPreviewDialog.h"
#include "PrintSettingsPanel.h"
#include "config/AppConfig.h"
#include "core/SheetLayout.h"
#include "models/DuplicateFinder.h"
#include "printjob/PrintJobClient.h"
#include "services/FlattenedPageCache.h"
#include "utils/CachePaths.h"
#include "utils/PrintLog.h"
#include "utils/ResourcePath.h"
#include "utils/ServiceError.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <exception>
#include <utility>

namespace velumo {

namespace {
// Shown at start and again after the warm-up if the list is still empty.
const QString WAITING_STATUS = QStringLiteral("等待导入 PDF 或图片文件");
constexpr int INITIAL_WIDTH = 1400;
constexpr int INITIAL_HEIGHT = 900;
// Both columns add up to INITIAL_WIDTH: 420 + 980 = 1400.
constexpr int LEFT_COLUMN_WIDTH = 420;
constexpr int RIGHT_COLUMN_WIDTH = 980;

// The steady clock does not jump when the system time is changed. Its values have no meaning as a
// date; only the difference of two of them does.
double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A ServiceError carries its text as a QString; for other exceptions what() is read as UTF-8.
QString errorText(const std::exception& error) {
    if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->message();
    return QString::fromUtf8(error.what());
}
}  // namespace

MainWindow::MainWindow() : QMainWindow(nullptr) {
    setWindowTitle(PRODUCT_NAME);
    resize(INITIAL_WIDTH, INITIAL_HEIGHT);
    setAcceptDrops(true);

    _cache_root = cache_root();
    // A fixed path: each merge is given the same target, so there is one merged PDF at a time.
    _merged_pdf_path = QDir(_cache_root).filePath(QStringLiteral("merged/merged_preview.pdf"));
    _preview_cache_dir = QDir(_cache_root).filePath(QStringLiteral("preview_images"));
    // Pages flattened for one merge serve the next ones of this session.
    FlattenedPageCache::instance().set_folder(QDir(_cache_root).filePath(QStringLiteral("flattened_pages")));
    _print_logger = &get_print_logger(QStringLiteral("pramble.app.ui"));

    preview_button = new QPushButton(QStringLiteral("生成预览"));
    export_button = new QPushButton(QStringLiteral("导出 PDF"));
    print_button = new QPushButton(QStringLiteral("打印"));
    file_list_panel = new FileListPanel;
    preview_panel = new PreviewPanel;
    print_settings_panel = new PrintSettingsPanel;
    _print_job_client = new PrintJobClient(this);

    status_bar = new QStatusBar(this);
    status_bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
    version_label = new QLabel(QStringLiteral("v") + PRODUCT_VERSION);
    version_label->setStyleSheet(QStringLiteral("color: #6b7280; padding-left: 8px;"));
    // A permanent widget keeps its place at the side, where showMessage does not cover it.
    status_bar->addPermanentWidget(version_label);
    setStatusBar(status_bar);

    _build_layout();
    // Stable names: tests find the controls by them.
    const std::pair<QObject*, const char*> names[] = {
        {preview_button, "preview_button"},
        {export_button, "export_button"},
        {print_button, "print_button"},
        {file_list_panel, "file_list_panel"},
        {print_settings_panel, "print_settings_panel"},
        {preview_panel, "preview_panel"},
        {status_bar, "status_bar"},
        {version_label, "version_label"},
        {splitter, "main_splitter"},
    };
    for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));
    // Runs after _build_layout, which creates the splitter, and before _connect_signals, so that
    // filling the panel with stored settings cannot trigger _persist_print_config.
    _load_persisted_settings();
    _connect_signals();
    _connect_print_job_client();
    _refresh_status(WAITING_STATUS);
    // The timer fires from the event loop, so the constructor does not wait for the warm-up.
    QTimer::singleShot(OCR_WARMUP_DELAY_MS, this, &MainWindow::_start_ocr_warmup);
}

MainWindow::~MainWindow() {
    // A worker still inside an OCR call cannot be stopped; let it finish on its own
    // instead of destroying a running thread.
    for (QThread* thread : {_image_metadata_thread.data(), _ocr_warmup_thread.data()}) {
        if (thread && thread->isRunning()) {
            // This only sets a flag that the worker may look at, and quit takes effect once the
            // running slot has returned to the thread's event loop.
            thread->requestInterruption();
            thread->quit();
            // The thread is a child of this window and would be deleted along with it. Destroying
            // a running QThread aborts the program, so it is detached first and deletes itself
            // when it has finished.
            thread->setParent(nullptr);
            connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        }
    }
}

void MainWindow::_build_layout() {
    auto* left = new QWidget;
    auto* left_layout = new QVBoxLayout(left);
    left_layout->setContentsMargins(0, 0, 0, 0);
    left_layout->addWidget(file_list_panel, 1);
    left_layout->addWidget(print_settings_panel, 1);

    // The buttons belong to this class and are connected here; the preview panel only gets them to
    // place.
    preview_panel->set_action_widgets({preview_button, export_button, print_button});

    auto* right = new QWidget;
    auto* right_layout = new QVBoxLayout(right);
    right_layout->setContentsMargins(0, 0, 0, 0);
    right_layout->addWidget(preview_panel);

    splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(left);
    splitter->addWidget(right);
    // Only the right column has a stretch factor, so extra width goes to the preview when the
    // window grows.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({LEFT_COLUMN_WIDTH, RIGHT_COLUMN_WIDTH});

    auto* central = new QWidget;
    auto* central_layout = new QVBoxLayout(central);
    central_layout->addWidget(splitter);
    setCentralWidget(central);
}

void MainWindow::_load_persisted_settings() {
    print_settings_panel->apply_config(_settings_service.load_print_config());
    // A missing or empty value keeps the initial size, and the same holds for the splitter below.
    if (const auto geometry = _settings_service.load_main_window_geometry(); geometry && !geometry->isEmpty())
        restoreGeometry(*geometry);
    if (const auto sizes = _settings_service.load_main_splitter_sizes(); sizes && !sizes->isEmpty())
        splitter->setSizes(*sizes);
}

void MainWindow::_connect_signals() {
    connect(file_list_panel, &FileListPanel::add_requested, this, &MainWindow::_choose_files);
    connect(file_list_panel, &FileListPanel::export_csv_requested, this, &MainWindow::_export_invoice_csv);
    // The lambda drops the checked flag that clicked carries; _generate_preview takes an optional
    // PrintConfig in that place and reads the panel when it gets none.
    connect(preview_button, &QPushButton::clicked, this, [this] { _generate_preview(); });
    connect(export_button, &QPushButton::clicked, this, &MainWindow::_export_pdf);
    connect(print_button, &QPushButton::clicked, this, &MainWindow::_print_pdf);
    connect(file_list_panel, &FileListPanel::remove_requested, this, &MainWindow::_remove_selected);
    connect(file_list_panel, &FileListPanel::clear_requested, this, &MainWindow::_clear_files);
    connect(file_list_panel, &FileListPanel::move_up_requested, this, &MainWindow::_move_selected_up);
    connect(file_list_panel, &FileListPanel::move_down_requested, this, &MainWindow::_move_selected_down);
    connect(file_list_panel, &FileListPanel::export_xlsx_requested, this, &MainWindow::_export_summary_xlsx);
    connect(file_list_panel, &FileListPanel::remove_duplicates_requested, this, &MainWindow::_remove_duplicates);
    connect(file_list_panel, &FileListPanel::correct_requested, this, &MainWindow::_correct_item);
    // Each change in the panel is saved at once, so closeEvent has only the geometry and the
    // splitter left to store.
    connect(print_settings_panel, &PrintSettingsPanel::config_changed, this, &MainWindow::_persist_print_config);
}

// ---- frame -------------------------------------------------------------------

void MainWindow::_refresh_status(const QString& message) { status_bar->showMessage(message); }

// The three buttons are switched together: generating a preview or exporting without one starts a
// merge to _merged_pdf_path, the file that a print job may still be reading.
void MainWindow::_set_print_controls_enabled(bool enabled) {
    print_button->setEnabled(enabled);
    preview_button->setEnabled(enabled);
    export_button->setEnabled(enabled);
}

void MainWindow::_persist_print_config(const PrintConfig& config) { _settings_service.save_print_config(config); }

// Checks the disk as well as the record, because the PDF can disappear while _preview_document
// still names it.
bool MainWindow::_has_generated_preview_pdf() const {
    return _preview_document && QFileInfo::exists(_preview_document->pdf_path);
}

bool MainWindow::_is_print_job_running() const { return _print_job_client->is_busy(); }

void MainWindow::_cleanup_preview_cache() {
    // Failures are skipped: closing must go on and the settings must still be saved.
    if (QFileInfo::exists(_merged_pdf_path)) QFile::remove(_merged_pdf_path);
    QDir preview_dir(_preview_cache_dir);
    if (preview_dir.exists()) preview_dir.removeRecursively();
    FlattenedPageCache::instance().clear();
}

// First come the checks that can refuse to close, and nothing is stopped, deleted or saved until
// both have passed. After that the workers are asked to end, the cache is removed and the window
// state is stored.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (_is_print_job_running()) {
        _show_message(QMessageBox::Information, QStringLiteral("正在打印"),
                      QStringLiteral("打印任务仍在发送数据，请等待完成后再关闭窗口"));
        event->ignore();
        return;
    }
    if (_has_generated_preview_pdf() && !_confirm_discard_preview_before_exit()) {
        event->ignore();
        return;
    }
    if (_image_metadata_thread && _image_metadata_thread->isRunning()) {
        _image_metadata_thread->requestInterruption();
        _image_metadata_thread->quit();
        // The wait is limited, so a worker deep in recognition cannot hold the window open for
        // long. If it is still running afterwards, the destructor detaches its thread.
        _image_metadata_thread->wait(WORKER_STOP_WAIT_MS);
    }
    if (_ocr_warmup_thread && _ocr_warmup_thread->isRunning()) {
        // quit alone ends this thread as soon as the worker's run has returned.
        _ocr_warmup_thread->quit();
        _ocr_warmup_thread->wait(WORKER_STOP_WAIT_MS);
    }
    _cleanup_preview_cache();
    _settings_service.save_main_window_geometry(saveGeometry());
    _settings_service.save_main_splitter_sizes(splitter->sizes());
    event->accept();
}

bool MainWindow::_confirm_discard_preview_before_exit() {
    QMessageBox box(QMessageBox::Warning, QStringLiteral("确认退出"),
                    QStringLiteral("当前已有拼好的发票 PDF，退出后将放弃当前内容。是否确定退出？"),
                    QMessageBox::NoButton, this);
    QPushButton* confirm = box.addButton(QStringLiteral("确定"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
    // Enter confirms the exit, while Escape or closing the box counts as cancel.
    box.setDefaultButton(confirm);
    box.setEscapeButton(cancel);
    box.exec();
    // The buttons are custom ones, so the answer is read from clickedButton and not from the
    // result of exec.
    return box.clickedButton() == confirm;
}

void MainWindow::_show_message(QMessageBox::Icon icon, const QString& title, const QString& text) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, this);
    // exec runs a nested event loop in which recognition results can arrive and change items.
    // Pointers into _file_items must not be kept across this call.
    box.exec();
}

QStringList MainWindow::_ask_open_file_names(const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileNames(this, title, QString(), filter);
}

QString MainWindow::_ask_save_file_name(const QString& title, const QString& suggested_name, const QString& filter) {
    return QFileDialog::getSaveFileName(this, title, suggested_name, filter);
}

std::optional<ManualCorrection> MainWindow::_ask_correction(const PdfFileItem& item) {
    CorrectionDialog dialog(item, this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.correction();
}

// ---- file list workflow ----------------------------------------------------------

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Anything with URLs is accepted at this point; dropEvent sorts out which of them are local
    // files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
    else
        event->ignore();
}

void MainWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    // Links that do not point to a local file are left out without a message.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile()) paths << url.toLocalFile();
    if (!paths.isEmpty()) _add_files(paths);
    event->acceptProposedAction();
}

void MainWindow::_choose_files() {
    const QStringList paths = _ask_open_file_names(
        QStringLiteral("选择发票文件"), QStringLiteral("发票文件 (*.pdf *.ofd *.png *.jpg *.jpeg *.bmp *.tif *.tiff)"));
    if (!paths.isEmpty()) _add_files(paths);
}

// Imports the paths, appends what could be read and reports the rest. The order matters: the list,
// the duplicate check and the recognition queue are done before the first message box opens,
// because events are processed while a box is open. The preview comes last and covers the whole
// list, not just the new files.
void MainWindow::_add_files(const QStringList& paths) {
    QSet<QString> existing;
    for (const PdfFileItem& item : _file_items) existing.insert(item.file_path);
    const ImportResult result = _file_import_service.import_files(paths, existing, false);
    const std::vector<PdfFileItem>& items = result.items;
    QStringList errors = result.errors;
    // Marks where the new items begin. With 3 items already listed the loop below starts at index
    // 3, so duplicates among the old ones are not reported a second time.
    const size_t first_new = _file_items.size();
    const auto image_count = std::count_if(
        items.begin(), items.end(), [](const PdfFileItem& item) { return item.source_type == SourceType::IMAGE; });

    if (!items.empty()) {
        _file_items.insert(_file_items.end(), items.begin(), items.end());
        _set_items_on_panel();
        // The old preview lacks the new files. Should the automatic preview below fail, the empty
        // value still makes _print_pdf generate a new one before printing.
        _last_preview_config.reset();
        // Duplicates stay (a user may print one twice) but are reported; images show
        // theirs once recognised, through the marks of the list.
        const auto duplicates = DuplicateFinder::find(_file_items);
        for (size_t index = first_new; index < _file_items.size(); ++index)
            if (const auto& match = duplicates[index])
                errors.append(
                    DuplicateFinder::describe(_file_items[index], _file_items[size_t(match->original)], match->reason));
        // Counts the images newly put in the queue, which can be fewer than the images imported if
        // some of them were already waiting.
        const int pending = _enqueue_image_metadata(items);
        const int file_count = static_cast<int>(_file_items.size());
        if (pending > 0)
            _refresh_status(
                QStringLiteral("已导入 %1 个发票文件，%2 张图片发票正在后台识别").arg(file_count).arg(pending));
        else
            _refresh_status(QStringLiteral("已导入 %1 个发票文件").arg(file_count));
    }
    // Import errors and duplicate notices share one box, one per line; it also appears when no
    // file could be imported.
    if (!errors.isEmpty())
        _show_message(QMessageBox::Information, QStringLiteral("导入结果"), errors.join(QLatin1Char('\n')));
    if (image_count > 0)
        _show_message(QMessageBox::Information, QStringLiteral("图片发票识别提示"),
                      QStringLiteral("本次导入包含图片类型发票，OCR 识别结果可能存在一定误差，请自行检查识别正确性。"));
    if (!items.empty()) {
        _refresh_status(QStringLiteral("文件导入完成，正在自动生成预览"));
        _generate_preview();
    }
}

// Rows reported by the panel are used as indexes into _file_items, so every insert, removal or
// swap must be followed by this call.
void MainWindow::_set_items_on_panel() { file_list_panel->set_items(_file_items); }

void MainWindow::_remove_selected() {
    const QList<int> selected = file_list_panel->selected_indexes();
    if (selected.isEmpty()) return;
    // Copying the items to keep, instead of erasing in place, leaves the selected row numbers
    // valid through the loop. With rows 0 and 2 of four selected, the old rows 1 and 3 remain.
    std::vector<PdfFileItem> remaining;
    for (int row = 0; row < static_cast<int>(_file_items.size()); ++row)
        if (!selected.contains(row)) remaining.push_back(_file_items[static_cast<size_t>(row)]);
    _file_items = std::move(remaining);
    _set_items_on_panel();
    preview_panel->clear_preview();
    // The preview still contains the removed pages, so it is dropped altogether and the next print
    // or export has to generate one.
    _preview_document.reset();
    _last_preview_config.reset();
    _refresh_status(QStringLiteral("已删除选中的文件"));
}

void MainWindow::_clear_files() {
    // Recognition that is already running goes on; its results no longer find an item by path and
    // change nothing.
    _file_items.clear();
    _set_items_on_panel();
    preview_panel->clear_preview();
    _preview_document.reset();
    _last_preview_config.reset();
    _refresh_status(QStringLiteral("文件列表已清空"));
}

void MainWindow::_remove_duplicates() {
    const auto duplicates = DuplicateFinder::find(_file_items);
    std::vector<PdfFileItem> remaining;
    // The result has one entry for each item, empty unless the item repeats another one. The item
    // that the entries refer to is kept, and the order of the rest does not change.
    for (size_t index = 0; index < _file_items.size(); ++index)
        if (!duplicates[index]) remaining.push_back(_file_items[index]);
    const size_t removed = _file_items.size() - remaining.size();
    // With nothing removed the current preview remains valid and is kept.
    if (removed == 0) {
        _refresh_status(QStringLiteral("列表中没有重复发票"));
        return;
    }
    _file_items = std::move(remaining);
    _set_items_on_panel();
    preview_panel->clear_preview();
    _preview_document.reset();
    _last_preview_config.reset();
    _refresh_status(QStringLiteral("已删除 %1 张重复发票").arg(removed));
}

void MainWindow::_correct_item(int row) {
    // The row comes from the panel, so it is checked before it is used as an index.
    if (row < 0 || row >= static_cast<int>(_file_items.size())) return;
    // The item is looked up again after the dialog: recognition results may arrive meanwhile.
    const QString path = _file_items[static_cast<size_t>(row)].file_path;
    const std::optional<ManualCorrection> correction = _ask_correction(_file_items[static_cast<size_t>(row)]);
    if (!correction) return;
    PdfFileItem* item = _find_item(path);
    // The item may be gone by now; the correction is then dropped.
    if (!item) return;
    // Kept apart from the recognised fields, so a recognition result that arrives later overwrites
    // those and leaves the correction in place.
    item->correction = correction;
    _set_items_on_panel();
    _refresh_status(QStringLiteral("已修改发票信息: %1").arg(item->file_name()));
}

void MainWindow::_move_selected_up() {
    const QList<int> selected = file_list_panel->selected_indexes();
    // Moves exactly one item; row 0 has nothing above it to swap with.
    if (selected.size() != 1 || selected.first() <= 0) return;
    const int row = selected.first();
    if (row >= static_cast<int>(_file_items.size())) return;
    std::swap(_file_items[static_cast<size_t>(row)], _file_items[static_cast<size_t>(row - 1)]);
    _set_items_on_panel();
    // The selection follows the item, so repeated clicks carry the same one further up.
    file_list_panel->select_row(row - 1);
    // The page order has changed. The old preview stays on screen, but _print_pdf sees the empty
    // value and generates a new one first.
    _last_preview_config.reset();
}

void MainWindow::_move_selected_down() {
    const QList<int> selected = file_list_panel->selected_indexes();
    const int count = static_cast<int>(_file_items.size());
    // The last row cannot move down: with three items, rows 0 and 1 pass and row 2 returns. An
    // empty list returns here too.
    if (selected.size() != 1 || selected.first() < 0 || selected.first() >= count - 1) return;
    const int row = selected.first();
    std::swap(_file_items[static_cast<size_t>(row)], _file_items[static_cast<size_t>(row + 1)]);
    _set_items_on_panel();
    file_list_panel->select_row(row + 1);
    _last_preview_config.reset();
}

// ---- background recognition ------------------------------------------------------

int MainWindow::_enqueue_image_metadata(const std::vector<PdfFileItem>& items) {
    int queued = 0;
    for (const PdfFileItem& item : items) {
        if (item.source_type != SourceType::IMAGE) continue;
        const QString path = item.file_path;
        // The set answers whether a path is already waiting, and the list keeps the order of
        // import. Both must be filled and cleared together.
        if (_pending_image_metadata_lookup.contains(path)) continue;
        _pending_image_metadata_paths.append(path);
        _pending_image_metadata_lookup.insert(path);
        ++queued;
    }
    // With a worker already running this call returns at once, and the paths wait until
    // _handle_image_metadata_finished starts the next batch.
    if (queued > 0) _start_image_metadata_worker();
    return queued;
}

void MainWindow::_start_image_metadata_worker() {
    // At most one recognition thread runs at a time; the pointer is the mark for that and is
    // cleared by the finished handler.
    if (_image_metadata_thread || _pending_image_metadata_paths.isEmpty()) return;
    // The batch is copied and the queue emptied before the start, so images imported from now on
    // form the next batch.
    const QStringList batch = _pending_image_metadata_paths;
    _pending_image_metadata_paths.clear();
    _pending_image_metadata_lookup.clear();

    auto* thread = new QThread(this);
    // Created without a parent, because an object that has one cannot be moved to another thread.
    auto* worker = new ImageMetadataWorker(batch);
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &ImageMetadataWorker::run);
    // Queued connections run the handlers in the GUI thread's event loop, which lets them change
    // _file_items and widgets without a lock.
    connect(worker, &ImageMetadataWorker::progress, this, &MainWindow::_handle_image_metadata_progress,
            Qt::QueuedConnection);
    connect(worker, &ImageMetadataWorker::item_ready, this, &MainWindow::_handle_image_metadata_ready,
            Qt::QueuedConnection);
    connect(worker, &ImageMetadataWorker::item_details, this, &MainWindow::_handle_image_metadata_details,
            Qt::QueuedConnection);
    connect(worker, &ImageMetadataWorker::item_failed, this, &MainWindow::_handle_image_metadata_failed,
            Qt::QueuedConnection);
    connect(worker, &ImageMetadataWorker::finished, this, &MainWindow::_handle_image_metadata_finished,
            Qt::QueuedConnection);
    // Teardown happens in steps: finished ends the thread's event loop and schedules the worker
    // for deletion, and the thread object is deleted after its own finished signal.
    connect(worker, &ImageMetadataWorker::finished, thread, &QThread::quit);
    connect(worker, &ImageMetadataWorker::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    _image_metadata_thread = thread;
    _image_metadata_worker = worker;
    thread->start();
}

void MainWindow::_handle_image_metadata_progress(int value, int maximum, const QString& message) {
    // Without a known total only the text is shown; otherwise the count follows it, as in "(2/5)".
    if (maximum <= 0)
        _refresh_status(message);
    else
        _refresh_status(QStringLiteral("%1 (%2/%3)").arg(message).arg(value).arg(maximum));
}

// The file path is the key that ties a worker's result to its item. The pointer refers into the
// vector and becomes invalid when items are added or removed, so it must be used at once.
PdfFileItem* MainWindow::_find_item(const QString& path) {
    const auto it = std::find_if(_file_items.begin(), _file_items.end(),
                                 [&](const PdfFileItem& item) { return item.file_path == path; });
    return it == _file_items.end() ? nullptr : &*it;
}

void MainWindow::_handle_image_metadata_ready(const QString& path, bool is_invoice, const QString& invoice_number,
                                              const QString& issue_date, const std::optional<Money>& total_amount) {
    // The item may have been removed while its image was being recognised; the result is then
    // ignored.
    if (PdfFileItem* item = _find_item(path)) {
        item->is_invoice_document = is_invoice;
        item->invoice_number = invoice_number;
        item->issue_date = issue_date;
        item->total_amount = total_amount;
        item->status = ItemStatus::READY;
        // Clears the text that an earlier failed attempt may have left.
        item->error_message.clear();
    }
    _set_items_on_panel();
}

void MainWindow::_handle_image_metadata_details(const QString& path, const InvoiceDetails& details) {
    // The list is redrawn by the item_ready that follows.
    if (PdfFileItem* item = _find_item(path)) item->details = details;
}

void MainWindow::_handle_image_metadata_failed(const QString& path, const QString& message) {
    // Only the state and the message change here; values already present in the item stay.
    if (PdfFileItem* item = _find_item(path)) {
        item->status = ItemStatus::ERROR;
        item->error_message = message;
    }
    _set_items_on_panel();
}

void MainWindow::_handle_image_metadata_finished(int success_count, int failure_count) {
    // Cleared first, since _start_image_metadata_worker returns without doing anything while the
    // pointer is set.
    _image_metadata_thread = nullptr;
    _image_metadata_worker = nullptr;
    // Paths that were queued during the last batch are taken up now. The summary below is skipped
    // in that case, so its counts cover the final batch alone.
    if (!_pending_image_metadata_paths.isEmpty()) {
        _start_image_metadata_worker();
        return;
    }
    if (failure_count > 0)
        _refresh_status(QStringLiteral("图片发票识别完成，成功 %1，失败 %2").arg(success_count).arg(failure_count));
    else if (success_count > 0)
        _refresh_status(QStringLiteral("图片发票识别完成，共处理 %1 个文件").arg(success_count));
}

void MainWindow::_start_ocr_warmup() {
    // Prevents a second warm-up while one is running; the finished handler clears the pointer.
    if (_ocr_warmup_thread) return;
    auto* thread = new QThread(this);
    auto* worker = new OcrWarmupWorker;
    // Same thread set-up and teardown as for image recognition.
    worker->moveToThread(thread);
    connect(thread, &QThread::started, worker, &OcrWarmupWorker::run);
    connect(worker, &OcrWarmupWorker::finished, this, &MainWindow::_handle_ocr_warmup_finished, Qt::QueuedConnection);
    connect(worker, &OcrWarmupWorker::finished, thread, &QThread::quit);
    connect(worker, &OcrWarmupWorker::finished, worker, &QObject::deleteLater);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    _ocr_warmup_thread = thread;
    _ocr_warmup_worker = worker;
    thread->start();
}

void MainWindow::_handle_ocr_warmup_finished(bool engine_available) {
    _ocr_warmup_thread = nullptr;
    _ocr_warmup_worker = nullptr;
    // Once files have been imported, the status bar holds a message about them that must not be
    // overwritten.
    if (engine_available && _file_items.empty()) _refresh_status(WAITING_STATUS);
}

// ---- preview and export ----------------------------------------------------------

QProgressDialog* MainWindow::_create_preview_progress_dialog(int total_steps) {
    auto* dialog = new QProgressDialog(QStringLiteral("正在准备生成预览"), QString(), 0, total_steps, this);
    dialog->setWindowTitle(QStringLiteral("正在生成预览"));
    dialog->setWindowModality(Qt::ApplicationModal);
    // The merge cannot be cancelled, so no button is offered.
    dialog->setCancelButton(nullptr);
    dialog->setMinimumDuration(0);
    // By default the dialog would reset and hide itself on reaching its maximum; here the caller
    // decides when it closes.
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setValue(0);
    dialog->show();
    // The work that follows runs on the GUI thread, so the dialog has to be painted now.
    QApplication::processEvents();
    return dialog;
}

void MainWindow::_update_preview_progress(QProgressDialog* dialog, int value, int maximum, const QString& message) {
    // A range from 0 to 0 would turn the bar into a busy indicator, hence at least 1.
    dialog->setMaximum(std::max(1, maximum));
    dialog->setLabelText(message);
    dialog->setValue(std::min(value, dialog->maximum()));
    // Repaints the dialog between pages. Queued recognition results are delivered here too, so
    // _file_items can change in the middle of a merge.
    QApplication::processEvents();
}

// Merges the whole list into one PDF, renders its pages and stores the result. It returns true
// only if a new document was stored; after a failure the previous document and its settings remain
// as they were. Callers that print pass the settings they have already read, so that the
// comparison in _print_pdf uses the same values.
bool MainWindow::_generate_preview(const std::optional<PrintConfig>& given_config) {
    if (_file_items.empty()) {
        _show_message(QMessageBox::Warning, QStringLiteral("无法生成预览"),
                      QStringLiteral("请先导入至少一个 PDF 或图片文件"));
        return false;
    }
    const PrintConfig config = given_config ? *given_config : print_settings_panel->get_config();
    int total_input_pages = 0;
    for (const PdfFileItem& item : _file_items) total_input_pages += item.page_count;
    // One bar covers both phases. If 6 input pages fill 3 output pages there are 9 steps: merging
    // counts from 1 to 6, and rendering adds the 6 and goes on from 7 to 9.
    const int estimated = SheetLayout::output_page_count(total_input_pages, config.layout_mode);
    const int total_steps = std::max(1, total_input_pages + estimated);

    // Items may change under the merge (recognition results are applied between pages),
    // so the merge works on a snapshot of the list.
    const std::vector<PdfFileItem> items = _file_items;
    // The QPointer becomes null if the dialog is destroyed while events are processed, which is
    // why each use tests it.
    QPointer<QProgressDialog> dialog = _create_preview_progress_dialog(total_steps);
    std::optional<PreviewDocument> document;
    try {
        const QString merged =
            _merge_service.merge_files(items, config, _merged_pdf_path, [&](int current, int, const QString& message) {
                if (dialog) _update_preview_progress(dialog, current, total_steps, message);
            });
        const auto [width, height] = preview_panel->current_render_target_size();
        document = _preview_service.build_preview(
            merged, _preview_cache_dir, QSize(width, height), config.monochrome_enabled,
            [&](int current, int, const QString& message) {
                if (dialog) _update_preview_progress(dialog, total_input_pages + current, total_steps, message);
            });
    } catch (const NotImplementedLayoutError& error) {
        // An unsupported layout is reported as information and other failures as errors. The
        // progress dialog is application modal, so it closes before the message box opens.
        if (dialog) dialog->close();
        _show_message(QMessageBox::Information, QStringLiteral("模式未实现"), error.message());
    } catch (const std::exception& error) {
        if (dialog) dialog->close();
        _show_message(QMessageBox::Critical, QStringLiteral("预览失败"), errorText(error));
    }
    // Reached after success and failure alike; closing the dialog a second time does no harm, and
    // this is where it is deleted.
    if (dialog) {
        dialog->setValue(std::min(total_steps, dialog->maximum()));
        dialog->close();
        dialog->deleteLater();
    }
    if (!document) return false;

    // The document and its settings are stored together, so the settings describe the PDF that
    // _print_pdf is about to use.
    _preview_document = *document;
    _last_preview_config = config;
    preview_panel->set_document(*_preview_document);
    _refresh_status(QStringLiteral("预览已生成，共 %1 页").arg(_preview_document->total_pages()));
    return true;
}

void MainWindow::_export_pdf() {
    // An existing preview is exported as it stands; one is generated only if there is none, and a
    // failure there has already been reported.
    if (!_preview_document && !_generate_preview()) return;
    const QString target = _ask_save_file_name(QStringLiteral("导出合并后的 PDF"), QStringLiteral("合并打印结果.pdf"),
                                               QStringLiteral("PDF Files (*.pdf)"));
    // An empty name means that the file dialog was cancelled.
    if (target.isEmpty()) return;
    try {
        _export_service.export_pdf(_preview_document->pdf_path, target);
    } catch (const std::exception& error) {
        _show_message(QMessageBox::Critical, QStringLiteral("导出失败"), errorText(error));
        return;
    }
    _refresh_status(QStringLiteral("导出成功: %1").arg(target));
}

void MainWindow::_export_invoice_csv() {
    if (_file_items.empty()) {
        _show_message(QMessageBox::Information, QStringLiteral("无法导出"), QStringLiteral("请先导入至少一个发票文件"));
        return;
    }
    const QString target = _ask_save_file_name(QStringLiteral("导出发票明细 CSV"), QStringLiteral("发票明细.csv"),
                                               QStringLiteral("CSV Files (*.csv)"));
    if (target.isEmpty()) return;
    try {
        // Works from the item list alone, so no preview is needed. Values still being recognised
        // are exported in their present state.
        _export_service.export_invoice_csv(_file_items, target);
    } catch (const std::exception& error) {
        _show_message(QMessageBox::Critical, QStringLiteral("导出失败"), errorText(error));
        return;
    }
    _refresh_status(QStringLiteral("发票明细导出成功: %1").arg(target));
}

void MainWindow::_export_summary_xlsx() {
    if (_file_items.empty()) {
        _show_message(QMessageBox::Information, QStringLiteral("无法导出"), QStringLiteral("请先导入至少一个发票文件"));
        return;
    }
    const QString target = _ask_save_file_name(QStringLiteral("导出报销汇总表"), QStringLiteral("报销汇总表.xlsx"),
                                               QStringLiteral("Excel 工作簿 (*.xlsx)"));
    if (target.isEmpty()) return;
    try {
        // Like the CSV export, this takes the current items and needs no merged PDF.
        _export_service.export_summary_xlsx(_file_items, target);
    } catch (const std::exception& error) {
        _show_message(QMessageBox::Critical, QStringLiteral("导出失败"), errorText(error));
        return;
    }
    _refresh_status(QStringLiteral("报销汇总表导出成功: %1").arg(target));
}

// ---- print job controller --------------------------------------------------------

void MainWindow::_print_pdf() {
    if (_is_print_job_running()) {
        _show_message(QMessageBox::Information, QStringLiteral("正在打印"),
                      QStringLiteral("当前打印任务尚未完成，请稍候"));
        return;
    }
    // Read once, so that the preview, the comparison and the print dialog all work with the same
    // settings.
    const PrintConfig current = print_settings_panel->get_config();
    if (!_preview_document && !_generate_preview(current)) return;
    // True when the list has changed since the last preview, which empties the stored settings, or
    // when the panel now differs from them. A preview generated just above has stored these very
    // settings and is not made twice.
    if (!_last_preview_config || *_last_preview_config != current) {
        _refresh_status(QStringLiteral("检测到拼版设置已变更，正在重新生成预览"));
        if (!_generate_preview(current)) return;
    }
    std::optional<PrintConfig> config;
    try {
        // The dialog may return other settings than it was given. They apply to this job only and
        // are not stored as the settings of the preview.
        config = _run_print_preview_dialog(*_preview_document, current);
    } catch (const std::exception& error) {
        _show_message(QMessageBox::Critical, QStringLiteral("打印失败"), errorText(error));
        return;
    }
    if (!config) {
        _refresh_status(QStringLiteral("已取消打印"));
        return;
    }
    _start_print_job(_preview_document->pdf_path, *config);
}

std::optional<PrintConfig> MainWindow::_run_print_preview_dialog(const PreviewDocument& document,
                                                                 const PrintConfig& base_config) {
    PrintPreviewDialog dialog(document, base_config, this);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.build_print_config();
}

std::pair<QString, QStringList> MainWindow::_build_print_process_command(const QString& job_file_path) const {
    // The program starts itself again as a child process; the switch and the path of the job file
    // are passed as its arguments.
    return {QCoreApplication::applicationFilePath(), {PrintJobClient::RUNNER_SWITCH, job_file_path}};
}

double MainWindow::_print_elapsed_ms() const {
    // Without a running job there is no start time, so the log shows 0.
    if (!_print_job_started_at) return 0.0;
    return (monotonicSeconds() - *_print_job_started_at) * 1000.0;
}

void MainWindow::_connect_print_job_client() {
    _print_job_client->set_command_builder(
        [this](const QString& job_file) { return _build_print_process_command(job_file); });
    _print_job_client->set_working_directory(resource_path({}));
    connect(_print_job_client, &PrintJobClient::progress, this, &MainWindow::_handle_print_progress);
    connect(_print_job_client, &PrintJobClient::succeeded, this, &MainWindow::_handle_print_success);
    connect(_print_job_client, &PrintJobClient::failed, this, &MainWindow::_handle_print_failure);
    connect(_print_job_client, &PrintJobClient::child_finished, this, &MainWindow::_handle_print_process_finished);
    connect(_print_job_client, &PrintJobClient::job_finished, this, &MainWindow::_cleanup_print_job);
    // Unexpected output of the child is only logged. Whether the job worked is decided by
    // succeeded and failed.
    connect(_print_job_client, &PrintJobClient::output_notice, this,
            [this](PrintJobOutputReader::Notice notice, const QString& text) {
                switch (notice) {
                case PrintJobOutputReader::Notice::InvalidLine:
                    _print_logger->error(QStringLiteral("phase=ui_process_invalid_json line=%s"), text);
                    break;
                case PrintJobOutputReader::Notice::UnknownPayload:
                    _print_logger->error(QStringLiteral("phase=ui_process_unknown_payload payload=%s"), text);
                    break;
                case PrintJobOutputReader::Notice::Stderr:
                    _print_logger->error(QStringLiteral("phase=ui_process_stderr message=%s"), text);
                    break;
                }
            });
}

void MainWindow::_start_print_job(const QString& pdf_path, const PrintConfig& config) {
    // Comes first because creating the dialog below processes events, and another click on print
    // must not get through before the client is busy.
    _set_print_controls_enabled(false);
    _refresh_status(QStringLiteral("正在发送打印数据"));
    // Set before the client starts, so that each progress line in the log has a start time to
    // count from.
    _print_job_started_at = monotonicSeconds();
    _print_logger->info(QStringLiteral("phase=ui_start pdf=%s printer=%s quality=%s mode=%s log=%s"), pdf_path,
                        config.printer_name.isEmpty() ? QStringLiteral("默认打印机") : config.printer_name,
                        config.print_quality, config.print_mode, get_print_log_path());
    // Must exist before the first report arrives, since _handle_print_progress ignores reports
    // without a dialog.
    _print_progress_dialog = _create_print_progress_dialog();
    // Last: everything the job reports arrives later, from the event loop.
    _print_job_client->start(pdf_path, config);
}

QProgressDialog* MainWindow::_create_print_progress_dialog() {
    // The range from 0 to 0 shows a busy indicator until the job reports a usable maximum.
    auto* dialog = new QProgressDialog(QStringLiteral("正在准备打印"), QString(), 0, 0, this);
    dialog->setWindowTitle(QStringLiteral("正在打印"));
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setCancelButton(nullptr);
    dialog->setMinimumDuration(0);
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->show();
    QApplication::processEvents();
    return dialog;
}

void MainWindow::_update_print_progress(QProgressDialog* dialog, int value, int maximum, const QString& message) {
    // A maximum of 0 or 1 says nothing about the progress, so the bar stays a busy indicator. With
    // a maximum of 8, a value of 9 is shown as 8.
    if (maximum <= 1) {
        dialog->setRange(0, 0);
    } else {
        dialog->setRange(0, maximum);
        dialog->setValue(std::min(value, maximum));
    }
    dialog->setLabelText(message);
    QApplication::processEvents();
}

void MainWindow::_close_print_progress_dialog() {
    // Callers need not check whether the dialog is open; a second call does nothing.
    if (!_print_progress_dialog) return;
    _print_progress_dialog->close();
    _print_progress_dialog->deleteLater();
    // The empty pointer also tells _handle_print_progress to drop reports that arrive late.
    _print_progress_dialog = nullptr;
}

void MainWindow::_handle_print_progress(int value, int maximum, const QString& message) {
    if (!_print_progress_dialog) return;
    _print_logger->info(QStringLiteral("phase=ui_progress value=%s maximum=%s elapsed_ms=%.1f message=%s"), value,
                        maximum, _print_elapsed_ms(), message);
    _update_print_progress(_print_progress_dialog, value, maximum, message);
}

void MainWindow::_handle_print_success(const QString& message) {
    // Logged before the message box, because events run while the box is open and the cleanup may
    // reset the start time that the elapsed value needs.
    _print_logger->info(QStringLiteral("phase=ui_success elapsed_ms=%.1f message=%s"), _print_elapsed_ms(), message);
    // The progress dialog is application modal and would otherwise stay open behind the message.
    _close_print_progress_dialog();
    _show_message(QMessageBox::Information, QStringLiteral("打印完成"), message);
    _refresh_status(message);
}

void MainWindow::_handle_print_failure(const QString& message) {
    _print_logger->error(QStringLiteral("phase=ui_failure elapsed_ms=%.1f error=%s"), _print_elapsed_ms(), message);
    _close_print_progress_dialog();
    // The box gives the reason; the status bar afterwards keeps only the fact.
    _show_message(QMessageBox::Critical, QStringLiteral("打印失败"), message);
    _refresh_status(QStringLiteral("打印失败"));
}

void MainWindow::_handle_print_process_finished(int exit_code, QProcess::ExitStatus exit_status, bool result_received) {
    // Only records how the child ended. User messages come from the success and failure handlers.
    _print_logger->info(
        QStringLiteral("phase=ui_process_finished exit_code=%s exit_status=%s result_received=%s"), exit_code,
        exit_status == QProcess::NormalExit ? QStringLiteral("NormalExit") : QStringLiteral("CrashExit"),
        result_received);
}

void MainWindow::_cleanup_print_job() {
    // The client has deleted the job file and released the child.
    _print_logger->info(QStringLiteral("phase=ui_cleanup"));
    _print_job_started_at.reset();
    // The only place that enables the buttons again after _start_print_job, whatever the outcome,
    // so each started job has to end in job_finished.
    _set_print_controls_enabled(true);
}

}  // namespace velumo
