/*
 * Checks the merging of PDF, image and OFD items into one PDF: page by page in the sequential
 * layout, or placed in the cells of a sheet in the n-up layouts. Most tests write small source
 * files, build a PrintConfig, run the merge and read the result back through its page sizes,
 * placement matrices, annotations and rendered ink. Others call the SheetLayout arithmetic
 * directly or look at progress reports and failures. Matrices count y upwards from the bottom of
 * the sheet, while ink boxes count it downwards from the top, so expected positions are converted
 * between the two.
 */
#include "core/SheetLayout.h"
#include "services/ComposeTestPdf.h"
#include "services/MergeService.h"
#include "support/PrivateHome.h"

#include <gtest/gtest.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace velumo;
using namespace velumo::testpdf;

namespace {

constexpr double A4_W = 595.2756;
constexpr double A4_H = 841.8898;
// Points in a millimetre, so 210 * MM is the A4 width of 595.2756.
constexpr double MM = 72.0 / 25.4;

// One call of the progress callback. The defaulted comparison lets a whole run of reports be
// checked as one vector.
struct Report {
    int current;
    int total;
    QString message;
    bool operator==(const Report&) const = default;
};

class MergeServiceTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    MergeService service;

    QString path(const QString& name) const { return dir.filePath(name); }

    // A PDF item of pages, each with a black box filling its middle.
    PdfFileItem pdf_item(const QString& name, std::vector<PageSpec> pages) {
        // Writes the specs as they are given; the item's page count and sizes are taken from the
        // same specs, so they agree with the file. An empty list gives a PDF without pages.
        const QString file = path(name);
        write_pdf(file, pages);
        PdfFileItem item;
        item.file_path = file;
        item.page_count = static_cast<int>(pages.size());
        for (const auto& p : pages) item.page_sizes.emplace_back(p.width, p.height);
        item.source_type = SourceType::PDF;
        return item;
    }
    PdfFileItem boxed_pdf(const QString& name, int pages = 1, double w = A4_W, double h = A4_H) {
        std::vector<PageSpec> specs;
        // The box covers the whole page, so the ink found on a sheet has exactly the bounds of the
        // placed page.
        for (int i = 0; i < pages; ++i) specs.push_back({w, h, black_box(h, 0, 0, w, h)});
        return pdf_item(name, specs);
    }
    PdfFileItem image_item(const QString& name, int w, int h, int dpi) {
        const QString file = path(name);
        write_image(file, w, h, dpi, Qt::black);
        // page_sizes stays empty here: the merge has to work out the size of the picture's page
        // from the file.
        PdfFileItem item;
        item.file_path = file;
        item.page_count = 1;
        item.source_type = SourceType::IMAGE;
        return item;
    }
    // Settings that are not named keep their PrintConfig defaults. The worked example relies on
    // these being a margin of 8 mm and a spacing of 4 mm.
    PrintConfig config(const QString& layout, const QString& orientation = PrintOptions::ORIENTATION_PORTRAIT) {
        PrintConfig c;
        c.layout_mode = layout;
        c.orientation = orientation;
        return c;
    }
    QString merge(const std::vector<PdfFileItem>& items, const PrintConfig& c, std::vector<Report>* reports = nullptr) {
        // The same path at each call, so a later merge replaces the result of an earlier one. Read
        // what you need from the file before merging again.
        const QString out = path(QStringLiteral("out/merged.pdf"));
        service.merge_files(items, c, out, [&](int i, int n, const QString& m) {
            if (reports) reports->push_back({i, n, m});
        });
        return out;
    }
};

// Annotations on each page of a file.
std::vector<int> annotation_counts(const QString& file) {
    QPDF pdf;
    pdf.processFile(file.toUtf8().constData());
    std::vector<int> counts;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        // getKey() gives a null object when the page has no such entry, so a missing list and an
        // empty one both count as 0.
        QPDFObjectHandle annots = page.getObjectHandle().getKey("/Annots");
        counts.push_back(annots.isArray() ? annots.getArrayNItems() : 0);
    }
    return counts;
}

// Pixel widths of the pictures a page shows, placed pages included.
std::vector<long long> image_widths(const QString& file, int page_index) {
    // A page placed in n-up is a form inside the sheet, so its pictures are not among the sheet's
    // direct resources. The true passed to forEachImage makes the search go down into such forms.
    QPDF pdf;
    pdf.processFile(file.toUtf8().constData());
    std::vector<long long> widths;
    QPDFPageDocumentHelper(pdf)
        .getAllPages()
        .at(size_t(page_index))
        .forEachImage(true, [&](QPDFObjectHandle& image, QPDFObjectHandle&, std::string const&) {
            widths.push_back(image.getDict().getKey("/Width").getIntValue());
        });
    return widths;
}

// The ink of one cell of a sheet, searched inside that cell only.
std::optional<QRectF> ink_in(const QString& file, int page, QRectF cell) { return pixel_box(file, page, dark, cell); }

}  // namespace

