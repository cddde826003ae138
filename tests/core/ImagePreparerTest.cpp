#include "core/ImageDecoder.h"
#include "core/ImagePreparer.h"

#include <gtest/gtest.h>

#include <QFont>
#include <QPainter>
#include <QRandomGenerator>
#include <QTransform>
#include <QtMath>

#include <cmath>
#include <vector>

using namespace velumo;

// The pixel work before OCR, on drawn pages whose truth is known.

namespace {

// A white page with a framed form of dark "text" bars, as a sheet of 1200 × 700.
QImage page() {
    QImage sheet(1200, 700, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    // The form's frame inside a white margin: the page is the sheet, not the frame.
    painter.setPen(QPen(Qt::black, 4));
    painter.drawRect(40, 40, 1120, 620);
    for (int y = 60; y < 660; y += 50)
        for (int x = 60; x < 1100; x += 140) painter.fillRect(x, y, 100, 10, QColor(30, 30, 30));
    return sheet;
}

// The page photographed from above at an angle onto a dark, noisy table of 4000 × 3000.
QImage photo(const QPolygonF& corners, QColor table = QColor(70, 55, 45)) {
    QImage frame(4000, 3000, QImage::Format_RGB32);
    QRandomGenerator noise(7);
    for (int y = 0; y < frame.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            const int n = int(noise.bounded(21)) - 10;
            line[x] = qRgb(table.red() + n, table.green() + n, table.blue() + n);
        }
    }
    const QImage sheet = page();
    QTransform onto;
    const QPolygonF sheet_corners{{0, 0}, {1200, 0}, {1200, 700}, {0, 700}};
    EXPECT_TRUE(QTransform::quadToQuad(sheet_corners, corners, onto));
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(onto);
    painter.drawImage(0, 0, sheet);
    return frame;
}

double distance(const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// A shadow's soft edge across a photo: from `from` to `to` (shares of the width) the light
// falls to `left` of what it was, on table and page alike.
QImage inShadow(QImage frame, double from, double to, double left) {
    for (int y = 0; y < frame.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x) {
            const double t = std::clamp((double(x) / frame.width() - from) / (to - from), 0.0, 1.0);
            const double light = 1.0 - t * (1.0 - left);
            line[x] = qRgb(int(qRed(line[x]) * light), int(qGreen(line[x]) * light), int(qBlue(line[x]) * light));
        }
    }
    return frame;
}

TEST(ImagePreparerTest, APageOnATableIsFoundByItsCorners) {
    struct Case {
        const char* name;
        QPolygonF corners;  // top left, top right, bottom right, bottom left
        QColor table = QColor(70, 55, 45);
        // Where a shadow's edge falls across the photo and how much light it leaves.
        double shadow_from = 1, shadow_to = 1, shadow_light = 1;
    };
    const QPolygonF upright{{1000, 900}, {3000, 900}, {3000, 2100}, {1000, 2100}};
    const Case cases[] = {
        {"upright, in the middle", upright},
        // The page's shadowed part is darker than the lit table: it stands out only from
        // the table beside it.
        {"half in a shadow on a light table", upright, QColor(150, 140, 130), 0.45, 0.6, 0.45},
        {"half in a deep shadow over most of a light table", upright, QColor(150, 140, 130), 0.3, 0.45, 0.35},
        {"seen at an angle: the far edge narrower", QPolygonF{{1100, 700}, {2900, 720}, {3150, 2350}, {850, 2330}}},
        {"turned by 6 degrees", QTransform()
                                    .translate(2000, 1500)
                                    .rotate(6)
                                    .translate(-2000, -1500)
                                    .map(QPolygonF{{900, 800}, {3100, 800}, {3100, 2200}, {900, 2200}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QPolygonF> found =
            ImagePreparer::find_page(inShadow(photo(c.corners, c.table), c.shadow_from, c.shadow_to, c.shadow_light));
        if (!found || found->size() != 4) {
            ADD_FAILURE() << "no page found";
            continue;
        }
        // Within a search pixel (8 image pixels) and the margin kept around the page.
        for (int i = 0; i < 4; ++i) EXPECT_LT(distance((*found)[i], c.corners[i]), 60.0) << i;
    }
}

TEST(ImagePreparerTest, NoPageIsFoundWhereNoneLiesOnATable) {
    QImage filling = page().scaled(4000, 2400);
    QImage collage = photo(QPolygonF{{1000, 900}, {3000, 900}, {3000, 2100}, {1000, 2100}});
    {
        // A screenshot: the ring around the page is windows and text, not a table.
        QPainter painter(&collage);
        for (int x = 0; x < 4000; x += 400) painter.fillRect(x, 0, 200, 3000, Qt::white);
    }
    QImage tiny = photo(QPolygonF{{1900, 1400}, {2100, 1400}, {2100, 1520}, {1900, 1520}});
    QImage round(4000, 3000, QImage::Format_RGB32);
    round.fill(QColor(60, 60, 60));
    {
        QPainter painter(&round);
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPoint(2000, 1500), 1200, 1000);
    }
    const std::pair<const char*, QImage> cases[] = {
        {"the page fills the frame", filling},
        {"an uneven ring", collage},
        {"a page too small to read", tiny},
        {"a bright shape that is no quadrilateral", round},
        {"a small photo, read whole",
         photo(QPolygonF{{1000, 900}, {3000, 900}, {3000, 2100}, {1000, 2100}}).scaled(1400, 1050)},
    };
    for (const auto& [name, image] : cases) EXPECT_FALSE(ImagePreparer::find_page(image).has_value()) << name;
}

TEST(ImagePreparerTest, APageTheFrameCutsOffIsNoPageFoundOnATable) {
    // Taken close, the page runs off the frame and stands out from the table only where it
    // is lit: the corners of the lit part made a page of half the form, its lower side
    // across the print. The photos are the held-out close-ups of photos/README.md.
    for (const char* name : {"close_page_cut_off.jpg", "song_close_at_a_slant.jpg"}) {
        const QImage photo = ImageDecoder::read(QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/photos/") + name);
        ASSERT_FALSE(photo.isNull()) << name;
        EXPECT_FALSE(ImagePreparer::find_page(photo).has_value()) << name;
    }
    // A page that lies whole on the table is found as before, one edge close along the frame's.
    EXPECT_TRUE(ImagePreparer::find_page(ImageDecoder::read(QStringLiteral(
                                             VELUMO_TEST_FIXTURES "/invoices/photos/desk_perspective_12mp.jpg")))
                    .has_value());
    EXPECT_TRUE(
        ImagePreparer::find_page(photo(QPolygonF{{60, 400}, {3400, 380}, {3450, 2500}, {40, 2520}})).has_value());
}

TEST(ImagePreparerTest, AStraightenedPageIsUprightAndReadSize) {
    const QPolygonF corners{{1100, 700}, {2900, 720}, {3150, 2350}, {850, 2330}};
    const QImage grey = photo(corners).convertToFormat(QImage::Format_Grayscale8);
    const QImage upright = ImagePreparer::straightened(grey, corners, 2400);
    EXPECT_EQ(std::max(upright.width(), upright.height()), 2400);
    // The sheet's bars, 1/12 of its height apart, are back in rows: the first bar's row is
    // dark at both ends of its run of bars, and the gap above it is white across.
    const auto at = [&](double fx, double fy) {
        return upright.pixelColor(qRound(fx * upright.width()), qRound(fy * upright.height())).lightness();
    };
    const double bar_y = (60 + 5) / 700.0, gap_y = 50 / 700.0;
    EXPECT_LT(at(110 / 1200.0, bar_y), 90);
    EXPECT_LT(at(1090 / 1200.0, bar_y), 90);
    EXPECT_GT(at(110 / 1200.0, gap_y), 200);
    EXPECT_GT(at(1090 / 1200.0, gap_y), 200);
}

TEST(ImagePreparerTest, AShadowIsEvenedOutAndAnEvenPageLeftAsItIs) {
    QImage shaded = page().scaled(2400, 1400).convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < shaded.height(); ++y) {
        uchar* line = shaded.scanLine(y);
        for (int x = 0; x < shaded.width() / 2; ++x) line[x] = uchar(line[x] * 45 / 100);  // the left half shaded
    }
    const QImage even = ImagePreparer::flattened(shaded);
    const auto grey = [](const QImage& image, int x, int y) { return int(image.constScanLine(y)[x]); };
    // Paper in and out of the shadow alike; a bar in the shadow still dark against it.
    EXPECT_GT(grey(even, 300, 100), 220);   // shaded paper
    EXPECT_GT(grey(even, 2000, 100), 220);  // lit paper
    EXPECT_LT(grey(even, 160, 137), 120);   // bar in the shadow
    EXPECT_GT(grey(even, 160, 137) + 100, grey(shaded, 160, 137));

    const QImage lit = page().scaled(2400, 1400).convertToFormat(QImage::Format_Grayscale8);
    EXPECT_EQ(ImagePreparer::flattened(lit).constBits(), lit.constBits());
}

namespace {

// A 60-pixel strip of one printed line whose paper darkens from 215 at the left to 120 at
// the right, as on a photo read without evening out; ink 60 levels below its paper.
struct Strip {
    QImage image{1200, 60, QImage::Format_Grayscale8};
    Strip() {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) image.scanLine(y)[x] = uchar(paper(x));
    }
    static int paper(int x) { return 215 - 95 * x / 1199; }
    void ink(int left, int top, int width, int height) {
        for (int y = top; y < top + height; ++y)
            for (int x = left; x < left + width; ++x) image.scanLine(y)[x] = uchar(paper(x) - 60);
    }
    // Glyphs 20 wide and 30 high, 10 apart, from `left` to `right`.
    void text(int left, int right) {
        for (int x = left; x + 20 <= right; x += 30) ink(x, 15, 20, 30);
    }
};

}  // namespace

TEST(ImagePreparerTest, ALineIsCutAtTheTablesRulesAndAtWideGaps) {
    Strip strip;
    strip.ink(0, 0, 1200, 3);  // the table's rule above the line
    strip.ink(300, 0, 4, 60);  // two cell borders
    strip.ink(1000, 0, 4, 60);
    strip.text(40, 250);   // label
    strip.text(340, 600);  // words; a gap of about three strip heights
    strip.text(780, 850);  // a value and its sign, one strip height apart
    strip.text(910, 970);
    strip.ink(1060, 30, 3, 12);  // a speck after the last border
    const QList<QRect> pieces = ImagePreparer::line_pieces(strip.image);

    const std::pair<int, int> expected[] = {{40, 250}, {340, 600}, {780, 970}};
    ASSERT_EQ(pieces.size(), 3);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        SCOPED_TRACE(i);
        const QRect& piece = pieces[i];
        EXPECT_EQ(piece.height(), 60);
        // The whole piece with a little margin, and never a border.
        EXPECT_LE(piece.left(), expected[i].first);
        EXPECT_GE(piece.right(), expected[i].second - 10);
        EXPECT_GT(piece.left(), expected[i].first - 30);
        EXPECT_LT(piece.right(), expected[i].second + 30);
        for (const int border : {300, 1000}) EXPECT_FALSE(piece.left() <= border && border <= piece.right());
    }

    // A strip without ink, or without contrast, is one piece.
    QImage blank(800, 40, QImage::Format_Grayscale8);
    blank.fill(200);
    EXPECT_EQ(ImagePreparer::line_pieces(blank), QList<QRect>{blank.rect()});
}

TEST(ImagePreparerTest, ADatePrintedApartIsCutIntoItsParts) {
    // "开票日期: 2020   年 12  月 11  日": the label, the year, 年, the month, 月, the day, 日.
    Strip strip;
    strip.text(40, 250);
    strip.ink(246, 20, 4, 4);  // the label's colon
    strip.ink(246, 36, 4, 4);
    strip.text(300, 410);
    strip.ink(424, 28, 4, 4);  // a speck: no part
    strip.ink(440, 15, 30, 30);
    strip.text(500, 550);
    strip.ink(580, 15, 30, 30);
    strip.ink(650, 15, 6, 30);  // two thin 1s, closer than the glyphs of a word
    strip.ink(664, 15, 6, 30);
    strip.ink(700, 15, 30, 30);
    const QList<QRect> parts = ImagePreparer::spaced_parts(strip.image);

    const std::pair<int, int> expected[] = {{40, 249},  {300, 409}, {440, 469}, {500, 549},
                                            {580, 609}, {650, 669}, {700, 729}};
    ASSERT_EQ(parts.size(), qsizetype(std::size(expected)));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(parts[i].height(), 60);
        EXPECT_NEAR(parts[i].left(), expected[i].first, 1);
        EXPECT_NEAR(parts[i].right(), expected[i].second, 1);
    }

