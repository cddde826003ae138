/*
 * Turns print settings into sheet geometry in PDF points: how many sheets a job takes, how a sheet
 * divides into cells, how a page fits a cell and where cut lines run. Nothing is kept between
 * calls. The sheet() function chains paper size, grid and cell size into a Sheet, whose
 * cell_origin() yields the x and y that place() expects. Cell origins measure y upwards from the
 * bottom edge, whereas cut_guide_lines() measures it downwards from the top, so mixing the two
 * needs a flip.
 */
#include "SheetLayout.h"

#include "models/PrintConfig.h"
#include "utils/ServiceError.h"

#include <algorithm>
#include <cmath>

namespace velumo {

int SheetLayout::pages_per_sheet(const QString& layout_mode) {
    using namespace PrintOptions;
    if (layout_mode == LAYOUT_SEQUENTIAL) return 0;
    if (layout_mode == LAYOUT_TWO_UP) return 2;
    if (layout_mode == LAYOUT_THREE_UP) return 3;
    if (layout_mode == LAYOUT_FOUR_UP) return 4;
    return -1;
}

int SheetLayout::output_page_count(int input_pages, const QString& layout_mode) {
    const int per_sheet = pages_per_sheet(layout_mode);
    // Sequential (0) and unknown (-1) modes both leave here, which also keeps the division below
    // from a zero divisor.
    if (per_sheet <= 0) return input_pages;
    // Rounds up so a partly filled last sheet counts: 5 pages two-up give (5 + 1) / 2 = 3.
    return (input_pages + per_sheet - 1) / per_sheet;
}

double SheetLayout::mm_to_points(double mm) { return mm * 72.0 / 25.4; }

std::pair<double, double> SheetLayout::paper_size_points(const QString& paper_size, const QString& orientation) {
    // Any size other than A5 is laid out as A4.
    const bool a5 = paper_size == PrintOptions::PAPER_A5;
    const double width = mm_to_points(a5 ? 148 : 210);
    const double height = mm_to_points(a5 ? 210 : 297);
    if (orientation == PrintOptions::ORIENTATION_LANDSCAPE) return {height, width};
    return {width, height};
}

std::pair<int, int> SheetLayout::grid(int pages_per_sheet, const QString& orientation) {
    const bool landscape = orientation == PrintOptions::ORIENTATION_LANDSCAPE;
    switch (pages_per_sheet) {
    // Two or three pages are lined up along the paper's longer side.
    case 2: return landscape ? std::pair{2, 1} : std::pair{1, 2};
    case 3: return landscape ? std::pair{3, 1} : std::pair{1, 3};
    case 4: return {2, 2};
    default: throw ServiceError(QStringLiteral("不支持的每张纸页数: %1").arg(pages_per_sheet));
    }
}

std::pair<double, double> SheetLayout::cell_size(double sheet_width, double sheet_height, double margin, double spacing,
                                                 int columns, int rows) {
    // Gaps lie only between cells, one fewer than the columns: 842 wide with margin 20, spacing 10
    // and 2 columns leaves 792, so 396 per cell.
    const double usable_width = sheet_width - 2 * margin - spacing * (columns - 1);
    const double usable_height = sheet_height - 2 * margin - spacing * (rows - 1);
    if (usable_width <= 0 || usable_height <= 0)
        throw ServiceError(QStringLiteral("纸张可用区域不足，请减小边距或间距"));
    return {usable_width / columns, usable_height / rows};
}

SheetLayout::Placement SheetLayout::place(double width, double height, double x, double y, double cell_width,
                                          double cell_height, const QString& scale_mode) {
    if (width <= 0 || height <= 0) throw ServiceError(QStringLiteral("遇到无效的 PDF 页面尺寸"));
    // The smaller ratio fits both sides: a 400 x 600 page in a 300 x 300 cell scales by 0.5 and is
    // shifted 50 right to centre it.
    double scale = std::min(cell_width / width, cell_height / height);
    // Keeping the size only rules out enlarging; a page bigger than its cell still shrinks.
    if (scale_mode == PrintOptions::SCALE_KEEP) scale = std::min(scale, 1.0);
    return {scale, x + (cell_width - width * scale) / 2, y + (cell_height - height * scale) / 2};
}

SheetLayout::Sheet SheetLayout::sheet(const PrintConfig& config, int pages_per_sheet) {
    Sheet sheet;
    std::tie(sheet.width, sheet.height) = paper_size_points(config.paper_size, config.orientation);
    sheet.margin = mm_to_points(config.margin_mm);
    sheet.spacing = mm_to_points(config.spacing_mm);
    std::tie(sheet.columns, sheet.rows) = grid(pages_per_sheet, config.orientation);
    std::tie(sheet.cell_width, sheet.cell_height) =
        cell_size(sheet.width, sheet.height, sheet.margin, sheet.spacing, sheet.columns, sheet.rows);
    return sheet;
}

QPointF SheetLayout::Sheet::cell_origin(int index) const {
    const int column = index % columns;
    const int row = index / columns;
    const double x = margin + column * (cell_width + spacing);
    const double y_top = margin + row * (cell_height + spacing);
    // Flips the top-down row offset: with height 800, margin 20, spacing 10 and cells 375 high,
    // row 0 starts at 405 and row 1 at 20.
    return {x, height - y_top - cell_height};
}

std::vector<QLineF> SheetLayout::cut_guide_lines(double page_width, double page_height, double margin, double spacing,
                                                 int columns, int rows, double cell_width, double cell_height) {
    std::vector<QLineF> lines;
    for (int k = 1; k < columns; ++k) {
        // The middle of the k-th gap, past k cells and k - 1 whole gaps; negative spacing adds
        // nothing.
        const double x = margin + k * cell_width + std::max(0.0, (k - 0.5) * spacing);
        lines.emplace_back(x, margin, x, page_height - margin);
    }
    for (int k = 1; k < rows; ++k) {
        const double y = margin + k * cell_height + std::max(0.0, (k - 0.5) * spacing);
        lines.emplace_back(margin, y, page_width - margin, y);
    }
    return lines;
}

std::vector<QLineF> SheetLayout::dash_segments(QPointF start, QPointF end, double dash_length, double gap_length) {
    const bool vertical = std::fabs(start.x() - end.x()) < 0.001;
    const double from = vertical ? std::min(start.y(), end.y()) : std::min(start.x(), end.x());
    const double to = vertical ? std::max(start.y(), end.y()) : std::max(start.x(), end.x());
    // A step of at least 1 keeps the loop advancing even when dash and gap are both zero.
    const double step = std::max(1.0, dash_length + gap_length);
    std::vector<QLineF> segments;
    for (int i = 0;; ++i) {
        const double position = from + i * step;
        if (position >= to) break;
        // The last dash is cut at the line's end: 0 to 10 with dash 4 and gap 3 gives 0-4 and
        // 7-10.
        const double stop = std::min(position + dash_length, to);
        if (vertical)
            segments.emplace_back(start.x(), position, start.x(), stop);
        else
            segments.emplace_back(position, start.y(), stop, start.y());
    }
    return segments;
}

}  // namespace velumo