TEST_F(MergeServiceTest, WorkedTwoUpExample) {
    const auto [w, h] = SheetLayout::paper_size_points(PrintOptions::PAPER_A4, PrintOptions::ORIENTATION_PORTRAIT);
    EXPECT_NEAR(w, A4_W, 1e-4);
    EXPECT_NEAR(h, A4_H, 1e-4);
    const double m = SheetLayout::mm_to_points(8), s = SheetLayout::mm_to_points(4);
    EXPECT_NEAR(m, 22.6772, 1e-4);
    EXPECT_NEAR(s, 11.3386, 1e-4);
    EXPECT_EQ(SheetLayout::grid(2, PrintOptions::ORIENTATION_PORTRAIT), std::make_pair(1, 2));
    // One column leaves 595.2756 - 2 * 22.6772 = 549.9213 of width, up to rounding. Two rows share
    // 841.8898 - 2 * 22.6772 - 11.3386 = 785.1968, which is 392.5984 each.
    const auto [cw, ch] = SheetLayout::cell_size(w, h, m, s, 1, 2);
    EXPECT_NEAR(cw, 549.9213, 1e-4);
    EXPECT_NEAR(ch, 392.5984, 1e-4);

    // Two 210 x 140 mm pages, read back from the written sheet.
    const auto item = boxed_pdf(QStringLiteral("wide.pdf"), 2, 210 * MM, 140 * MM);
    const QString out = merge({item}, config(PrintOptions::LAYOUT_TWO_UP));
    ASSERT_EQ(page_sizes(out).size(), 1u);
    const auto matrices = placement_matrices(out, 0);
    ASSERT_EQ(matrices.size(), 2u);
    // Lower-left corners of the placed pages. The upper cell starts at 841.8898 - 22.6772 -
    // 392.5984 = 426.6142, and a page 366.6142 high leaves 12.9921 free below it, which gives
    // 439.6063. The lower cell starts at the margin: 22.6772 + 12.9921 = 35.6693.
    const double expected[2][2] = {{22.6772, 439.6063}, {22.6772, 35.6693}};
    for (int i = 0; i < 2; ++i) {
        // Entries 0 and 3 of a matrix are the horizontal and vertical scale, 4 and 5 the offset.
        // The width decides the scale here: 549.9213 / 595.2756 = 0.92381.
        EXPECT_NEAR(matrices[i][0], 0.92381, 1e-5);
        EXPECT_NEAR(matrices[i][3], 0.92381, 1e-5);
        EXPECT_NEAR(matrices[i][4], expected[i][0], 1e-4);
        EXPECT_NEAR(matrices[i][5], expected[i][1], 1e-4);
    }
    // And the content lands there: placed size 549.9213 x 366.6142.
    const auto top = ink_in(out, 0, {0, 0, A4_W, A4_H / 2});
    ASSERT_TRUE(top);
    EXPECT_NEAR(top->left(), 22.6772, 0.6);
    // The top edge measured downwards: 841.8898 - 439.6063 - 366.6142 = 35.6693.
    EXPECT_NEAR(top->top(), A4_H - 439.6063 - 366.6142, 0.6);
    EXPECT_NEAR(top->width(), 549.9213, 1.0);
    EXPECT_NEAR(top->height(), 366.6142, 1.0);
}

TEST_F(MergeServiceTest, ScaleModesKeepOrFitAndAlwaysCentre) {
    // A 100 x 50 page in a 400 x 300 cell at (10, 20).
    const auto keep = SheetLayout::place(100, 50, 10, 20, 400, 300, PrintOptions::SCALE_KEEP);
    EXPECT_DOUBLE_EQ(keep.scale, 1.0);  // never enlarged
    EXPECT_DOUBLE_EQ(keep.x, 10 + 150);
    EXPECT_DOUBLE_EQ(keep.y, 20 + 125);
    // The smaller of 400 / 100 = 4 and 300 / 50 = 6 wins, so the page stays inside the cell. It
    // becomes 400 x 200, which leaves 100 of height, half of it on either side.
    const auto fit = SheetLayout::place(100, 50, 10, 20, 400, 300, PrintOptions::SCALE_FIT);
    EXPECT_DOUBLE_EQ(fit.scale, 4.0);  // touches the cell's width
    EXPECT_DOUBLE_EQ(fit.x, 10);
    EXPECT_DOUBLE_EQ(fit.y, 20 + 50);
    // Any other scale value behaves like fit.
    EXPECT_DOUBLE_EQ(SheetLayout::place(100, 50, 0, 0, 400, 300, QStringLiteral("?")).scale, 4.0);
    // A large page is shrunk in both modes.
    EXPECT_DOUBLE_EQ(SheetLayout::place(800, 300, 0, 0, 400, 300, PrintOptions::SCALE_KEEP).scale, 0.5);

    // A zero width and a negative height are both refused, before a scale could be computed from
    // them.
    for (auto bad : {std::pair{0.0, 10.0}, std::pair{10.0, -1.0}}) {
        try {
            SheetLayout::place(bad.first, bad.second, 0, 0, 100, 100, PrintOptions::SCALE_KEEP);
            // Reached only when place() returns normally, which has to count as a failure; without
            // it a missing exception would go unnoticed.
            ADD_FAILURE();
        } catch (const ServiceError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("遇到无效的 PDF 页面尺寸"));
        }
    }

    // Read back: a small page stays at its natural size with "保持比例" and touches the cell with "适应纸张".
    const auto small = boxed_pdf(QStringLiteral("small.pdf"), 1, 200, 100);
    PrintConfig c = config(PrintOptions::LAYOUT_TWO_UP);
    QString out = merge({small}, c);
    auto ink = ink_in(out, 0, {0, 0, A4_W, A4_H / 2});
    ASSERT_TRUE(ink);
    EXPECT_NEAR(ink->width(), 200, 1);
    EXPECT_NEAR(ink->center().x(), A4_W / 2, 1);
    // The cell allows 549.9213 / 200 = 2.75 across and 392.5984 / 100 = 3.93 down. The width is
    // the tighter limit, so the page comes out 549.9213 wide.
    c.scale_mode = PrintOptions::SCALE_FIT;
    out = merge({small}, c);
    ink = ink_in(out, 0, {0, 0, A4_W, A4_H / 2});
    ASSERT_TRUE(ink);
    EXPECT_NEAR(ink->width(), 549.9213, 1);
}