    // A strip without ink has no parts.
    QImage blank(800, 40, QImage::Format_Grayscale8);
    blank.fill(200);
    EXPECT_TRUE(ImagePreparer::spaced_parts(blank).isEmpty());
}

// A part of a date line as a photo shows it: `digits` drawn in `family` at about the size a
// look reads a line, grey on grey, softened by a blur of `blur` pixels.
QImage datePart(const QString& family, const QString& digits, int blur) {
    QImage part(160, 64, QImage::Format_Grayscale8);
    part.fill(205);
    {
        QPainter painter(&part);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font(family);
        font.setPixelSize(40);
        painter.setFont(font);
        painter.setPen(QColor(70, 70, 70));
        painter.drawText(part.rect(), Qt::AlignCenter, digits);
    }
    for (int pass = 0; pass < blur; ++pass) {  // a box blur, once per pixel of spread
        QImage soft = part;
        for (int y = 1; y + 1 < part.height(); ++y)
            for (int x = 1; x + 1 < part.width(); ++x) {
                int sum = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) sum += part.constScanLine(y + dy)[x + dx];
                soft.scanLine(y)[x] = uchar(sum / 9);
            }
        part = soft;
    }
    return part;
}

TEST(ImagePreparerTest, AOneShowsByItsShapeBesideOtherDigits) {
    // The serif Song face invoices print their values in: a 1 beside each digit, spaced as printed.
    for (const int blur : {0, 2}) {
        SCOPED_TRACE(blur);
        for (int digit = 0; digit <= 9; ++digit) {
            const QImage part = datePart(QStringLiteral("AR PL UMing CN"), QStringLiteral("1 %1").arg(digit), blur);
            EXPECT_EQ(ImagePreparer::glyph_shapes(part, part.rect()), QLatin1String(digit == 1 ? "11" : "10")) << digit;
        }
    }
    // A sans face's 1 carries a flag as wide as other digits: no digit of it is taken for a 1.
    for (int digit = 0; digit <= 9; ++digit) {
        const QImage part = datePart(QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("1 %1").arg(digit), 2);
        const QString shapes = ImagePreparer::glyph_shapes(part, part.rect());
        ASSERT_EQ(shapes.size(), 2) << digit;
        if (digit != 1) EXPECT_EQ(shapes.at(1), u'0') << digit;
    }
    Strip strip;
    strip.ink(100, 15, 8, 30);   // a 1
    strip.ink(130, 15, 20, 30);  // another digit
    strip.ink(170, 15, 16, 30);  // between: no telling
    strip.ink(200, 15, 44, 30);  // two digits run together
    strip.ink(262, 40, 3, 3);    // a speck
    EXPECT_EQ(ImagePreparer::glyph_shapes(strip.image, QRect(90, 0, 200, 60)), QLatin1String("10??"));
    EXPECT_EQ(ImagePreparer::glyph_shapes(strip.image, QRect(90, 0, 70, 60)), QLatin1String("10"));
    // A part without ink has no glyphs.
    EXPECT_EQ(ImagePreparer::glyph_shapes(strip.image, QRect(500, 0, 100, 60)), QString());
}

