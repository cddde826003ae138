#pragma once

#include "core/PageObject.h"
#include "core/PdfCropper.h"
#include "core/SheetLayout.h"
#include "models/PdfFileItem.h"
#include "models/PrintConfig.h"
#include "services/SourcePage.h"
#include "utils/MuPdfContext.h"
#include "utils/ProgressCallback.h"

#include <QLineF>
#include <QPointF>
#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace velumo {

// Turns the ordered file list and a print configuration into one merged PDF:
// page after page, or 2, 3 or 4 pages per A4/A5 sheet, with optional
// cropping and cut guides. Keeps no state between calls.
class MergeService {
public:
    static constexpr double ANNOTATION_FLATTEN_ZOOM = 4.0;

    // flatten_threads: how many pages are flattened and measured for cropping at once; 0 for
    // one per core, 1 for all on the calling thread.
    explicit MergeService(int flatten_threads = 0) : m_threads(flatten_threads) {}

    // Cut guide drawing.
    static constexpr float CUT_GUIDE_COLOR[3] = {0.42f, 0.46f, 0.52f};
    static constexpr double CUT_GUIDE_LINE_WIDTH = 1.0;
    static constexpr double CUT_GUIDE_DASH = 8.0;
    static constexpr double CUT_GUIDE_GAP = 6.0;

    // Writes the merged PDF to output_path (replaced only once the new file is
    // complete) and returns output_path. Throws ServiceError, or
    // NotImplementedLayoutError for an unknown layout mode.
    QString merge_files(const std::vector<PdfFileItem>& file_items, const PrintConfig& config,
                        const QString& output_path, const ProgressCallback& progress_callback = {}) const;

private:
    std::vector<SourcePage> _collect_pages(const std::vector<PdfFileItem>& file_items) const;
    // The page to place: flattened first when asked and it has annotations, then cropped
    // when a cropper is given. The n-up merge does the same on its preparing threads.
    PageObject _prepare_source_page(const SourcePage& source, const PdfCropper* cropper, bool flatten) const;
    static PageObject _build_image_page(const QString& image_path);
    static bool _has_annotations(const PageObject& page);
    static PageObject _flatten_annotated_page(const QString& pdf_path, int page_index);

    // Draws the dashed cut guides of the configuration's n-up sheets on every page of the
    // PDF (incremental save); does nothing for other layouts.
    static void _add_cut_guides(const QString& pdf_path, const PrintConfig& config);

    // Both append to output; prepared pages are kept alive in keep until it is written.
    void _merge_in_sequence(QPDF& output, const std::vector<SourcePage>& pages, const PdfCropper* cropper,
                            const ProgressCallback& progress_callback, std::vector<PageObject>& keep) const;
    void _merge_n_up(const std::shared_ptr<QPDF>& output, const std::vector<SourcePage>& pages,
                     const PrintConfig& config, int pages_per_sheet, const PdfCropper* cropper,
                     const ProgressCallback& progress_callback, std::vector<PageObject>& keep) const;
    // Cut guides, in MuPDF page coordinates (origin top-left, y downward).
    static void _draw_cut_guides(const MuPdfContext& ctx, pdf_page* page, const SheetLayout::Sheet& layout);
    static void _draw_segmented_line(const MuPdfContext& ctx, pdf_page* page, QPointF start, QPointF end,
                                     const float color[3], double dash_length, double gap_length);

    int m_threads;
};

}  // namespace velumo
