#pragma once

#include <QImage>
#include <QList>
#include <QPolygonF>
#include <QRect>

#include <optional>

namespace velumo {

// Turns a decoded photo, scan or screenshot into the grey image the OCR engine reads best:
// the invoice found and straightened when it lies on a table (when no table shows, squared by
// its printed frame if taken at a slant, or else turned level by its lines), an uneven
// background (shadow, folds, a screen's bands) evened out, and glyphs brought to the size the
// model reads best. Pure pixel work, no engine. A seal's red ink is lightened only in an image
// read again when the total is in doubt: in the image every reading reads, it cost real scans
// and screenshots fields (a red-printed frame and seals over the title change their layout).
class ImagePreparer {
public:
    // Screenshots and small photos carry glyphs too small for the model: below the first
    // long side they are enlarged to the second (measured on invoice photos and
    // screenshots). A 300 dpi scan is left as it is: enlarging it a little reads worse.
    static constexpr int MIN_LONG_SIDE = 2400;
    static constexpr int TARGET_LONG_SIDE = 3200;
    static constexpr double MAX_UPSCALE = 3.0;
    // Smaller images are screenshots and thumbnails: a page there is not cropped (read
    // enlarged as a whole it read better) and a grey viewer around it is no shadow.
    static constexpr int PHOTO_LONG_SIDE = 1600;

    // What each step did, for the benchmark and for tests.
    struct Steps {
        bool page_straightened = false;
        bool background_flattened = false;
        bool page_deskewed = false;
        bool page_squared = false;
        bool red_lightened = false;  // asked for, and the page held a stamp's red ink
        // Whether the image read differs from the photo as taken.
        bool changed() const { return page_straightened || background_flattened || page_deskewed || page_squared; }
    };

    // With `red_lightened`, red ink is lightened (see red_ink_lightened) in an image that is
    // otherwise the plain one, pixel for pixel where the page lies; a null image when the
    // page holds too little red ink to be a stamp.
    static QImage prepare(const QImage& decoded, Steps* steps = nullptr, bool red_lightened = false);

    // `grey` (the grey of `decoded`) with red ink seen through a red filter: each pixel of a
    // red hue takes the level of its red channel (a little lifted, since red ink holds back
    // some red too), in proportion to how red it is. A seal stamped over digits fades to a
    // light shade while the black print under it stays black; brown and blue print are left
    // as they are. `grey` itself for a grey image and one with too little red ink to be a
    // stamp (RED_MIN_SHARE of its pixels, of a chroma of RED_STAMP_CHROMA against the paper,
    // lightened by RED_MIN_LIFT levels).
    static QImage red_ink_lightened(const QImage& decoded, const QImage& grey);
    static constexpr double RED_MIN_SHARE = 0.0005;
    static constexpr int RED_STAMP_CHROMA = 60;
    static constexpr int RED_MIN_LIFT = 24;
    static constexpr int RED_MIN_CHROMA = 12;
    static constexpr int RED_CHROMA_FADE = 24;
    static constexpr int RED_REACH = 2;
    static constexpr double RED_LIFT = 1.15;
    static constexpr double RED_MAX_HUE = 0.25;
    static constexpr double RED_HUE_FADE = 0.1;
    static constexpr double RED_PAPER_SHARE = 0.1;