TEST_F(MergeServiceTest, GridPaperAndOrientationTables) {
    using namespace PrintOptions;
    // Pairs are columns, then rows. The made-up orientation in the fourth row shows that whatever
    // is not landscape is treated as portrait.
    const struct {
        int k;
        QString orientation;
        std::pair<int, int> grid;
    } grids[] = {{2, ORIENTATION_LANDSCAPE, {2, 1}}, {2, ORIENTATION_PORTRAIT, {1, 2}},
                 {3, ORIENTATION_LANDSCAPE, {3, 1}}, {3, QStringLiteral("斜向"), {1, 3}},
                 {4, ORIENTATION_LANDSCAPE, {2, 2}}, {4, ORIENTATION_PORTRAIT, {2, 2}}};
    for (const auto& g : grids) EXPECT_EQ(SheetLayout::grid(g.k, g.orientation), g.grid) << g.k;
    try {
        SheetLayout::grid(5, ORIENTATION_PORTRAIT);
        ADD_FAILURE();
    } catch (const ServiceError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("不支持的每张纸页数: 5"));
    }

    // The last two rows hold the fallbacks: an unknown paper name gives A4 and an unknown
    // orientation gives portrait, with no error.
    const struct {
        QString paper, orientation;
        double w, h;
    } papers[] = {{PAPER_A4, ORIENTATION_PORTRAIT, 595.2756, 841.8898},
                  {PAPER_A5, ORIENTATION_PORTRAIT, 419.5276, 595.2756},
                  {PAPER_A5, ORIENTATION_LANDSCAPE, 595.2756, 419.5276},
                  {QStringLiteral("Letter"), ORIENTATION_PORTRAIT, 595.2756, 841.8898},
                  {PAPER_A4, QStringLiteral("whatever"), 595.2756, 841.8898}};
    for (const auto& p : papers) {
        const auto [w, h] = SheetLayout::paper_size_points(p.paper, p.orientation);
        EXPECT_NEAR(w, p.w, 1e-4) << p.paper.toStdString();
        EXPECT_NEAR(h, p.h, 1e-4) << p.paper.toStdString();
    }

    // Sheets really come out in the paper size and orientation.
    const auto item = boxed_pdf(QStringLiteral("a.pdf"), 3);
    PrintConfig c = config(LAYOUT_THREE_UP, ORIENTATION_LANDSCAPE);
    c.paper_size = PAPER_A5;
    // Three pages fill the single sheet of a 3-up layout, and the sheet takes the A5 size turned
    // on its side although the source pages are A4 portrait.
    auto sizes = page_sizes(merge({item}, c));
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_NEAR(sizes[0].first, 595.2756, 1e-3);
    EXPECT_NEAR(sizes[0].second, 419.5276, 1e-3);
}

