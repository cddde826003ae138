/*
 * Checks where the cut guides of a sheet lie, how they are split into dashes, and that a merge
 * draws them on its n-up sheets. The first tests call the SheetLayout functions alone:
 * cut_guide_lines() gives one line for each gap between cells, and dash_segments() cuts a line
 * into drawn pieces. The later ones merge real files and read the guides back, both from the
 * content streams and from rendered pixels. PDF counts y upwards from the bottom, while the
 * expected values count it downwards from the top, so lines read from a file are flipped first.
 */
#include "core/SheetLayout.h"
#include "services/ComposeTestPdf.h"
#include "services/MergeService.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

using namespace velumo;
using namespace velumo::testpdf;

namespace {

constexpr double A4_W = 595.2756;
constexpr double A4_H = 841.8898;
constexpr double M = 22.6772;  // 8 mm
constexpr double S = 11.3386;  // 4 mm

// The "x y m x y l" pairs of the page's content streams, in MuPDF coordinates.
std::vector<QLineF> drawn_segments(const QString& path, int page_index, double page_height) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    // at() throws when the page does not exist, so a merge with too few sheets fails the test
    // here.
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(page_index);
    std::string content;
    for (auto& stream : page.getPageContents()) {
        auto buffer = stream.getStreamData();
        content.append(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        // The newline keeps the last token of one stream from running into the first of the next,
        // which could hide or invent a match.
        content += '\n';
    }
    // Matches a move followed directly by one line, both with plain decimal numbers, which is the
    // shape of a single dash. A path that goes on with more line operators yields just its first
    // piece.
    static const QRegularExpression segment(QStringLiteral("(-?[0-9.]+) (-?[0-9.]+) m (-?[0-9.]+) (-?[0-9.]+) l"));
    std::vector<QLineF> lines;
    for (auto it = segment.globalMatch(QString::fromStdString(content)); it.hasNext();) {
        auto m = it.next();
        lines.emplace_back(m.captured(1).toDouble(), page_height - m.captured(2).toDouble(), m.captured(3).toDouble(),
                           page_height - m.captured(4).toDouble());
    }
    return lines;
}

void expect_line(const QLineF& actual, const QLineF& expected, double tolerance = 1e-3) {
    EXPECT_NEAR(actual.x1(), expected.x1(), tolerance);
    EXPECT_NEAR(actual.y1(), expected.y1(), tolerance);
    EXPECT_NEAR(actual.x2(), expected.x2(), tolerance);
    EXPECT_NEAR(actual.y2(), expected.y2(), tolerance);
}

// Accepts colours less than 30 away from (107, 117, 133) in each channel. The test for more blue
// than red shuts out neutral greys such as (128, 128, 128), which lie within that range and can
// appear at the softened edges of black content.
bool guide_grey(int r, int g, int b) {
    return std::abs(r - 107) < 30 && std::abs(g - 117) < 30 && std::abs(b - 133) < 30 && b > r;
}

}  // namespace

TEST(MergeCutGuidesTest, WorkedFourUpExample) {
    // A guide runs through the middle of a gap: x = 22.6772 + 269.2913 + 11.3386 / 2 = 297.6378,
    // and y = 22.6772 + 392.5984 + 5.6693 = 420.9449. It reaches from margin to margin, so the
    // vertical one ends at 841.8898 - 22.6772 = 819.2126.
    const auto lines = SheetLayout::cut_guide_lines(A4_W, A4_H, M, S, 2, 2, 269.2913, 392.5984);
    ASSERT_EQ(lines.size(), 2u);
    expect_line(lines[0], {297.6378, M, 297.6378, 819.2126});
    expect_line(lines[1], {M, 420.9449, 572.5984, 420.9449});

    // A dash of 8 and a gap of 6 repeat every 14 points. The line is 796.5354 long, so dash 57
    // starts at 22.6772 + 56 * 14 = 806.6772 and still fits whole.
    const auto vertical = SheetLayout::dash_segments(lines[0].p1(), lines[0].p2(), 8, 6);
    ASSERT_EQ(vertical.size(), 57u);
    expect_line(vertical.front(), {297.6378, M, 297.6378, M + 8});
    expect_line(vertical.back(), {297.6378, 806.6772, 297.6378, 814.6772});
    // The horizontal line is 549.9212 long. Dash 40 starts at 22.6772 + 39 * 14 = 568.6772 and has
    // less than 8 points left.
    const auto horizontal = SheetLayout::dash_segments(lines[1].p1(), lines[1].p2(), 8, 6);
    ASSERT_EQ(horizontal.size(), 40u);
    expect_line(horizontal.back(), {568.6772, 420.9449, 572.5984, 420.9449});  // cut short by the line's end
}