TEST(ImagePreparerTest, DotMatrixGlyphsComeOutWholeInBlackAndWhite) {
    // A glyph of separate grey dots, on paper that darkens along the line below the level
    // of the dots' own paper at the left.
    Strip strip;
    for (int x = 100; x < 1100; x += 200)
        for (int y = 15; y < 45; y += 6)
            for (int dx = 0; dx < 20; dx += 6) strip.ink(x + dx, y, 3, 3);
    const QImage out = ImagePreparer::binarised(strip.image);
    ASSERT_EQ(out.size(), strip.image.size());
    const auto at = [&out](int x, int y) { return int(out.constScanLine(y)[x]); };
    for (const int x : {101, 501, 1101 - 200}) EXPECT_EQ(at(x, 16), 0) << x;  // dots, light to dark paper
    for (const int x : {50, 600, 1190}) EXPECT_EQ(at(x, 30), 255) << x;       // paper everywhere
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) ASSERT_TRUE(at(x, y) == 0 || at(x, y) == 255);

    QImage flat(400, 40, QImage::Format_Grayscale8);
    flat.fill(180);
    EXPECT_EQ(ImagePreparer::binarised(flat).constBits(), flat.constBits());  // nothing to cut
}

TEST(ImagePreparerTest, ALinesOwnRowsLeaveOutTheLinesAboveAndBelow) {
    // Glyphs 30 high at rows 15 to 45 of the 60-row strip; the dark edge of the page down
    // its right end, as where a line is read to the image's edge.
    struct Case {
        const char* name;
        std::vector<QRect> other_ink;  // besides the line and the edge
        int top_at_least;
        int top_at_most;
        int bottom_at_least;
    };
    const Case cases[] = {
        {"the feet of the line above, cut by the top edge", {QRect(100, 0, 400, 7)}, 8, 15, 59},
        {"the heads of the line below, cut by the bottom edge", {QRect(100, 53, 400, 7)}, 0, 0, 45},
        {"an underline apart from the line but inside the strip stays", {QRect(40, 50, 900, 2)}, 0, 0, 59},
        {"nothing else: the whole strip", {}, 0, 0, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Strip strip;
        strip.text(40, 900);
        strip.ink(1180, 0, 20, 60);
        for (const QRect& r : c.other_ink) strip.ink(r.x(), r.y(), r.width(), r.height());
        const QRect own = ImagePreparer::own_line(strip.image);
        EXPECT_EQ(own.left(), 0);
        EXPECT_EQ(own.width(), 1200);
        EXPECT_GE(own.top(), c.top_at_least);
        EXPECT_LE(own.top(), c.top_at_most);
        EXPECT_GE(own.bottom(), c.bottom_at_least);
        EXPECT_LT(own.bottom(), c.bottom_at_least == 59 ? 60 : 53);
    }

    // Dot-matrix rows three pixels apart are one line, not several.
    Strip dots;
    for (int x = 100; x < 1100; x += 200)
        for (int y = 1; y < 59; y += 6) dots.ink(x, y, 20, 3);
    EXPECT_EQ(ImagePreparer::own_line(dots.image), dots.image.rect());
}

// A form on paper of grey level 235: a frame, a rule, and lines of "characters" 16 high,
// 3 apart within a line, lines 24 apart.
QImage form() {
    QImage form(1600, 1000, QImage::Format_Grayscale8);
    form.fill(235);
    QPainter painter(&form);
    painter.setPen(QPen(QColor(40, 40, 40), 4));
    painter.drawRect(30, 30, 1540, 940);
    painter.drawLine(30, 500, 1570, 500);
    for (int y = 70; y + 16 < 960; y += 40)
        for (int x = 60 + (y % 3) * 90; x + 14 < 1500 - (y % 7) * 60; x += 17)
            painter.fillRect(x, y, 14, 16, QColor(30, 30, 30));
    return form;
}

TEST(ImagePreparerTest, TheWayTextLinesRunIsSeenFromHowCharactersJoin) {
    const QImage form = ::form();
    QImage blank(1600, 1000, QImage::Format_Grayscale8);
    blank.fill(235);
    struct Case {
        const char* name;
        QImage image;
        ImagePreparer::TextLines lines;
    };
    const Case cases[] = {
        {"upright", form, ImagePreparer::TextLines::ACROSS},
        {"upside down", form.transformed(QTransform().rotate(180)), ImagePreparer::TextLines::ACROSS},
        {"a quarter turn", form.transformed(QTransform().rotate(90)), ImagePreparer::TextLines::DOWN},
        {"three quarters", form.transformed(QTransform().rotate(270)), ImagePreparer::TextLines::DOWN},
        {"no text", blank, ImagePreparer::TextLines::UNCLEAR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ImagePreparer::text_lines(c.image), c.lines);
    }
}

namespace {

// One level over a rectangle of a grey image.
void fill(QImage& grey, const QRect& r, int level) {
    for (int y = r.top(); y <= r.bottom(); ++y) std::fill_n(grey.scanLine(y) + r.left(), r.width(), uchar(level));
}

}  // namespace

TEST(ImagePreparerTest, TableLeftAlongAPagesEdgesBecomesPaper) {
    // A straightened page whose outline missed the paper by a few pixels: a wedge of dark
    // table along the top and a strip along the right; faint print and the form's frame
    // (3.5 % in from the left) inside.
    QImage page(1000, 600, QImage::Format_Grayscale8);
    page.fill(240);
    fill(page, QRect(100, 100, 300, 20), 150);
    fill(page, QRect(35, 50, 4, 500), 100);
    const QImage clean = page;
    for (int x = 0; x < 1000; ++x) fill(page, QRect(x, 0, 1, 12 - 12 * x / 1000), 40);
    fill(page, QRect(992, 0, 8, 600), 60);

    const QImage out = ImagePreparer::without_table_edges(page);
    const auto at = [&out](int x, int y) { return int(out.constScanLine(y)[x]); };
    for (int x = 0; x < 1000; ++x) ASSERT_EQ(at(x, 0), 240) << x;
    for (int y = 0; y < 600; ++y) ASSERT_EQ(at(999, y), 240) << y;
    EXPECT_EQ(at(5, 11), 240);     // the wedge's deep end
    EXPECT_EQ(at(992, 300), 240);  // the strip's inner edge
    EXPECT_EQ(at(200, 110), 150);  // the print
    EXPECT_EQ(at(36, 300), 100);   // the frame
    EXPECT_EQ(ImagePreparer::without_table_edges(clean).constBits(), clean.constBits());
    EXPECT_EQ(ImagePreparer::without_table(clean).constBits(), clean.constBits());

    // Why it matters: inked from the sliver, faint print stays grey; from the paper's own
    // darkest ink, it turns black.
    EXPECT_GT(int(ImagePreparer::inked(page).constScanLine(110)[200]), 60);
    EXPECT_EQ(int(ImagePreparer::inked(out).constScanLine(110)[200]), 0);
}

TEST(ImagePreparerTest, ATableFarWiderThanAnEdgesBandAroundAPageTheFrameCutsOffBecomesPaper) {
    // A close-up: the page (240) runs off the frame's left and bottom edges; a wooden table,
    // its grain from 50 to 130, fills the top quarter and the right fifth. On the page: a line
    // of glyphs whose first one the frame cuts, and print ending 20 pixels short of the table.
    QImage photo(1200, 800, QImage::Format_Grayscale8);
    photo.fill(240);
    for (int y = 0; y < 800; ++y)
        for (int x = 0; x < 1200; ++x)
            if (y < 200 || x >= 960) photo.scanLine(y)[x] = uchar(50 + 80 * ((y / 15 + x / 90) % 2));
    for (int x = 0; x < 300; x += 30) fill(photo, QRect(x, 600, 20, 20), 90);
    fill(photo, QRect(700, 400, 240, 20), 90);

    const QImage out = ImagePreparer::without_table(photo);
    const auto at = [&out](int x, int y) { return int(out.constScanLine(y)[x]); };
    for (const QPoint& table : {QPoint(600, 100), QPoint(600, 199), QPoint(1100, 500), QPoint(960, 700)})
        EXPECT_EQ(at(table.x(), table.y()), 240) << table.x() << "," << table.y();
    EXPECT_EQ(at(10, 610), 240);  // the glyph the frame cuts
    EXPECT_EQ(at(40, 610), 90);   // the rest of its line
    EXPECT_EQ(at(939, 410), 90);  // the print beside the table
    EXPECT_EQ(at(700, 400), 90);

    // The edges' band alone leaves the table beyond it as it was.
    const QImage band = ImagePreparer::without_table_edges(photo);
    EXPECT_EQ(int(band.constScanLine(100)[600]), int(photo.constScanLine(100)[600]));
    EXPECT_EQ(int(band.constScanLine(2)[600]), 240);
}

TEST(ImagePreparerTest, FaintPrintIsBroughtToFullWeight) {
    // Paper at 230 with dark values (90) and light brown labels (175) on it.
    QImage page(600, 300, QImage::Format_Grayscale8);
    page.fill(230);
    fill(page, QRect(50, 50, 200, 20), 90);
    fill(page, QRect(50, 150, 200, 20), 175);
    const QImage out = ImagePreparer::inked(page);
    const auto at = [&out](int x, int y) { return int(out.constScanLine(y)[x]); };
    EXPECT_EQ(at(100, 60), 0);     // the values: black
    EXPECT_EQ(at(400, 250), 255);  // the paper: white
    // The labels: about twice as far from the paper as they were, never as dark as values.
    EXPECT_LT(at(100, 160), 255 - 2 * (230 - 175));
    EXPECT_GT(at(100, 160), 0);

    QImage flat(300, 100, QImage::Format_Grayscale8);
    flat.fill(200);
    EXPECT_EQ(ImagePreparer::inked(flat).constBits(), flat.constBits());  // no ink to weigh
}

TEST(ImagePreparerTest, ALineStripsPaperGrainIsClearedToWhite) {
    // Grainy paper (200 to 230) with glyphs at 70 and their soft edges at 150 on it.
    QImage strip(400, 60, QImage::Format_Grayscale8);
    QRandomGenerator grain(3);
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x) strip.scanLine(y)[x] = uchar(200 + grain.bounded(31));
    for (int x = 20; x < 380; x += 40) {
        fill(strip, QRect(x, 15, 20, 30), 70);
        fill(strip, QRect(x + 20, 15, 3, 30), 150);
    }
    const QImage out = ImagePreparer::paper_cleared(strip);
    const auto at = [&out](int x, int y) { return int(out.constScanLine(y)[x]); };
    // Above the glyphs: paper, its grain as wide as the step from it to the soft edges, now
    // mostly white and the rest nearer white than the brightest grain was.
    int white = 0;
    for (int x = 0; x < strip.width(); ++x) {
        SCOPED_TRACE(x);
        EXPECT_GT(at(x, 5), 230);
        white += at(x, 5) == 255;
    }
    EXPECT_GT(white, strip.width() / 2);
    EXPECT_EQ(at(30, 30), 0);  // a glyph: black
    EXPECT_GT(at(41, 30), 0);  // its edge: grey still, so strokes keep their shape
    EXPECT_LT(at(41, 30), 255);

    QImage flat(300, 40, QImage::Format_Grayscale8);
    flat.fill(200);
    fill(flat, QRect(10, 10, 50, 20), 190);
    EXPECT_EQ(ImagePreparer::paper_cleared(flat).constBits(), flat.constBits());  // no ink to clear around
}