TEST_F(MergeServiceTest, CellsFillRowByRowAndTheLastSheetPartly) {
    using namespace PrintOptions;
    const auto five = boxed_pdf(QStringLiteral("five.pdf"), 5);
    struct Case {
        QString layout, orientation;
        int sheets;
        // Expected ink centres of the last sheet, as fractions of the sheet.
        std::vector<QPointF> last_sheet;
    };
    // Five pages leave one page on the third 2-up sheet, two on the second 3-up sheet and one on
    // the second 4-up sheet. The centres follow from the grid: the first of three columns is
    // centred at 1/6 of the width, the second at 1/2.
    const Case cases[] = {
        {LAYOUT_TWO_UP, ORIENTATION_PORTRAIT, 3, {{0.5, 0.25}}},
        {LAYOUT_TWO_UP, ORIENTATION_LANDSCAPE, 3, {{0.25, 0.5}}},
        {LAYOUT_THREE_UP, ORIENTATION_LANDSCAPE, 2, {{1.0 / 6, 0.5}, {0.5, 0.5}}},
        {LAYOUT_THREE_UP, ORIENTATION_PORTRAIT, 2, {{0.5, 1.0 / 6}, {0.5, 0.5}}},
        {LAYOUT_FOUR_UP, ORIENTATION_PORTRAIT, 2, {{0.25, 0.25}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout.toStdString() + " " + c.orientation.toStdString());
        const QString out = merge({five}, config(c.layout, c.orientation));
        const auto sizes = page_sizes(out);
        // Fatal, because sizes.back() needs at least one page and the checks below look at page
        // c.sheets - 1.
        ASSERT_EQ(int(sizes.size()), c.sheets);
        const double w = sizes.back().first, h = sizes.back().second;
        const auto ink = pixel_box(out, c.sheets - 1, dark);
        ASSERT_TRUE(ink);
        // Each expected cell holds ink, and nothing lies beyond the filled cells.
        QRectF filled;
        for (const QPointF& centre : c.last_sheet) {
            const QPointF at(centre.x() * w, centre.y() * h);
            // A window of 4 x 4 points around the centre, so ink elsewhere on the sheet cannot
            // satisfy the check.
            EXPECT_TRUE(pixel_box(out, c.sheets - 1, dark, QRectF(at - QPointF(2, 2), QSizeF(4, 4))));
            // Grows a rectangle over the expected centres. The first one replaces the null
            // rectangle, since a union has to start from something real.
            filled = filled.isNull() ? QRectF(at, QSizeF(1, 1)) : filled.united(QRectF(at, QSizeF(1, 1)));
        }
        EXPECT_TRUE(ink->adjusted(-1, -1, 1, 1).contains(filled));
        // An upper bound, so that a page in a cell that should be empty shows up. The largest case
        // is two landscape 3-up cells, whose pages and gap span about 527 x 365 points, some
        // 192,000 of the sheet's 501,000 square points.
        EXPECT_LT(ink->width() * ink->height(), w * h * 0.5);
    }

    // 4-up order: top-left, top-right, bottom-left, bottom-right, by the placement matrices.
    const QString out = merge({boxed_pdf(QStringLiteral("four.pdf"), 4)}, config(LAYOUT_FOUR_UP));
    const auto matrices = placement_matrices(out, 0);
    ASSERT_EQ(matrices.size(), 4u);
    // Only offsets are compared: pages 0 and 1 share a row, 0 and 2 a column. The upper row has
    // the greater y because PDF measures from the bottom.
    EXPECT_LT(matrices[0][4], matrices[1][4]);
    EXPECT_DOUBLE_EQ(matrices[0][5], matrices[1][5]);
    EXPECT_GT(matrices[0][5], matrices[2][5]);
    EXPECT_DOUBLE_EQ(matrices[2][4], matrices[0][4]);
    EXPECT_DOUBLE_EQ(matrices[3][4], matrices[1][4]);
}

TEST_F(MergeServiceTest, ProgressRunsOverAllPages) {
    const auto a = boxed_pdf(QStringLiteral("a.pdf"), 2);
    // A picture counts as one page, so the total is 3 together with the two pages of the PDF.
    const auto b = image_item(QStringLiteral("b.png"), 60, 80, 72);
    std::vector<Report> reports;
    merge({a, b}, config(PrintOptions::LAYOUT_SEQUENTIAL), &reports);
    // The writing step repeats 3/3 with its own message, so the count never runs past the total.
    // The wrapping parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(reports, (std::vector<Report>{{1, 3, QStringLiteral("正在合并页面 1/3")},
                                            {2, 3, QStringLiteral("正在合并页面 2/3")},
                                            {3, 3, QStringLiteral("正在合并页面 3/3")},
                                            {3, 3, QStringLiteral("正在写入合并结果")}}));
    reports.clear();
    merge({a, b}, config(PrintOptions::LAYOUT_TWO_UP), &reports);
    EXPECT_EQ(reports, (std::vector<Report>{{1, 3, QStringLiteral("正在拼版处理页面 1/3")},
                                            {2, 3, QStringLiteral("正在拼版处理页面 2/3")},
                                            {3, 3, QStringLiteral("正在拼版处理页面 3/3")},
                                            {3, 3, QStringLiteral("正在写入合并结果")}}));
    // Only PDFs without pages: nothing placed, no final report, an empty document.
    reports.clear();
    const auto empty = pdf_item(QStringLiteral("empty.pdf"), {});
    const QString out = merge({empty}, config(PrintOptions::LAYOUT_TWO_UP), &reports);
    // No report at all, not even the one for writing: a total of 0 never reaches the callback. The
    // output file is still written.
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(page_sizes(out).empty());
}

