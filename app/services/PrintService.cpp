/*
 * Sends a finished PDF to a printer in one of two ways. The compatible path builds a QPrinter from
 * the configuration, loads the PDF, renders each page to an image that fits the printable area and
 * paints it, one copy after another. The fast path renders nothing and submits the file through
 * the ShellPrinter once per copy, comparing the chosen printer with the system default to pick the
 * verb. Both tag their log lines with a job id, report progress in steps, return a message for the
 * user and throw ServiceError when a step fails.
 */
#include "PrintService.h"

#include "config/AppConfig.h"
#include "utils/PrintLog.h"
#include "utils/ServiceError.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfDocumentRenderOptions>
#include <QPrinter>
#include <QPrinterInfo>
#include <QUuid>

#include <cmath>

namespace velumo {

namespace {

// Works from nanoseconds so that phases shorter than a millisecond keep a fraction: 250,000 ns
// gives 0.25.
double elapsed_ms(const QElapsedTimer& timer) { return double(timer.nsecsElapsed()) / 1e6; }

void report(const ProgressCallback& callback, int current, int total, const QString& message) {
    // Progress is optional: print_pdf defaults to an empty callback, which must not be invoked.
    if (callback) callback(current, total, message);
}

}  // namespace

PrintService::PrintService(std::unique_ptr<ShellPrinter> shell)
    : m_logger(get_print_logger(QString::fromLatin1(LOGGER_NAME))), m_shell(std::move(shell)) {}

PrintService::~PrintService() = default;

QString PrintService::document_name() { return QStringLiteral("%1 打印任务").arg(PRODUCT_NAME); }

// Id128 writes the UUID as 32 hexadecimal digits without braces or dashes, so the first 8
// characters are all digits. The id serves only to tie the log lines of one job together.
QString PrintService::_new_job_id() { return QUuid::createUuid().toString(QUuid::Id128).left(8).toLower(); }

// A quality string missing from the table gives 200 dpi, the same as the standard quality, instead
// of an error.
int PrintService::_resolve_print_dpi(const QString& print_quality) {
    const auto it = QUALITY_TO_DPI.find(print_quality);
    return it == QUALITY_TO_DPI.end() ? DEFAULT_PRINT_DPI : it->second;
}

// Zero and negative counts become 1, so both print paths handle at least one copy.
int PrintService::_resolve_copy_count(int copy_count) { return std::max(1, copy_count); }

// Any value other than A5 counts as A4, so an unknown paper size still prints.
QPageSize::PageSizeId PrintService::_to_qt_page_size(const QString& paper_size) {
    return paper_size == PrintOptions::PAPER_A5 ? QPageSize::A5 : QPageSize::A4;
}

// Any value other than landscape counts as portrait.
QPageLayout::Orientation PrintService::_to_qt_orientation(const QString& orientation) {
    return orientation == PrintOptions::ORIENTATION_LANDSCAPE ? QPageLayout::Landscape : QPageLayout::Portrait;
}

// The copy count is not set on the device, because _print_pdf_compatible repeats the pages itself;
// setting it here as well would multiply the copies.
std::unique_ptr<QPrinter> PrintService::_build_printer(const PrintConfig& config) const {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // With full page off, the page rectangle read later for rendering and drawing is the area
    // inside the margins.
    printer->setFullPage(false);
    printer->setResolution(_resolve_print_dpi(config.print_quality));
    printer->setDocName(document_name());
    if (!config.printer_name.isEmpty()) {
        bool installed = false;
        // The name must match an installed printer exactly, including case, so that a job for a
        // removed printer fails here and does not end up on another one. An empty name skips the
        // check and leaves QPrinter on its default.
        for (const QPrinterInfo& info : QPrinterInfo::availablePrinters())
            installed = installed || info.printerName() == config.printer_name;
        if (!installed) throw ServiceError(QStringLiteral("未找到选中的打印机: %1").arg(config.printer_name));
        printer->setPrinterName(config.printer_name);
    }
    printer->setPageOrientation(_to_qt_orientation(config.orientation));
    printer->setPageSize(QPageSize(_to_qt_page_size(config.paper_size)));
    return printer;
}

std::unique_ptr<QPdfDocument> PrintService::_load_pdf_document(const QString& pdf_path) {
    auto document = std::make_unique<QPdfDocument>();
    const QPdfDocument::Error error = document->load(pdf_path);
    // The document has to be both free of errors and ready before its pages are counted. The
    // message carries the file name only, without the folder.
    if (error != QPdfDocument::Error::None || document->status() != QPdfDocument::Status::Ready)
        throw ServiceError(QStringLiteral("无法加载待打印的 PDF 文件: %1").arg(QFileInfo(pdf_path).fileName()));
    return document;
}

// The rectangle is measured in device pixels, so it grows with the resolution set in
// _build_printer: going from 150 to 300 dpi roughly doubles both sides and quadruples the pixels
// of each page image.
QSize PrintService::_target_render_size(const QPrinter& printer) {
    const QRectF rect = printer.pageRect(QPrinter::DevicePixel);
    // Halves go to the even neighbour under the default rounding mode.
    const auto side = [](double value) { return std::max(1, int(std::nearbyint(value))); };
    return QSize(side(rect.width()), side(rect.height()));
}

QSize PrintService::_fitted_render_size(const QSizeF& page_points, const QSize& target) {
    // Rendering into the paper's shape would stretch a page of another shape; the draw
    // step centres what fits instead.
    if (page_points.width() <= 0 || page_points.height() <= 0) return target;
    // The tighter side decides. A page of 595 x 842 points in a target of 1600 x 2200 is limited
    // by its height: 2200 * 595 / 842 is about 1554.6, which gives 1555 x 2200 pixels.
    const QSizeF fitted = page_points.scaled(QSizeF(target), Qt::KeepAspectRatio);
    const auto side = [](double value) { return std::max(1, int(std::nearbyint(value))); };
    // The lower bound matters for extremely narrow pages: 1 x 5000 points in 1600 x 2200 gives a
    // width of 0.44, which would round to 0 and leave nothing to render. The upper bound keeps the
    // result within the target.
    return QSize(std::min(side(fitted.width()), target.width()), std::min(side(fitted.height()), target.height()));
}

// The index counts from 0, the page number in the message from 1. A null image is how QPdfDocument
// reports a failed render, so it becomes an exception before anything is painted.
QImage PrintService::_render_page(QPdfDocument& document, int page_index, const QSize& size) const {
    QImage image = document.render(page_index, size, QPdfDocumentRenderOptions());
    if (image.isNull()) throw ServiceError(QStringLiteral("PDF 第 %1 页渲染失败").arg(page_index + 1));
    return image;
}

// Scales the image to fit the target and centres it there. An image of 1555 x 2200 in a target of
// 1600 x 2200 keeps its size and moves right by (1600 - 1555) / 2 = 22.5.
QRectF PrintService::_build_draw_rect(const QSize& image_size, const QRectF& target_rect) {
    const QSize scaled =
        image_size.scaled(QSize(qRound(target_rect.width()), qRound(target_rect.height())), Qt::KeepAspectRatio);
    return QRectF(target_rect.x() + (target_rect.width() - scaled.width()) / 2.0,
                  target_rect.y() + (target_rect.height() - scaled.height()) / 2.0, scaled.width(), scaled.height());
}

void PrintService::_draw_image(QPainter& painter, const QPrinter& printer, const QImage& image) {
    painter.drawImage(_build_draw_rect(image.size(), printer.pageRect(QPrinter::DevicePixel)), image);
}

// The file is checked ahead of both paths, so neither opens a job for a missing PDF. Every mode
// other than MODE_FAST, including an unknown one, takes the compatible path.
QString PrintService::print_pdf(const QString& pdf_path, const PrintConfig& config,
                                const ProgressCallback& progress_callback) {
    if (!QFileInfo::exists(pdf_path)) throw ServiceError(QStringLiteral("待打印的 PDF 文件不存在，请先生成预览"));
    if (config.print_mode == PrintOptions::MODE_FAST) return _print_pdf_fast(pdf_path, config, progress_callback);
    return _print_pdf_compatible(pdf_path, config, progress_callback);
}

// The printer and the document are set up before the painter begins, so an unknown printer or an
// unreadable PDF fails before a job is opened. Once the painter has begun, both the normal and the
// failing way out go through finish.
QString PrintService::_print_pdf_compatible(const QString& pdf_path, const PrintConfig& config,
                                            const ProgressCallback& progress_callback) {
    const QString job_id = _new_job_id();
    QElapsedTimer job_clock;
    job_clock.start();

    // This timer is restarted for each phase, while job_clock runs on for the total.
    QElapsedTimer phase;
    phase.start();
    const std::unique_ptr<QPrinter> printer = _build_printer(config);
    const double printer_setup_ms = elapsed_ms(phase);
    const int copies = _resolve_copy_count(config.copy_count);

    phase.start();
    const std::unique_ptr<QPdfDocument> document = _load_pdf_document(pdf_path);
    const double pdf_load_ms = elapsed_ms(phase);
    const int pages = document->pageCount();
    // Progress counts pages across all copies: 3 pages in 2 copies make 6 steps.
    const int total_steps = pages * copies;

    m_logger.info(QStringLiteral("job=%s phase=start pdf=%s printer=%s copies=%s quality=%s dpi=%s paper=%s "
                                 "orientation=%s pages=%s printer_setup_ms=%.1f pdf_load_ms=%.1f"),
                  job_id, QFileInfo(pdf_path).absoluteFilePath(),
                  config.printer_name.isEmpty() ? DEFAULT_PRINTER_LABEL : config.printer_name, copies,
                  config.print_quality, printer->resolution(), config.paper_size, config.orientation, pages,
                  printer_setup_ms, pdf_load_ms);

    // Declared after the printer, so it is destroyed before the device it paints on.
    QPainter painter;
    phase.start();
    const bool begun = painter.begin(printer.get());
    const double painter_begin_ms = elapsed_ms(phase);
    if (!begun) throw ServiceError(QStringLiteral("无法启动打印任务，请检查打印机是否可用"));
    m_logger.info(QStringLiteral("job=%s phase=painter_begin painter_begin_ms=%.1f"), job_id, painter_begin_ms);

    // The job is ended, never aborted, so the pages drawn so far reach the printer.
    const auto finish = [&] {
        QElapsedTimer end_clock;
        end_clock.start();
        painter.end();
        const double painter_end_ms = elapsed_ms(end_clock);
        m_logger.info(QStringLiteral("job=%s phase=finish painter_end_ms=%.1f total_ms=%.1f"), job_id, painter_end_ms,
                      elapsed_ms(job_clock));
    };
    try {
        // The paper stays the same for the whole job, so one target serves all pages; only the fit
        // within it is worked out per page.
        const QSize render_size = _target_render_size(*printer);
        for (int copy = 1; copy <= copies; ++copy) {
            for (int page = 1; page <= pages; ++page) {
                // Pages finished before this one, over all copies: with 3 pages, page 1 of copy 2
                // gives 3.
                const int done = (copy - 1) * pages + (page - 1);
                QElapsedTimer page_clock;
                page_clock.start();
                report(progress_callback, done, total_steps,
                       copies == 1 ? QStringLiteral("正在渲染打印页: 第 %1/%2 页").arg(page).arg(pages)
                                   : QStringLiteral("正在渲染打印页: 第 %1/%2 份，第 %3/%4 页")
                                         .arg(copy)
                                         .arg(copies)
                                         .arg(page)
                                         .arg(pages));
                double new_page_ms = 0.0;
                // Beginning the painter has already opened the first page, so a break there would
                // feed a blank sheet. Testing done and not the page number also puts a break
                // between two copies.
                if (done > 0) {
                    phase.start();
                    printer->newPage();
                    new_page_ms = elapsed_ms(phase);
                }
                phase.start();
                const QImage image = _render_page(*document, page - 1,
                                                  _fitted_render_size(document->pagePointSize(page - 1), render_size));
                const double render_ms = elapsed_ms(phase);
                phase.start();
                _draw_image(painter, *printer, image);
                const double draw_ms = elapsed_ms(phase);
                m_logger.info(QStringLiteral("job=%s phase=page copy=%s/%s page=%s/%s image=%sx%s render_ms=%.1f "
                                             "draw_ms=%.1f new_page_ms=%.1f page_total_ms=%.1f"),
                              job_id, copy, copies, page, pages, image.width(), image.height(), render_ms, draw_ms,
                              new_page_ms, elapsed_ms(page_clock));
            }
        }
        report(progress_callback, total_steps, total_steps, QStringLiteral("打印数据已全部发送"));
    } catch (...) {
        // Exceptions from the progress callback arrive here too. The painter is ended first, then
        // the caller gets the original error.
        finish();
        throw;
    }
    finish();

    // Read back from the device, which can name the printer in use even when the configuration
    // left it empty.
    const QString printer_name = printer->printerName().isEmpty() ? DEFAULT_PRINTER_LABEL : printer->printerName();
    if (copies > 1) return QStringLiteral("已发送到打印机: %1（共 %2 份）").arg(printer_name).arg(copies);
    return QStringLiteral("已发送到打印机: %1").arg(printer_name);
}

// Trimmed like the chosen name in _print_pdf_fast, because _submit_fast_print compares the two for
// equality.
QString PrintService::_default_printer_name() const { return QPrinterInfo::defaultPrinter().printerName().trimmed(); }

long long PrintService::_shell_execute_print(const QString& pdf_path, const QString& verb,
                                             const std::optional<QString>& parameters) {
    return m_shell->execute(pdf_path, verb, parameters);
}

// Only a chosen printer that differs from the default needs the printto verb, which takes a
// printer name. With no choice, with the default chosen, or when printto is not accepted, the
// plain print verb is sent without parameters.
std::pair<long long, QString> PrintService::_submit_fast_print(const QString& pdf_path, const QString& chosen_printer,
                                                               const QString& default_printer) {
    if (!chosen_printer.isEmpty() && chosen_printer != default_printer) {
        // The quotes keep a printer name with spaces together as one parameter.
        const long long result =
            _shell_execute_print(pdf_path, QStringLiteral("printto"), QStringLiteral("\"%1\"").arg(chosen_printer));
        if (result > ShellPrinter::ACCEPTED_ABOVE) return {result, chosen_printer};
    }
    const QString reported = !chosen_printer.isEmpty()    ? chosen_printer
                             : !default_printer.isEmpty() ? default_printer
                                                          : DEFAULT_PRINTER_LABEL;
    return {_shell_execute_print(pdf_path, QStringLiteral("print"), std::nullopt), reported};
}

QString PrintService::_print_pdf_fast(const QString& pdf_path, const PrintConfig& config,
                                      const ProgressCallback& progress_callback) {
    // Without a shell channel there is nothing to submit to, so this stops before a job is logged.
    if (!m_shell) throw ServiceError(QStringLiteral("快速模式当前仅支持 Windows"));
    const QString job_id = _new_job_id();
    const QString chosen = config.printer_name.trimmed();
    const QString fallback = _default_printer_name();
    const int copies = _resolve_copy_count(config.copy_count);
    const QString reported = !chosen.isEmpty() ? chosen : !fallback.isEmpty() ? fallback : DEFAULT_PRINTER_LABEL;
    // An absolute path keeps the receiving application independent of this process's working
    // directory.
    const QString full_path = QFileInfo(pdf_path).absoluteFilePath();

    m_logger.info(QStringLiteral("job=%s phase=fast_start pdf=%s printer=%s copies=%s mode=%s"), job_id, full_path,
                  reported, copies, config.print_mode);
    report(progress_callback, 0, copies, QStringLiteral("正在调用系统快速打印"));
    QString target_printer = reported;
    // The verbs carry no copy count, so each copy is a submission of its own. If the second is
    // refused, the first has already been handed over, and the error names copy 2.
    for (int copy = 1; copy <= copies; ++copy) {
        report(progress_callback, copy - 1, copies,
               copies == 1 ? QStringLiteral("正在提交到系统打印队列")
                           : QStringLiteral("正在提交第 %1/%2 份到系统打印队列").arg(copy).arg(copies));
        const auto [result, name] = _submit_fast_print(full_path, chosen, fallback);
        // A result equal to the limit is still a refusal. Acceptance covers the submission only,
        // which is why the closing message speaks of the queue and not of printed pages.
        if (result <= ShellPrinter::ACCEPTED_ABOVE) {
            m_logger.error(QStringLiteral("job=%s phase=fast_failure result=%s copy=%s/%s"), job_id, result, copy,
                           copies);
            throw ServiceError(
                QStringLiteral("第 %1 份系统快速打印失败，请检查默认 PDF 应用，或切换为兼容模式").arg(copy));
        }
        target_printer = name;
    }
    report(progress_callback, copies, copies, QStringLiteral("已提交到系统打印队列"));
    m_logger.info(QStringLiteral("job=%s phase=fast_finish printer=%s copies=%s"), job_id, target_printer, copies);
    if (copies > 1) return QStringLiteral("已提交到系统打印队列: %1（共 %2 份）").arg(target_printer).arg(copies);
    return QStringLiteral("已提交到系统打印队列: %1").arg(target_printer);
}

}  // namespace velumo