namespace {

// Lines of dark "characters" on paper, the way a form's text looks from afar.
QImage printedLines() {
    QImage sheet(1200, 800, QImage::Format_Grayscale8);
    sheet.fill(230);
    QPainter painter(&sheet);
    for (int y = 60; y + 30 < 760; y += 60)
        for (int x = 60; x + 24 < 1140; x += 34) painter.fillRect(x, y, 24, 30, QColor(40, 40, 40));
    return sheet;
}

// A Gaussian blur of width `sigma` (a camera focused short of the page).
QImage blurred(const QImage& grey, double sigma) {
    if (sigma <= 0) return grey;
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> kernel(size_t(2 * r + 1));
    double sum = 0;
    for (int i = -r; i <= r; ++i) sum += kernel[size_t(i + r)] = std::exp(-i * i / (2 * sigma * sigma));
    for (double& k : kernel) k /= sum;
    const int w = grey.width(), h = grey.height();
    std::vector<double> across(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -r; i <= r; ++i)
                v += kernel[size_t(i + r)] * grey.constScanLine(y)[std::clamp(x + i, 0, w - 1)];
            across[size_t(y) * size_t(w) + size_t(x)] = v;
        }
    QImage out(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double v = 0;
            for (int i = -r; i <= r; ++i)
                v += kernel[size_t(i + r)] * across[size_t(std::clamp(y + i, 0, h - 1)) * size_t(w) + size_t(x)];
            out.scanLine(y)[x] = uchar(std::lround(v));
        }
    return out;
}

}  // namespace