TEST_F(MergeServiceTest, SequentialKeepsPagesAsTheyAre) {
    using namespace PrintOptions;
    // A size that matches no paper, so any fitting to A5 would show in the sizes read back.
    PageSpec odd{300, 200, black_box(200, 10, 10, 290, 190)};
    odd.stamp = Stamp{20, 20, 60, 60};
    const auto item = pdf_item(QStringLiteral("odd.pdf"), {odd, {A4_W, A4_H, ""}});
    PrintConfig c = config(LAYOUT_SEQUENTIAL, ORIENTATION_LANDSCAPE);
    c.paper_size = PAPER_A5;
    c.margin_mm = 500;  // margins, paper and guides play no part
    c.cut_guides_enabled = true;
    const QString out = merge({item}, c);
    const auto sizes = page_sizes(out);
    ASSERT_EQ(sizes.size(), 2u);
    EXPECT_NEAR(sizes[0].first, 300, 1e-6);
    EXPECT_NEAR(sizes[0].second, 200, 1e-6);
    EXPECT_NEAR(sizes[1].first, A4_W, 1e-3);
    // The annotation stays an annotation (not flattened), no guides were drawn.
    QPDF pdf;
    pdf.processFile(out.toUtf8().constData());
    auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
    // In this layout pages are carried over with their annotations, so the stamp is still an
    // object of its own on the page.
    EXPECT_EQ(pages[0].getAnnotations().size(), 1u);
    QFile f(out);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // One marker means that the file was saved once, without the later update that adds guides.
    EXPECT_EQ(f.readAll().count("%%EOF"), 1);
}

TEST_F(MergeServiceTest, ImagesBecomeOnePageOfTheirPhysicalSize) {
    struct Case {
        int w, h, dpi;
        double pw, ph;
    };
    // Pixels * 72 / dpi gives points: 1240 * 72 / 150 = 595.2 and 1754 * 72 / 150 = 841.92. With 0
    // passed, 96 dots per inch are assumed, so 1240 * 72 / 96 = 930.
    const Case cases[] = {{1240, 1754, 150, 595.2, 841.92}, {1240, 1754, 0, 930, 1315.5}, {100, 50, 300, 24, 12}};
    for (const Case& c : cases) {
        // The same file name is written anew in each round, so the merge has to read the picture
        // afresh each time.
        const auto item = image_item(QStringLiteral("scan.png"), c.w, c.h, c.dpi);
        const auto sizes = page_sizes(merge({item}, config(PrintOptions::LAYOUT_SEQUENTIAL)));
        ASSERT_EQ(sizes.size(), 1u);
        EXPECT_NEAR(sizes[0].first, c.pw, 0.01) << c.dpi;
        EXPECT_NEAR(sizes[0].second, c.ph, 0.01) << c.dpi;
    }
    // The image fills its page, so cropping never changes it.
    auto item = image_item(QStringLiteral("full.png"), 400, 300, 72);
    PrintConfig c = config(PrintOptions::LAYOUT_SEQUENTIAL);
    c.crop_enabled = true;
    QString out = merge({item}, c);
    ASSERT_EQ(page_sizes(out).size(), 1u);
    EXPECT_NEAR(page_sizes(out)[0].first, 400, 0.01);
    const auto ink = pixel_box(out, 0, dark);
    ASSERT_TRUE(ink);
    EXPECT_NEAR(ink->width(), 400, 0.6);
    EXPECT_NEAR(ink->height(), 300, 0.6);

    // A three-page PDF and an image fill one 4-up sheet.
    out = merge({boxed_pdf(QStringLiteral("three.pdf"), 3), item}, config(PrintOptions::LAYOUT_FOUR_UP));
    EXPECT_EQ(page_sizes(out).size(), 1u);
    // Three PDF pages and one picture take the four cells, so items of different kinds share a
    // sheet instead of each starting a new one.
    EXPECT_EQ(placement_matrices(out, 0).size(), 4u);
}

TEST_F(MergeServiceTest, AnnotatedPagesAreFlattenedOnlyInNUp) {
    PageSpec stamped{A4_W, A4_H, black_box(A4_H, 60, 50, 530, 400)};
    stamped.stamp = Stamp{400, 100, 500, 160};
    PageSpec empty_list{A4_W, A4_H, ""};
    // Writes an annotation list with nothing in it. Such a page needs no flattening, and it tells
    // a check for the list from a check for its content.
    empty_list.empty_annots = true;
    const auto item = pdf_item(QStringLiteral("s.pdf"), {stamped, empty_list});

    // Not flattened one by one: the stamped page keeps its annotation, and nothing is a picture.
    QString out = merge({item}, config(PrintOptions::LAYOUT_SEQUENTIAL));
    // The second page counts 0 because its list is empty, the first 1 for its stamp.
    EXPECT_EQ(annotation_counts(out), (std::vector<int>{1, 0}));
    EXPECT_TRUE(image_widths(out, 0).empty());
    EXPECT_TRUE(image_widths(out, 1).empty());

    // In n-up the stamped page becomes one picture of its own size at 288 dpi, with no
    // annotation left; the page with an empty annotation list is placed as it is.
    out = merge({item}, config(PrintOptions::LAYOUT_TWO_UP));
    EXPECT_EQ(annotation_counts(out), (std::vector<int>{0}));
    const std::vector<long long> widths = image_widths(out, 0);
    // One picture for two placed pages: the stamped page was rendered, while the other kept its
    // original content.
    ASSERT_EQ(widths.size(), 1u);
    // 288 dpi is four pixels to the point, so the picture is about 595.2756 * 4 = 2381 pixels
    // wide.
    EXPECT_NEAR(double(widths[0]), A4_W * 4, 1);
}

