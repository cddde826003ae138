#pragma once

#include "models/PreviewDocument.h"
#include "utils/ProgressCallback.h"

#include <QSize>
#include <QString>

#include <optional>

namespace velumo {

// Rasterises every page of a PDF into "page_NNN.png" files for the preview. Pages are
// rendered and written on several threads at once; progress and errors still come in
// page order, and the files are the same as one thread writes.
class PdfRenderer {
public:
    // threads: how many pages are rendered at once; 0 for one per core.
    explicit PdfRenderer(int threads = 0) : m_threads(threads) {}

    static constexpr int PREVIEW_DPI = 300;
    static constexpr double DEFAULT_PREVIEW_ZOOM = PREVIEW_DPI / 72.0;
    static constexpr double MAX_PREVIEW_ZOOM = 5.2;
    static constexpr double TARGET_OVERSAMPLE_FACTOR = 1.9;

    // zlib level of the page images: invoices are mostly white, so the fastest level
    // gives files nearly as small as the default in a fraction of the time.
    static constexpr int PNG_COMPRESSION_LEVEL = 1;

    PreviewDocument render_document(const QString& pdf_path, const QString& output_dir,
                                    double zoom = DEFAULT_PREVIEW_ZOOM, std::optional<QSize> target_size = std::nullopt,
                                    bool monochrome_enabled = false,
                                    const ProgressCallback& progress_callback = {}) const;

    // The zoom a page of that size in points is drawn at: enough for `target_size` with
    // TARGET_OVERSAMPLE_FACTOR to spare, never below `fallback_zoom`, never above MAX_PREVIEW_ZOOM.
    static double _resolve_page_zoom(double page_width, double page_height, double fallback_zoom,
                                     std::optional<QSize> target_size);

    // "page_001.png", ..., "page_1000.png".
    static QString page_file_name(int index);

    // Writes 8-bit grey or RGB samples (no alpha) as a PNG file; throws ServiceError.
    static void write_png(const QString& path, const unsigned char* samples, int width, int height, int channels,
                          qsizetype stride, int level = PNG_COMPRESSION_LEVEL);

private:
    int m_threads;
};

}  // namespace velumo