TEST(ImagePreparerTest, BlurIsMeasuredInPixelsAndSharpenedAway) {
    const QImage sharp = printedLines();
    struct Case {
        double sigma;
        double low, high;  // the measured spread
    };
    const Case cases[] = {{0, 0.3, 1.3}, {2, 1.4, 3.0}, {4, 3.0, 5.5}};
    double last = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigma);
        const double spread = ImagePreparer::edge_spread(blurred(sharp, c.sigma));
        EXPECT_GT(spread, c.low);
        EXPECT_LT(spread, c.high);
        EXPECT_GT(spread, last);
        last = spread;
    }
    QImage flat(400, 300, QImage::Format_Grayscale8);
    flat.fill(200);
    EXPECT_EQ(ImagePreparer::edge_spread(flat), 0);  // nothing printed, nothing to measure

    // Sharpened by its own spread, a soft page's edges are steep again; paper stays paper
    // and ink stays ink.
    const QImage soft = blurred(sharp, 4);
    const double spread = ImagePreparer::edge_spread(soft);
    const QImage crisp = ImagePreparer::sharpened(soft, spread, 1.5);
    ASSERT_EQ(crisp.size(), soft.size());
    EXPECT_LT(ImagePreparer::edge_spread(crisp), spread * 0.75);
    EXPECT_NEAR(crisp.constScanLine(775)[600], 230, 3);  // paper far from any character
    EXPECT_LT(crisp.constScanLine(75)[72], 60);          // the middle of a character
    EXPECT_EQ(ImagePreparer::sharpened(flat, 3, 1.5).constScanLine(150)[200], 200);
}