// The seal of an invoice is often an annotation; it must survive every layout.
TEST_F(MergeServiceTest, StampAnnotationStaysVisibleInEveryLayout) {
    using namespace PrintOptions;
    PageSpec stamped{A4_W, A4_H, black_box(A4_H, 60, 50, 530, 400)};
    stamped.stamp = Stamp{400, 500, 480, 560};  // on the content, MuPDF y 281.9 to 341.9
    const auto item = pdf_item(QStringLiteral("seal.pdf"), {stamped});

    for (const QString& layout : {LAYOUT_SEQUENTIAL, LAYOUT_TWO_UP, LAYOUT_THREE_UP, LAYOUT_FOUR_UP}) {
        for (bool crop : {false, true}) {
            SCOPED_TRACE(layout.toStdString() + (crop ? " cropped" : ""));
            PrintConfig c = config(layout);
            c.crop_enabled = crop;
            const QString out = merge({item}, c);
            // Where the stamp must be: the source rectangle through the page's placement.
            double scale = 1, ox = 0, oy = 0;
            // Left and bottom edges of the expected crop box in the page's own coordinates. The
            // bottom edge was worked out from the top, hence 841.8898 - 774.5386 = 67.3512.
            // Without cropping both are 0.
            const double crop_x = crop ? 45.8346 : 0, crop_bottom = crop ? A4_H - 774.5386 : 0;
            const double sheet_h = page_sizes(out)[0].second;
            // A sequential page is not placed on a sheet, so it keeps scale 1 and offset 0, and
            // cropping alone moves the stamp.
            if (layout != LAYOUT_SEQUENTIAL) {
                const auto m = placement_matrices(out, 0);
                ASSERT_FALSE(m.empty());
                scale = m[0][0], ox = m[0][4], oy = m[0][5];
            }
            // The crop corner is taken off before scaling, because a cropped page counts from that
            // corner. In the sequential layout the left edge is then 400 - 45.8346 = 354.1654, and
            // without cropping it stays at 400.
            const double left = ox + scale * (400 - crop_x), right = ox + scale * (480 - crop_x);
            const double bottom = oy + scale * (500 - crop_bottom), top = oy + scale * (560 - crop_bottom);
            // The stamp is looked for by its red, so the black box beneath it does not widen the
            // area found.
            const auto seal = pixel_box(out, 0, red);
            ASSERT_TRUE(seal);
            EXPECT_NEAR(seal->left(), left, 1.0);
            EXPECT_NEAR(seal->right(), right, 1.0);
            EXPECT_NEAR(seal->top(), sheet_h - top, 1.0);
            EXPECT_NEAR(seal->bottom(), sheet_h - bottom, 1.0);
        }
    }
}

TEST_F(MergeServiceTest, MediaBoxNotAtTheOriginIsPlacedByItsSizeOnly) {
    // The last two values are the lower-left corner of the page's box, so the box spans x 100 to
    // 300 and y 50 to 150.
    PageSpec shifted{200, 100, "", {}, 100, 50};
    // Content filling the box, drawn in the page's own coordinates.
    shifted.content = "0 0 0 rg 100 50 200 100 re f\n";
    const auto item = pdf_item(QStringLiteral("shifted.pdf"), {shifted});
    const QString out = merge({item}, config(PrintOptions::LAYOUT_TWO_UP));
    const auto m = placement_matrices(out, 0);
    ASSERT_EQ(m.size(), 1u);
    // The 200 x 100 page fits its cell, and the default scale mode does not enlarge it.
    EXPECT_DOUBLE_EQ(m[0][0], 1.0);
    // Centred as if the box started at (0, 0) ...
    const double ox = 22.6772 + (549.9213 - 200) / 2, oy = 426.6142 + (392.5984 - 100) / 2;
    // The expected offsets come to 197.6379 across and 572.9134 up; 426.6142 is the lower edge of
    // the top cell. Neither makes any allowance for the box's corner.
    EXPECT_NEAR(m[0][4], ox, 1e-3);
    EXPECT_NEAR(m[0][5], oy, 1e-3);
    // ... so the content lies shifted by the box's lower-left corner.
    const auto ink = pixel_box(out, 0, dark);
    ASSERT_TRUE(ink);
    EXPECT_NEAR(ink->left(), ox + 100, 0.6);
    EXPECT_NEAR(ink->bottom(), A4_H - (oy + 50), 0.6);

    // Cropping such a page shows the crop box itself.
    shifted = PageSpec{A4_W, A4_H, "0 0 0 rg 160 491.8898 470 350 re f\n", {}, 100, 50};
    // The content spans x 160 to 630 and y 491.8898 to 841.8898. Less the corner (100, 50) and
    // turned to count from the top, that is x 60 to 530 and y 841.8898 - 791.8898 = 50 to 400.
    const auto cropped_item = pdf_item(QStringLiteral("shifted2.pdf"), {shifted});
    PrintConfig c = config(PrintOptions::LAYOUT_SEQUENTIAL);
    c.crop_enabled = true;
    const QString cropped = merge({cropped_item}, c);
    // In MuPDF coordinates the content spans (60, 50) to (530, 400), as in the worked example.
    const auto size = page_sizes(cropped).at(0);
    EXPECT_NEAR(size.first, 500.0315, 1e-3);
    const auto box = pixel_box(cropped, 0, dark);
    ASSERT_TRUE(box);
    // The crop box starts at (45.8346, 38) from the page's top left, so the content moves to x =
    // 14.1654 and runs from y = 12 to y = 362.
    EXPECT_NEAR(box->left(), 60 - 45.8346, 0.6);
    EXPECT_NEAR(box->top(), 50 - 38, 0.6);
    EXPECT_NEAR(box->bottom(), 400 - 38, 0.6);
}

