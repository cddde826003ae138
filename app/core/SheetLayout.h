#pragma once

#include <QLineF>
#include <QPointF>
#include <QString>

#include <utility>
#include <vector>

namespace velumo {

struct PrintConfig;

// Where the pages of a sheet go: the geometry the merge places pages by, its cut guides
// are drawn by and the window estimates page counts by. Sizes are PDF points.
class SheetLayout {
public:
    // Pages per sheet of a layout mode; 0 for sequential; -1 for an unknown mode.
    static int pages_per_sheet(const QString& layout_mode);
    // Pages of the merged document for that many input pages (unknown modes: as sequential).
    static int output_page_count(int input_pages, const QString& layout_mode);

    static double mm_to_points(double mm);
    // (width, height), orientation applied.
    static std::pair<double, double> paper_size_points(const QString& paper_size, const QString& orientation);
    // (columns, rows) of an n-up sheet; ServiceError for other counts.
    static std::pair<int, int> grid(int pages_per_sheet, const QString& orientation);
    // (cell width, cell height); ServiceError when margins and spacing leave no room.
    static std::pair<double, double> cell_size(double sheet_width, double sheet_height, double margin, double spacing,
                                               int columns, int rows);

    // A uniform scale, then a translation: a width x height page centred in the cell whose
    // bottom-left corner is (x, y). ServiceError for a page without area.
    struct Placement {
        double scale = 1;
        double x = 0;
        double y = 0;
    };
    static Placement place(double width, double height, double x, double y, double cell_width, double cell_height,
                           const QString& scale_mode);

    // One n-up sheet of a configuration: its size, margins, grid and cells.
    struct Sheet {
        double width = 0;
        double height = 0;
        double margin = 0;
        double spacing = 0;
        int columns = 1;
        int rows = 1;
        double cell_width = 0;
        double cell_height = 0;
        // Bottom-left corner of the cell of the index-th page on the sheet (row by row from the top).
        QPointF cell_origin(int index) const;
    };
    static Sheet sheet(const PrintConfig& config, int pages_per_sheet);

    // The cut guide lines of one sheet, in page coordinates with the origin top-left:
    // vertical ones first.
    static std::vector<QLineF> cut_guide_lines(double page_width, double page_height, double margin, double spacing,
                                               int columns, int rows, double cell_width, double cell_height);
    // The solid pieces of one dashed vertical or horizontal line, from its smaller end.
    static std::vector<QLineF> dash_segments(QPointF start, QPointF end, double dash_length, double gap_length);
};

}  // namespace velumo