TEST(ImagePreparerTest, SmallImagesAreEnlargedWithTheirResolution) {
    struct {
        QSize in;
        QSize out;
    } cases[] = {
        {{900, 500}, {2700, 1500}},    // at most three times
        {{2000, 1000}, {3200, 1600}},  // to the size read best
        {{500, 2000}, {800, 3200}},    // the long side counts
        {{2835, 1654}, {2835, 1654}},  // a 300 dpi scan stays
    };
    for (const auto& c : cases) {
        QImage image(c.in, QImage::Format_Grayscale8);
        image.setDotsPerMeterX(2835);
        image.setDotsPerMeterY(2835);
        const QImage scaled = ImagePreparer::upscaled(image);
        EXPECT_EQ(scaled.size(), c.out);
        EXPECT_NEAR(scaled.dotsPerMeterX(), 2835.0 * c.out.width() / c.in.width(), 2);
    }
}

namespace {

// The form as a flatbed scans it laid `degrees` askew, the canvas as large as the turned
// page and the lid as light as the paper; or as a small photo shows it, whose page is not
// looked for, on a dark table reaching well beyond it.
QImage scannedAskew(double degrees, int lid = 235) {
    const QImage form = ::form();
    const QTransform turn = QTransform().rotate(degrees);
    const int table = lid < 128 ? 300 : 0;
    const QRect bounds = turn.mapRect(QRectF(form.rect())).toAlignedRect().adjusted(-table, -table, table, table);
    QImage scan(bounds.size(), QImage::Format_Grayscale8);
    scan.fill(lid);
    QPainter painter(&scan);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.translate(-bounds.topLeft());
    painter.setTransform(turn, true);
    painter.drawImage(0, 0, form);
    return scan;
}

}  // namespace

TEST(ImagePreparerTest, APageScannedAskewIsTurnedUntilItsLinesLieLevel) {
    struct Case {
        double laid;  // clockwise as seen
        double skew;  // off the nearest axis
        int lid = 235;
    };
    const Case cases[] = {
        {0, 0},
        {0.2, 0.2},
        {1.5, 1.5},
        {3, 3},
        {-7.5, -7.5},
        {12, 12},
        {-25, -25},
        {40, 40},
        // On its side and askew: the orientation model turns the quarter.
        {94, 4},
        {-101, -11},
        {177, -3},
        // On a dark table, whose inside is no stroke and whose outline lies along the frame.
        {8, 8, 60},
        {-5, -5, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.laid);
        const QImage scan = scannedAskew(c.laid, c.lid);
        EXPECT_NEAR(ImagePreparer::skew_degrees(scan), c.skew, 0.15);
        const QImage level = ImagePreparer::deskewed(scan);
        if (std::abs(c.skew) < ImagePreparer::MIN_SKEW_DEGREES) {
            EXPECT_EQ(level.constBits(), scan.constBits());  // Tesseract follows lines so little off level
            continue;
        }
        EXPECT_LT(std::abs(ImagePreparer::skew_degrees(level)), ImagePreparer::MIN_SKEW_DEGREES);
        // The whole page is kept, and the corners turning uncovers are paper, not black
        // wedges that would read as ink.
        EXPECT_GE(level.width(), scan.width() * std::cos(qDegreesToRadians(c.skew)) - 2);
        EXPECT_GE(level.height(), scan.height() * std::cos(qDegreesToRadians(c.skew)) - 2);
        if (c.lid == 235)
            for (const QPoint corner : {QPoint(0, 0), QPoint(level.width() - 1, level.height() - 1)})
                EXPECT_NEAR(level.pixelColor(corner).value(), 235, 3);
    }
    // Nothing printed, or too little to measure: nothing to turn.
    QImage blank(800, 600, QImage::Format_Grayscale8);
    blank.fill(235);
    EXPECT_EQ(ImagePreparer::skew_degrees(blank), 0);
    EXPECT_EQ(ImagePreparer::skew_degrees(QImage()), 0);
    EXPECT_EQ(ImagePreparer::skew_degrees(scannedAskew(5).scaled(12, 8)), 0);
}