TEST_F(MergeServiceTest, FailuresGiveTheirMessagesAndKeepTheTarget) {
    using namespace PrintOptions;
    const QString out = path(QStringLiteral("out/merged.pdf"));
    const auto good = boxed_pdf(QStringLiteral("good.pdf"));
    // A first good merge puts a file at the target. Its bytes are the yardstick for each failure
    // below.
    service.merge_files({good}, config(LAYOUT_SEQUENTIAL), out);
    QFile target(out);
    ASSERT_TRUE(target.open(QIODevice::ReadOnly));
    const QByteArray before = target.readAll();
    // Closed so that the loop can open the same QFile again after each case; open() fails on a
    // file that is already open.
    target.close();

    // Writes raw bytes and wraps them in an item whose type follows the name's ending. The local
    // QFile is closed when the lambda returns, so the content is on disk before the merge reads
    // it.
    auto bytes_file = [&](const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        PdfFileItem item;
        item.file_path = path(name);
        item.source_type = name.endsWith(QLatin1String(".pdf")) ? SourceType::PDF : SourceType::IMAGE;
        return item;
    };
    // A password-protected PDF.
    {
        QPDF pdf;
        pdf.processFile(good.file_path.toUtf8().constData());
        const QByteArray locked_name = path(QStringLiteral("locked.pdf")).toUtf8();
        QPDFWriter writer(pdf, locked_name.constData());
        // A user password is set as well as an owner password. With an owner password alone the
        // file could still be opened without one, and the expected message would not come.
        writer.setR6EncryptionParameters("user", "owner", true, true, true, true, true, true, qpdf_r3p_full, true);
        // The enclosing block then ends and destroys the writer, which closes the file before the
        // merge tries to open it.
        writer.write();
    }
    PdfFileItem locked;
    locked.file_path = path(QStringLiteral("locked.pdf"));
    // A page tree whose kids point back at itself.
    const QByteArray loop =
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [2 0 R] /Count 1 >> endobj\n"
        "trailer << /Root 1 0 R >>\n%%EOF\n";

    PrintConfig narrow = config(LAYOUT_TWO_UP);
    // Two margins of 110 mm take 220 mm, more than the 210 mm width of A4, so no cell can be left.
    narrow.margin_mm = 110;
    PrintConfig unknown = config(QStringLiteral("6 合 1"));
    PageSpec flat{0, 100, ""};
    // not_implemented says which exception type is expected. The case that joins a junk file to an
    // unknown layout leaves it false: the reading error has to win over the layout error.
    const struct {
        std::vector<PdfFileItem> items;
        PrintConfig config;
        QString message;  // empty: any clear message
        bool not_implemented = false;
    } cases[] = {
        {{}, config(LAYOUT_TWO_UP), QStringLiteral("没有可合并的发票文件")},
        {{good}, unknown, QStringLiteral("暂不支持的拼版模式: 6 合 1"), true},
        {{good}, narrow, QStringLiteral("纸张可用区域不足，请减小边距或间距")},
        {{pdf_item(QStringLiteral("flat.pdf"), {flat})},
         config(LAYOUT_TWO_UP),
         QStringLiteral("遇到无效的 PDF 页面尺寸")},
        {{locked}, config(LAYOUT_TWO_UP), QStringLiteral("PDF 文件已加密，无法读取: locked.pdf")},
        // Reading comes before the layout check.
        {{good, bytes_file(QStringLiteral("junk.pdf"), "junk")}, unknown, {}},
        {{bytes_file(QStringLiteral("loop.pdf"), loop)}, config(LAYOUT_TWO_UP), {}},
        {{bytes_file(QStringLiteral("junk.png"), "junk")}, config(LAYOUT_TWO_UP), {}},
        {{good, bytes_file(QStringLiteral("gone.pdf"), "")}, config(LAYOUT_SEQUENTIAL), {}},
    };
    for (const auto& c : cases) {
        // The empty batch is one of the cases, and back() on an empty vector is undefined, hence
        // the check.
        SCOPED_TRACE(c.message.toStdString() + " " + (c.items.empty() ? "" : c.items.back().file_path.toStdString()));
        try {
            service.merge_files(c.items, c.config, out);
            // merge_files() must throw in each case, so coming back normally is a failure.
            // Handlers are tried from the top, and the one for an unsupported layout stands before
            // the general one, which then checks that the flag is not set.
            ADD_FAILURE() << "no error";
        } catch (const NotImplementedLayoutError& e) {
            EXPECT_TRUE(c.not_implemented);
            EXPECT_EQ(e.message(), c.message);
        } catch (const ServiceError& e) {
            EXPECT_FALSE(c.not_implemented);
            // An empty expectation means that the wording is left open; the line below still
            // demands some text.
            if (!c.message.isEmpty()) EXPECT_EQ(e.message(), c.message);
            EXPECT_FALSE(e.message().isEmpty());
        }
        ASSERT_TRUE(target.open(QIODevice::ReadOnly));
        // The earlier result has to survive byte for byte, so a merge must not touch the target
        // until it has succeeded.
        EXPECT_EQ(target.readAll(), before);
        target.close();
        // Hidden files are counted too, so a temporary file left beside the target would raise the
        // number above 1.
        EXPECT_EQ(QDir(path(QStringLiteral("out"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
    }
}

TEST_F(MergeServiceTest, OutputFolderIsCreatedAndAnEarlierFileReplaced) {
    const QString out = path(QStringLiteral("a/b/c/merged.pdf"));
    // None of the three folders exists yet; the merge has to create the whole chain.
    service.merge_files({boxed_pdf(QStringLiteral("one.pdf"))}, config(PrintOptions::LAYOUT_SEQUENTIAL), out);
    EXPECT_EQ(page_sizes(out).size(), 1u);
    // Writes to the same path again, now with two pages, and checks that the call returns the path
    // it was given.
    EXPECT_EQ(
        service.merge_files({boxed_pdf(QStringLiteral("two.pdf"), 2)}, config(PrintOptions::LAYOUT_SEQUENTIAL), out),
        out);
    EXPECT_EQ(page_sizes(out).size(), 2u);
    // The folder holds just the merged file, with no backup of the earlier one beside it.
    EXPECT_EQ(QDir(path(QStringLiteral("a/b/c"))).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

TEST_F(MergeServiceTest, OfdInvoicesComposeInEveryLayoutFromTheirConvertedPages) {
    test::PrivateHome home;
    // Sets only the path and the type. The sheet counts below therefore rest on pages found in the
    // files themselves, not on a page_count given here.
    auto ofd_item = [](const char* name) {
        PdfFileItem item;
        item.file_path = QStringLiteral(VELUMO_SHARED_FIXTURES "/real-ofd/") + QString::fromUtf8(name);
        item.source_type = SourceType::OFD;
        return item;
    };
    // Two pages of different sizes (A4, then 210 x 148 mm) and a sealed one-page invoice.
    const std::vector<PdfFileItem> items = {ofd_item("rs_ofd__dzfp_23442000000075223501_20230601201823.ofd"),
                                            ofd_item("ofdrw__发票示例.ofd")};
    // Three pages in all: three sheets one by one, two at two to a sheet, and one for the layouts
    // with three or four cells.
    const struct {
        QString layout;
        size_t sheets;
    } layouts[] = {{PrintOptions::LAYOUT_SEQUENTIAL, 3},
                   {PrintOptions::LAYOUT_TWO_UP, 2},
                   {PrintOptions::LAYOUT_THREE_UP, 1},
                   {PrintOptions::LAYOUT_FOUR_UP, 1}};
    // Each layout runs with cropping and guides on and off, four merges apiece, so sixteen in
    // total. The sheet count must not depend on either switch.
    for (const auto& layout : layouts)
        for (const bool crop : {false, true})
            for (const bool guides : {false, true}) {
                SCOPED_TRACE(
                    QStringLiteral("%1 crop %2 guides %3").arg(layout.layout).arg(crop).arg(guides).toStdString());
                PrintConfig c = config(layout.layout);
                c.crop_enabled = crop;
                c.cut_guides_enabled = guides;
                const QString out = merge(items, c);
                const auto sizes = page_sizes(out);
                ASSERT_EQ(sizes.size(), layout.sheets);
                // Only here do source sizes come through unchanged: cropping alters them, and n-up
                // sheets have the size of the paper.
                if (layout.layout == PrintOptions::LAYOUT_SEQUENTIAL && !crop) {
                    EXPECT_NEAR(sizes[0].first, 210 * MM, 0.01);
                    EXPECT_NEAR(sizes[0].second, 297 * MM, 0.01);
                    EXPECT_NEAR(sizes[1].second, 148 * MM, 0.01);
                    // The third page belongs to the second invoice, so the items were joined in
                    // the order given.
                    EXPECT_NEAR(sizes[2].second, 140 * MM, 0.01);
                }
                // The invoices' table lines and text are on the sheet.
                EXPECT_TRUE(pixel_box(out, 0, dark).has_value());
            }
}
