#pragma once

#include "ShellPrinter.h"
#include "models/PrintConfig.h"
#include "utils/ProgressCallback.h"

#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QSize>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <utility>

class QPainter;
class QPdfDocument;
class QPrinter;

namespace velumo {

class PrintLogger;

// Prints the merged PDF: rendered page by page onto a printer device
// (compatible mode) or handed to the system's print verbs (fast mode).
class PrintService {
public:
    static inline const std::map<QString, int> QUALITY_TO_DPI = {
        {PrintOptions::QUALITY_DRAFT, 150},
        {PrintOptions::QUALITY_STANDARD, 200},
        {PrintOptions::QUALITY_HIGH, 300},
    };
    static constexpr int DEFAULT_PRINT_DPI = 200;
    static inline const QString DEFAULT_PRINTER_LABEL = QStringLiteral("默认打印机");
    static constexpr const char* LOGGER_NAME = "pramble.app.print_service";

    // Throws ServiceError when the print log cannot be opened.
    explicit PrintService(std::unique_ptr<ShellPrinter> shell = ShellPrinter::create_platform_channel());
    virtual ~PrintService();

    QString print_pdf(const QString& pdf_path, const PrintConfig& config,
                      const ProgressCallback& progress_callback = {});

    static QString document_name();

protected:
    // Seams: the printer device, one page's raster, and the system's default printer.
    virtual std::unique_ptr<QPrinter> _build_printer(const PrintConfig& config) const;
    virtual QImage _render_page(QPdfDocument& document, int page_index, const QSize& size) const;
    virtual QString _default_printer_name() const;

private:
    // First 8 lower-case hexadecimal digits of a fresh random UUID.
    static QString _new_job_id();
    static int _resolve_print_dpi(const QString& print_quality);
    static int _resolve_copy_count(int copy_count);
    static std::unique_ptr<QPdfDocument> _load_pdf_document(const QString& pdf_path);
    static QSize _target_render_size(const QPrinter& printer);
    // The largest size of the page's shape within the target.
    static QSize _fitted_render_size(const QSizeF& page_points, const QSize& target);
    static void _draw_image(QPainter& painter, const QPrinter& printer, const QImage& image);
    static QRectF _build_draw_rect(const QSize& image_size, const QRectF& target_rect);
    static QPageSize::PageSizeId _to_qt_page_size(const QString& paper_size);
    static QPageLayout::Orientation _to_qt_orientation(const QString& orientation);

    QString _print_pdf_fast(const QString& pdf_path, const PrintConfig& config,
                            const ProgressCallback& progress_callback = {});
    // The result of the call that counted and the printer name to report.
    std::pair<long long, QString> _submit_fast_print(const QString& pdf_path, const QString& chosen_printer,
                                                     const QString& default_printer);
    long long _shell_execute_print(const QString& pdf_path, const QString& verb,
                                   const std::optional<QString>& parameters);
    QString _print_pdf_compatible(const QString& pdf_path, const PrintConfig& config,
                                  const ProgressCallback& progress_callback);

    PrintLogger& m_logger;
    std::unique_ptr<ShellPrinter> m_shell;
};

}  // namespace velumo