TEST(MergeCutGuidesTest, GuidePositionsAndDashEnds) {
    // "3 合 1" landscape on A4, default margins: cells 3 x 1.
    const auto [w, h] = SheetLayout::paper_size_points(PrintOptions::PAPER_A4, PrintOptions::ORIENTATION_LANDSCAPE);
    // Each cell is (841.8898 - 2 * 22.6772 - 2 * 11.3386) / 3 = 257.9527 wide. The first guide
    // lies at 22.6772 + 257.9527 + 5.6693 = 286.2992, and the next one a cell and a gap further
    // on.
    const auto [cw, ch] = SheetLayout::cell_size(w, h, M, S, 3, 1);
    auto lines = SheetLayout::cut_guide_lines(w, h, M, S, 3, 1, cw, ch);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0].x1(), 286.2992, 1e-3);
    EXPECT_NEAR(lines[1].x1(), 555.5906, 1e-3);
    EXPECT_NEAR(lines[0].y1(), M, 1e-3);
    EXPECT_NEAR(lines[0].y2(), h - M, 1e-3);

    // Spacing 0: on the cell boundaries. Margin 0: edge to edge.
    lines = SheetLayout::cut_guide_lines(600, 800, 0, 0, 1, 2, 600, 400);
    ASSERT_EQ(lines.size(), 1u);
    expect_line(lines[0], {0, 400, 600, 400});

    // An exact multiple of 14 ends with a gap; a remainder under 8 ends with a short dash.
    auto dashes = SheetLayout::dash_segments({0, 10}, {28, 10}, 8, 6);
    ASSERT_EQ(dashes.size(), 2u);
    expect_line(dashes.back(), {14, 10, 22, 10});
    dashes = SheetLayout::dash_segments({5, 31}, {5, 0}, 8, 6);  // drawn from the smaller end
    ASSERT_EQ(dashes.size(), 3u);
    expect_line(dashes.back(), {5, 28, 5, 31});
}

TEST(MergeCutGuidesTest, EverySheetOfTheMergedFileGetsItsGuides) {
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("five.pdf"));
    // Five pages at four to a sheet make one full sheet and one with a single page. Each page is
    // black all over, so the grey guides stand out from the content.
    std::vector<PageSpec> pages(5, PageSpec{A4_W, A4_H, black_box(A4_H, 0, 0, A4_W, A4_H)});
    write_pdf(source, pages);
    PdfFileItem item;
    item.file_path = source;
    PrintConfig config;
    config.layout_mode = PrintOptions::LAYOUT_FOUR_UP;
    config.cut_guides_enabled = true;
    const QString out = dir.filePath(QStringLiteral("merged.pdf"));
    MergeService().merge_files({item}, config, out);

    // Saved incrementally: the merge's own bytes come first, the guides are an update.
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Each save of a PDF ends with its own %%EOF marker, so two of them mean one write and one
    // appended update.
    EXPECT_EQ(file.readAll().count("%%EOF"), 2);

    ASSERT_EQ(page_sizes(out).size(), 2u);
    for (int sheet = 0; sheet < 2; ++sheet) {  // the partly filled last sheet too
        SCOPED_TRACE(sheet);
        const auto segments = drawn_segments(out, sheet, A4_H);
        // 57 vertical dashes come first and 40 horizontal ones after them, so index 56 is the last
        // vertical dash and index 96 the last horizontal one.
        ASSERT_EQ(segments.size(), 97u);
        expect_line(segments[56], {297.6378, 806.6772, 297.6378, 814.6772});
        expect_line(segments[96], {568.6772, 420.9449, 572.5984, 420.9449});
        // Visible, in grey, at the gap's middle and nowhere else.
        const auto grey = pixel_box(out, sheet, guide_grey);
        ASSERT_TRUE(grey);
        EXPECT_NEAR(grey->left(), M, 1);
        EXPECT_NEAR(grey->right(), 572.5984, 1);
        EXPECT_NEAR(grey->top(), M, 1);
        // The lowest grey lies where the last vertical dash ends, not at the margin line of
        // 819.2126, because the line closes with a gap.
        EXPECT_NEAR(grey->bottom(), 814.6772, 1);
        // A small window on the vertical guide: the first dash runs from 22.6772 to 30.6772 and so
        // reaches just into it.
        EXPECT_TRUE(pixel_box(out, sheet, guide_grey, QRectF(296.6, 30, 2, 4)));
    }
    // The guides lie over the placed pages, which are still there.
    EXPECT_TRUE(pixel_box(out, 1, dark, QRectF(100, 100, 10, 10)));
}

TEST(MergeCutGuidesTest, OnlyTheNUpLayoutsGetGuides) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("plain.pdf"));
    write_pdf(path, {PageSpec{A4_W, A4_H, ""}});
    PdfFileItem item;
    item.file_path = path;
    PrintConfig config;
    config.layout_mode = PrintOptions::LAYOUT_SEQUENTIAL;
    config.cut_guides_enabled = true;
    const QString out = dir.filePath(QStringLiteral("merged.pdf"));
    MergeService().merge_files({item}, config, out);
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A single marker shows that no second save took place, although the guides are switched on in
    // the settings.
    EXPECT_EQ(file.readAll().count("%%EOF"), 1) << "no guide update";
    EXPECT_TRUE(drawn_segments(out, 0, A4_H).empty());

    const struct {
        QString layout, orientation;
        size_t lines;
    } cases[] = {{PrintOptions::LAYOUT_TWO_UP, PrintOptions::ORIENTATION_PORTRAIT, 1},
                 {PrintOptions::LAYOUT_THREE_UP, PrintOptions::ORIENTATION_PORTRAIT, 2},
                 {PrintOptions::LAYOUT_FOUR_UP, PrintOptions::ORIENTATION_LANDSCAPE, 2}};
    // Pure layout arithmetic, with no file merged. A grid has one guide fewer than its columns
    // plus one fewer than its rows: 1 x 2 gives 1, 1 x 3 gives 2, and 2 x 2 gives 1 + 1 = 2.
    for (const auto& c : cases) {
        const auto [w, h] = SheetLayout::paper_size_points(PrintOptions::PAPER_A4, c.orientation);
        const auto [cols, rows] = SheetLayout::grid(SheetLayout::pages_per_sheet(c.layout), c.orientation);
        const auto [cw, ch] = SheetLayout::cell_size(w, h, M, S, cols, rows);
        EXPECT_EQ(SheetLayout::cut_guide_lines(w, h, M, S, cols, rows, cw, ch).size(), c.lines);
    }
}
