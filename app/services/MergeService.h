#pragma once

#include "core/PageObject.h"
#include "core/PdfCropper.h"
#include "models/PdfFileItem.h"
#include "models/PrintConfig.h"
#include "services/SourcePage.h"
#include "utils/MuPdfContext.h"
#include "utils/ProgressCallback.h"

#include <QLineF>
#include <QPointF>
#include <QString>

#include <utility>
#include <vector>

namespace velumo {

// Turns the ordered file list and a print configuration into one merged PDF:
// page after page, or 2, 3 or 4 pages per A4/A5 sheet, with optional
// cropping and cut guides. Keeps no state between calls.
class MergeService {
public:
    static constexpr double ANNOTATION_FLATTEN_ZOOM = 4.0;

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

    // Internal steps, public for their tests.
    std::vector<SourcePage> _collect_pages(const std::vector<PdfFileItem>& file_items) const;
    // Both append to output; prepared pages are kept alive in keep until it is written.
    void _merge_in_sequence(QPDF& output, const std::vector<SourcePage>& pages, const PdfCropper* cropper,
                            const ProgressCallback& progress_callback, std::vector<PageObject>& keep) const;
    void _merge_n_up(const std::shared_ptr<QPDF>& output, const std::vector<SourcePage>& pages,
                     const PrintConfig& config, int pages_per_sheet, const PdfCropper* cropper,
                     const ProgressCallback& progress_callback, std::vector<PageObject>& keep) const;

    // Uniform scale, then translation, placing a width x height page centred in
    // the cell whose bottom-left corner is (x, y) in sheet coordinates.
    static QPDFMatrix _build_transformation(double width, double height, double x, double y, double cell_width,
                                            double cell_height, const QString& scale_mode);
    // (columns, rows)
    static std::pair<int, int> _get_grid(int pages_per_sheet, const QString& orientation);
    // (cell width, cell height) in points.
    static std::pair<double, double> _get_cell_size(double sheet_width, double sheet_height, double margin,
                                                    double spacing, int columns, int rows);
    // (width, height) in points, orientation applied.
    static std::pair<double, double> _get_paper_size_points(const QString& paper_size, const QString& orientation);
    static double _mm_to_points(double mm);

    // Source page preparation.
    PageObject _prepare_source_page(const SourcePage& source, const PdfCropper* cropper, bool flatten) const;
    static PageObject _build_image_page(const QString& image_path);
    static bool _has_annotations(const PageObject& page);
    static PageObject _flatten_annotated_page(const QString& pdf_path, int page_index);

    // Cut guides, in MuPDF page coordinates (origin top-left, y downward).
    static void _add_cut_guides(const QString& pdf_path, const PrintConfig& config);
    static void _draw_cut_guides(const MuPdfContext& ctx, pdf_page* page, double margin, double spacing, int columns,
                                 int rows, double cell_width, double cell_height);
    static void _draw_segmented_line(const MuPdfContext& ctx, pdf_page* page, QPointF start, QPointF end,
                                     const float color[3], double dash_length, double gap_length);
    // The guide lines of one sheet of width x height: vertical ones first.
    static std::vector<QLineF> _cut_guide_lines(double page_width, double page_height, double margin, double spacing,
                                                int columns, int rows, double cell_width, double cell_height);
    // The solid pieces of one dashed vertical or horizontal line.
    static std::vector<QLineF> _dash_segments(QPointF start, QPointF end, double dash_length, double gap_length);

    // Pages per sheet of an n-up layout mode; 0 for sequential; -1 for an unknown mode.
    static int _pages_per_sheet(const QString& layout_mode);
};

}  // namespace velumo