    // The corners of a bright page on a darker surface (top left, top right, bottom right,
    // bottom left, in image pixels), when the page is clearly smaller than the frame and
    // shaped like a quadrilateral; nothing for a scan or screenshot the page fills.
    static std::optional<QPolygonF> find_page(const QImage& image);
    // The page inside `corners` mapped onto an upright rectangle whose long side is
    // `long_side` pixels.
    static QImage straightened(const QImage& grey, const QPolygonF& corners, int long_side);
    // A straightened page's outline is found to a few pixels, so a sliver of the table can
    // stay along an edge. It is the darkest ink on the page: inking measured from it leaves
    // faint print grey, and the page still reads as nothing. Print never reaches a page's
    // edge, so what is dark from an edge inward (at most EDGE_SHARE of the side) is painted
    // paper, with a fringe of EDGE_FRINGE pixels.
    static QImage without_table_edges(const QImage& grey);
    static constexpr double EDGE_SHARE = 0.03;
    static constexpr int EDGE_FRINGE = 2;
    // As without_table_edges, and the whole table too: a page the frame cuts off (a close-up)
    // is never found and cut out, and the table around it can fill far more than that band.
    // The dark ground that reaches the frame's edge, followed on a grid of TABLE_GRID cells
    // along the long side, is painted paper, with one cell more around it for the page's
    // shaded edge.
    static QImage without_table(const QImage& grey);
    static constexpr int TABLE_GRID = 400;
    // Divides out the background's brightness where it varies across the page (a shadow,
    // a fold, a screen's bands); an evenly lit page and light text on dark ground are
    // returned as they are. Only photos are flattened.
    static QImage flattened(const QImage& grey);
    // Faint, blurred print brought to full weight: the levels from the darkest ink to 30 % of
    // the way to the paper become black and the paper white, stretched linearly between. A
    // photo's light brown labels, blurred, read as nothing otherwise; an image without
    // contrast is returned as it is.
    static QImage inked(const QImage& grey);
    // How far a page's edges are spread by blur: the width in pixels of the Gaussian that
    // would blur sharp print so; 0 for an image without contrast.
    static double edge_spread(const QImage& grey);
    // A blurred page (a camera focused short of it, a small photo enlarged) sharpened by as
    // much as its edges are spread; a page sharp enough is returned as it is. Soft print
    // reads as misread labels and lost digits, sharpened it reads whole.
    static QImage deblurred(const QImage& grey);
    // `grey` sharpened as `measured` (the same page, some ink toned otherwise) would be.
    static QImage deblurred(const QImage& grey, const QImage& measured);
    // Beyond this edge spread (pixels) a page is blurred; sharp print measures about 1.
    static constexpr double BLURRED_SPREAD = 2.5;
    // Unsharp masking: the image plus `amount` times its difference from a blur of `radius`.
    static QImage sharpened(const QImage& grey, double radius, double amount);
    // Small images enlarged to the size the model reads best; large ones unchanged.
    static QImage upscaled(const QImage& image);
    // How far a page's lines lie turned off the nearest axis, in degrees clockwise as seen
    // (a page laid askew on a scanner, a photo the page fills taken at a slant): a Chinese
    // model reads a line that climbs a few degrees as pieces of two. 0 for an image without ink.
    static double skew_degrees(const QImage& grey);
    // `grey` turned so that its lines lie along the axes, as large as it needs to be to hold
    // the whole turned image, the corners it uncovers paper; as it is below MIN_SKEW_DEGREES.
    static QImage deskewed(const QImage& grey);
    // Tesseract follows lines a degree or two off level itself, and a page turned by so little
    // reads worse for the resampling (held-out scans and close-up photos turned by 0.3° to 2°
    // read 1 field right that was wrong and 5 wrong that were right; by 2° to 3°, 5 and 5; by
    // 3° or more, 207 and 3).
    static constexpr double MIN_SKEW_DEGREES = 2.0;
    // The corners of the invoice's printed frame (the rules around its table: top left, top
    // right, bottom right, bottom left, in image pixels), from its outermost long rules each
    // way; nothing when the image shows no such frame.
    static std::optional<QPolygonF> find_frame(const QImage& grey);
    // `grey` mapped so that `frame` becomes an upright rectangle of its sides' lengths, with as
    // much of the image around it as maps near it; what lies beyond the image is paper.
    static QImage squared(const QImage& grey, const QPolygonF& frame);

    // The pieces of one text line (a grey strip) that are read apart: the line is cut at
    // the table's vertical rules and at gaps more than twice as wide as the strip is high,
    // the way a person sees a label, its value and the next cell as separate things. Each
    // piece spans the strip's height; the whole strip when nothing divides it.
    static QList<QRect> line_pieces(const QImage& strip);
    // Ink black, paper white, cut halfway between the darkest and brightest levels once the
    // light is evened out along the strip; a strip without contrast is returned as it is.
    // Dot-matrix digits come out whole, where the engine's own threshold breaks them into dots.
    static QImage binarised(const QImage& strip);
    // A line strip with its paper's grain cleared: the brightest 45 % of it white, the darkest
    // ink black, stretched linearly between. The engine reads a line on grainy paper as other
    // characters ("2020 年汀2开骨本六昌" for "2020 年 12 月 11 日"), and whole so. Clearing
    // more (60 %) thins a Song face's strokes: its 5s read as 3s.
    static QImage paper_cleared(const QImage& strip);
    // The parts of a line printed apart (a date's year, 年, month, 月, day, 日), left to right:
    // glyphs (runs of inked columns, specks left out) gathered while the gap between them
    // stays under half the line's height. Each part spans the strip's height.
    static QList<QRect> spaced_parts(const QImage& strip);
    // The shapes of the glyphs (runs of ink columns, specks left out) within `part` of a line
    // strip, left to right: '1' for one as narrow as a 1, '0' for one as wide as any other
    // digit, '?' for one between or for glyphs run together. A 1 standing alone is what OCR
    // loses most ("月 11 日" read "月1日" in every look), and its shape tells it.
    static QString glyph_shapes(const QImage& strip, const QRect& part);
    static constexpr double NARROW_GLYPH = 0.5;
    static constexpr double WIDE_GLYPH = 0.55;

    // The rows of a strip cut around one text line that hold that line alone: parts of the
    // lines above and below, cut by the strip's edges and apart from it by paper, are left
    // out. The whole strip when nothing is to be left out.
    static QRect own_line(const QImage& strip);

    // Which way the text lines of a grey page run: across the image (upright or upside
    // down) or down it (turned a quarter). Characters of a line stand closer together than
    // the lines do, so closing small gaps along the lines joins far more ink than across them.
    enum class TextLines { ACROSS, DOWN, UNCLEAR };
    static TextLines text_lines(const QImage& grey);
};

}  // namespace velumo