namespace {

// The form's frame rule (drawn 4 wide around 30..1570 × 30..970) as `onto` maps it.
QPolygonF frameOf(const QTransform& onto) { return onto.map(QPolygonF{{30, 30}, {1570, 30}, {1570, 970}, {30, 970}}); }

// The form photographed close on paper-coloured ground under `onto`, into a frame of 2000 × 1500.
QImage closeUp(const QTransform& onto, int ground = 235) {
    QImage photo(2000, 1500, QImage::Format_Grayscale8);
    photo.fill(ground);
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(onto);
    painter.drawImage(0, 0, form());
    return photo;
}

QTransform slant(const QPolygonF& corners) {
    QTransform onto;
    EXPECT_TRUE(QTransform::quadToQuad(QPolygonF{{0, 0}, {1600, 0}, {1600, 1000}, {0, 1000}}, corners, onto));
    return onto;
}

}  // namespace

TEST(ImagePreparerTest, APhotoTakenAtASlantIsSquaredByTheFormsFrame) {
    struct Case {
        const char* name;
        QPolygonF corners;  // where the form's corners fall
    };
    const Case cases[] = {
        {"the far edge narrower", {{250, 200}, {1750, 230}, {1950, 1350}, {50, 1320}}},
        {"one side nearer, the page running off the frame", {{-20, 60}, {1850, 240}, {1870, 1260}, {-40, 1440}}},
        {"turned and narrowed", {{300, 120}, {1820, 300}, {1700, 1400}, {40, 1200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QTransform onto = slant(c.corners);
        const QImage photo = closeUp(onto);
        const std::optional<QPolygonF> frame = ImagePreparer::find_frame(photo);
        if (!frame) {
            ADD_FAILURE() << "no frame found";
            continue;
        }
        // Within a pixel or two of the copy searched (2 image pixels each).
        const QPolygonF truth = frameOf(onto);
        for (int i = 0; i < 4; ++i) EXPECT_LT(distance((*frame)[i], truth[i]), 6.0) << i;

        ImagePreparer::Steps steps;
        const QImage prepared = ImagePreparer::prepare(photo.convertToFormat(QImage::Format_RGB32), &steps);
        EXPECT_TRUE(steps.page_squared);
        EXPECT_FALSE(steps.page_deskewed);
        // Squared, the frame is an upright rectangle of the form's shape, its rules level.
        const std::optional<QPolygonF> squared = ImagePreparer::find_frame(prepared);
        ASSERT_TRUE(squared.has_value());
        const QPolygonF& f = *squared;
        for (const auto& [from, to] : {std::pair{0, 1}, std::pair{3, 2}})
            EXPECT_NEAR(f[from].y(), f[to].y(), prepared.height() * 0.006) << from;
        for (const auto& [from, to] : {std::pair{0, 3}, std::pair{1, 2}})
            EXPECT_NEAR(f[from].x(), f[to].x(), prepared.width() * 0.006) << from;
        // Its shape from its sides' lengths, which a slant changes a little.
        EXPECT_NEAR((f[1].x() - f[0].x()) / (f[3].y() - f[0].y()), 1540.0 / 940.0, 0.2);
        // What lay beyond the photo is paper, not a smear of its edge.
        EXPECT_NEAR(prepared.pixelColor(0, prepared.height() / 2).value(), 235, 3);
    }
}

TEST(ImagePreparerTest, ALevelOrMerelyTurnedFormIsNotSquared) {
    // Taken square on, or laid askew on a scanner: the frame's sides run parallel, and a page
    // turned level by its lines reads as before.
    const QImage level = closeUp(slant({{200, 250}, {1800, 250}, {1800, 1250}, {200, 1250}}));
    ASSERT_TRUE(ImagePreparer::find_frame(level).has_value());
    ImagePreparer::Steps steps;
    ImagePreparer::prepare(level.convertToFormat(QImage::Format_RGB32), &steps);
    EXPECT_FALSE(steps.page_squared);
    EXPECT_FALSE(steps.page_deskewed);
    ImagePreparer::prepare(scannedAskew(7).convertToFormat(QImage::Format_RGB32), &steps);
    EXPECT_FALSE(steps.page_squared);
    EXPECT_TRUE(steps.page_deskewed);

    // No frame: a blank page, lines of text without rules around them, a table's stripes.
    QImage blank(1600, 1200, QImage::Format_Grayscale8);
    blank.fill(235);
    QImage text = blank;
    {
        QPainter painter(&text);
        for (int y = 100; y < 1100; y += 40)
            for (int x = 100; x < 1500; x += 17) painter.fillRect(x, y, 14, 16, QColor(30, 30, 30));
    }
    QImage stripes = blank;
    {
        QPainter painter(&stripes);
        painter.fillRect(stripes.rect(), QColor(90, 60, 40));
        for (int y = 0; y < 1200; y += 30) painter.fillRect(0, y, 1600, 3, QColor(50, 30, 20));
    }
    QImage sliver(6000, 40, QImage::Format_Grayscale8);
    sliver.fill(235);
    for (const auto& [name, image] : {std::pair{"blank", blank}, std::pair{"text", text}, std::pair{"stripes", stripes},
                                      std::pair{"a sliver", sliver}, std::pair{"nothing", QImage()}})
        EXPECT_FALSE(ImagePreparer::find_frame(image).has_value()) << name;
}

}  // namespace

namespace {

// A page of `paper` with black digits, a brown label and a blue-grey label, and a red seal's
// ring stamped over the digits as ink stamps: multiplied with the print under it.
QImage sealedPage(QColor paper) {
    QImage page(1200, 800, QImage::Format_RGB32);
    page.fill(paper);
    QPainter painter(&page);
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    for (int x = 300; x < 900; x += 60) painter.fillRect(x, 380, 30, 60, QColor(20, 20, 20));  // digits
    painter.fillRect(100, 100, 300, 40, QColor(150, 85, 50));                                  // brown label
    painter.fillRect(700, 100, 300, 40, QColor(78, 98, 122));                                  // blue-grey label
    painter.setPen(QPen(QColor(205, 28, 38), 14));
    painter.drawEllipse(QPointF(600, 410), 250, 180);
    // A stroke where the seal's ink ran thin.
    painter.setPen(QPen(QColor(205, 28, 38, 50), 14));
    painter.drawEllipse(QPointF(200, 650), 80, 50);
    return page;
}

}  // namespace

TEST(ImagePreparerTest, ASealsRedInkFadesAndThePrintUnderItStays) {
    // White paper, and a cream page under warm light, where a seal's faint strokes lean to
    // the paper's orange.
    for (const QColor paper : {QColor(245, 245, 245), QColor(236, 224, 200)}) {
        SCOPED_TRACE(qPrintable(paper.name()));
        const QImage page = sealedPage(paper);
        const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
        const QImage out = ImagePreparer::red_ink_lightened(page, grey);
        const auto level = [](const QImage& image, int x, int y) { return int(image.constScanLine(y)[x]); };
        const int paper_level = level(grey, 50, 50);
        // The ring, where it crosses no digit: from dark grey to a light shade of the paper.
        for (const QPoint at : {QPoint(350, 410), QPoint(600, 230), QPoint(600, 590)}) {
            EXPECT_LT(level(grey, at.x(), at.y()), paper_level - 90) << at.x() << "," << at.y();
            EXPECT_GT(level(out, at.x(), at.y()), paper_level - 25) << at.x() << "," << at.y();
        }
        // A thin stroke too, though on cream paper its colour leans to the paper's orange.
        EXPECT_LT(level(grey, 120, 650), paper_level - 15);
        EXPECT_GT(level(out, 120, 650), paper_level - 6);
        // A digit under the ring stays black; the labels and the paper stay as they were.
        EXPECT_LT(level(out, 850, 410), 60);
        for (const QPoint at : {QPoint(250, 120), QPoint(850, 120), QPoint(50, 50), QPoint(315, 400)})
            EXPECT_EQ(level(out, at.x(), at.y()), level(grey, at.x(), at.y())) << at.x() << "," << at.y();
    }

    // Nothing to lighten: the image itself comes back.
    QImage plain(1200, 800, QImage::Format_RGB32);
    plain.fill(QColor(245, 245, 245));
    {
        QPainter painter(&plain);
        painter.fillRect(300, 380, 600, 60, QColor(20, 20, 20));
        painter.fillRect(100, 100, 300, 40, QColor(150, 85, 50));
    }
    QImage speck = plain;
    QPainter(&speck).fillRect(10, 10, 8, 8, QColor(205, 28, 38));  // a red mark, no stamp
    const QImage grey_page = sealedPage(QColor(245, 245, 245)).convertToFormat(QImage::Format_Grayscale8);
    for (const auto& [name, image] :
         {std::pair{"no red ink", plain}, std::pair{"a red speck", speck}, std::pair{"a grey image", grey_page}}) {
        const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
        EXPECT_EQ(ImagePreparer::red_ink_lightened(image, grey).constBits(), grey.constBits()) << name;
    }
}

TEST(ImagePreparerTest, APagePreparedWithRedInkLightenedLiesAsThePlainOne) {
    // Boxes read off the one image are looked at again on the other: found, straightened,
    // squared or turned level, both lie alike. Found on a table (the held-out photo of
    // photos/README.md), squared by its frame, and laid askew on a scanner.
    QImage slanted =
        closeUp(slant({{250, 200}, {1750, 230}, {1950, 1350}, {50, 1320}})).convertToFormat(QImage::Format_RGB32);
    QImage askew = scannedAskew(7).convertToFormat(QImage::Format_RGB32);
    for (QImage* image : {&slanted, &askew}) {
        QPainter painter(image);
        painter.setCompositionMode(QPainter::CompositionMode_Multiply);
        painter.setPen(QPen(QColor(205, 28, 38), 12));
        painter.drawEllipse(QPointF(image->width() * 0.6, image->height() * 0.6), 160, 120);
    }
    const std::pair<const char*, QImage> cases[] = {
        {"on a table",
         ImageDecoder::read(QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/photos/seal_over_small_total.jpg"))},
        {"squared", slanted},
        {"turned level", askew},
    };
    for (const auto& [name, image] : cases) {
        SCOPED_TRACE(name);
        ASSERT_FALSE(image.isNull());
        ImagePreparer::Steps plain_steps, red_steps;
        const QImage plain = ImagePreparer::prepare(image, &plain_steps);
        const QImage red = ImagePreparer::prepare(image, &red_steps, true);
        EXPECT_FALSE(plain_steps.red_lightened);
        EXPECT_TRUE(red_steps.red_lightened);
        EXPECT_EQ(red_steps.page_straightened, plain_steps.page_straightened);
        EXPECT_EQ(red_steps.page_squared, plain_steps.page_squared);
        EXPECT_EQ(red_steps.page_deskewed, plain_steps.page_deskewed);
        ASSERT_EQ(red.size(), plain.size());
        // Away from the seal (the upper third: seals sit low), pixel for pixel the same.
        qint64 alike = 0;
        const int third = plain.height() / 3;
        for (int y = 0; y < third; ++y)
            for (int x = 0; x < plain.width(); ++x)
                alike += std::abs(int(plain.constScanLine(y)[x]) - int(red.constScanLine(y)[x])) <= 2;
        EXPECT_GT(double(alike) / (double(plain.width()) * third), 0.99);
    }
    // A photo without a seal has no image with red ink lightened.
    ImagePreparer::Steps steps;
    EXPECT_TRUE(
        ImagePreparer::prepare(
            ImageDecoder::read(QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/photos/shadow_across.jpg")), &steps, true)
            .isNull());
    EXPECT_FALSE(steps.red_lightened);
}
