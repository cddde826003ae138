#include "ImagePreparer.h"

#include <QSizeF>
#include <QTransform>
#include <QtMath>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace velumo {

namespace {

// The page is looked for on a copy at least this large: enough for its edges, cheap on
// 12 megapixels.
constexpr int SEARCH_LONG_SIDE = 480;
// The outer ring of the frame shows the table the page lies on.
constexpr double RING_SHARE = 0.03;
// A ring this uneven is no table but a screen, a collage or a page filling the frame.
constexpr double MAX_RING_SPREAD = 38.0;
// How far (RGB distance) a pixel must be from the table to count as page.
constexpr double MIN_PAGE_DISTANCE = 45.0;
// A page covering less is too small to read, one covering more needs no cropping.
constexpr double MIN_PAGE_SHARE = 0.12;
constexpr double MAX_PAGE_SHARE = 0.9;
// Share of the corners' quadrilateral the page must fill to be taken as one.
constexpr double MIN_QUAD_FILL = 0.85;
// Just inside each side (SIDE_DEPTH_FROM to SIDE_DEPTH_TO pixels of the searched copy, at
// SIDE_SAMPLES points along it) at least this share is page.
constexpr double MIN_SIDE_FILL = 0.8;
constexpr int SIDE_SAMPLES = 50;
constexpr int SIDE_DEPTH_FROM = 2;
constexpr int SIDE_DEPTH_TO = 4;
// A page seen against the table as lit where it lies replaces the one seen against the
// table's mean when it is larger by this share.
constexpr double CLEARLY_MORE_PAGE = 0.05;
// The straightened page keeps a little of the table, so edge glyphs are never cut.
constexpr double PAGE_MARGIN = 0.012;
// A straightened page is read this large (about 340 dpi for an invoice 240 mm wide).
constexpr double INVOICE_WIDTH_M = 0.240;

// Background blocks for flattening: larger than a glyph, smaller than a shadow's edge.
constexpr int FLATTEN_BLOCKS = 48;
// Below this spread (grey levels, 5th to 95th percentile of the background) the light
// is even and the page is left as it is.
constexpr int MIN_BACKGROUND_SPREAD = 28;
// A block of paper is mostly paper: its median is near its brightest. Nearly all blocks of
// a page are so, a QR code or a black bar aside.
constexpr int PAPER_MEDIAN_GAP = 40;
constexpr double MIN_PAPER_SHARE = 0.85;

// A line's ink and paper: the darkest and brightest levels, these shares of specks aside.
constexpr double INK_SHARE = 0.005;
constexpr double PAPER_SHARE = 0.01;
// A page's paper: the level this share of its pixels reaches from white (a page is mostly paper).
constexpr double PAGE_PAPER_SHARE = 0.3;
// Inked: levels this far (in percent) from the darkest ink towards the paper become black.
constexpr int INKED_BLACK_PERCENT = 30;
// Below this difference a strip holds no readable ink.
constexpr int MIN_LINE_CONTRAST = 48;
// The share of a line strip whose paper grain is cleared to white (measured on held-out
// Song-face photos: 0.35 and 0.6 each read fewer fields right).
constexpr double LINE_PAPER_SHARE = 0.45;
// A row inked over this share of the strip's width is a table rule, not text; a column
// is one when inked over this share of the strip's height, which a glyph never spans (the
// strip reaches a little above and below the line).
constexpr double RULE_SHARE = 0.6;
constexpr double VERTICAL_RULE_SHARE = 0.9;
// A gap wider than this many strip heights parts two pieces of a line: wider than the
// space between a label and its value or between the parts of a date.
constexpr int WIDE_GAP = 2;

// Edges as steep as this share of a page's pixels (most of it is paper) show how far blur spread them.
constexpr double STEEP_SHARE = 0.003;
// Unsharp masking adds this many times the difference from the blur back.
constexpr double SHARPENING = 1.5;

// Text lines are told apart on a copy this large: a character a dozen pixels high.
constexpr int LINES_LONG_SIDE = 1000;
// A page's skew is measured on a copy this large, in steps this fine (degrees), each
// coarse step looked at again in fine ones; the border's share of each side is left out
// (a scanner's lid edge lies along the image, not the page).
constexpr int SKEW_LONG_SIDE = 800;
constexpr double SKEW_COARSE_STEP = 1.0;
constexpr double SKEW_FINE_STEP = 0.05;
constexpr double SKEW_BORDER_SHARE = 0.01;
// Ink within this many pixels of paper (on that copy) is a stroke's or an edge's.
constexpr int SKEW_REACH = 3;
// The printed frame is looked for on a copy of this long side. A rule is a pixel darker than
// the paper around it (a box of FRAME_BOX_RADIUS pixels each way) by FRAME_RULE_CONTRAST
// levels, on paper: where the box is at least FRAME_PAPER_SHARE as bright as the page's
// paper (a table's wood grain is no rule).
constexpr int FRAME_LONG_SIDE = 800;
constexpr int FRAME_BOX_RADIUS = 8;
constexpr int FRAME_RULE_CONTRAST = 20;
constexpr double FRAME_PAPER_SHARE = 0.75;
// Rules run within this many degrees of the axes, and are tried at steps of FRAME_STEP.
constexpr double FRAME_MAX_DEGREES = 30.0;
constexpr double FRAME_STEP = 0.25;
// A rule of the frame runs over at least this share of the copy's width (a side rule, of
// its height), and the frame covers at least FRAME_MIN_AREA of it.
constexpr double FRAME_MIN_SPAN = 0.35;
constexpr double FRAME_MIN_AREA = 0.2;
// Two rules closer than this (degrees, pixels) are one.
constexpr double FRAME_SAME_DEGREES = 3.0;
constexpr double FRAME_SAME_PIXELS = 6.0;
// The squared image keeps at most this share of the frame's size around it on each side
// (the header above it, the seller below).
constexpr double FRAME_MARGIN_SHARE = 0.45;
constexpr double FRAME_MIN_PERSPECTIVE = 1.0;
// Darker than this share of the paper's level is table.
constexpr double FRAME_TABLE_SHARE = 0.6;
// A gap this share of the long side or narrower is one between characters of a line, a
// wider one between lines (about a third of a character's height at invoice sizes).
constexpr int CHARACTER_GAP_DIVISOR = 250;
// An ink run this share of the side or longer is a rule, not text: rules join everything.
constexpr int RULE_DIVISOR = 12;
// Closing gaps one way must leave at most this share of the pieces the other way leaves.
constexpr double DIRECTION_MARGIN = 0.8;

// The first grey level at which `histogram` holds `count` pixels, counted from black, or
// from white when `from_white`.
template <typename Histogram>
int levelReaching(const Histogram& histogram, double count, bool from_white = false) {
    const int last = from_white ? 0 : 255, step = from_white ? -1 : 1;
    int level = 255 - last;
    for (double seen = 0; level != last && (seen += double(histogram[size_t(level)])) < count;) level += step;
    return level;
}

// `f` given each value of the 3 × 3 blocks around (bx, by) of a grid `bw` blocks wide; the
// edge blocks stand in for those beyond the grid.
template <typename F>
void eachAround(const std::vector<int>& grid, int bw, int bh, int bx, int by, F&& f) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = std::clamp(bx + dx, 0, bw - 1), ny = std::clamp(by + dy, 0, bh - 1);
            f(grid[size_t(ny) * size_t(bw) + size_t(nx)]);
        }
}

// A strip's paper is evened out along the line: a screen's or a photo's light changes
// from one end of a line to the other. The paper level at a column is this share of the
// brightness in a window as wide as the strip is high on either side.
constexpr double LINE_PAPER_RANK = 0.8;

QImage evenedAlong(const QImage& grey) {
    const int w = grey.width(), h = grey.height();
    if (w < 1 || h < 1) return grey;
    std::vector<std::array<int, 256>> columns(size_t(w), std::array<int, 256>{});
    for (int y = 0; y < h; ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) ++columns[size_t(x)][line[x]];
    }
    std::array<int, 256> window{};
    int count = 0, added = 0, removed = 0;
    std::vector<int> paper(size_t(w), 255);
    for (int x = 0; x < w; ++x) {
        for (; added < w && added <= x + h; ++added, count += h)
            for (int v = 0; v < 256; ++v) window[size_t(v)] += columns[size_t(added)][size_t(v)];
        for (; removed < x - h; ++removed, count -= h)
            for (int v = 0; v < 256; ++v) window[size_t(v)] -= columns[size_t(removed)][size_t(v)];
        paper[size_t(x)] = std::max(levelReaching(window, count * LINE_PAPER_RANK), 1);
    }
    QImage out(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < h; ++y) {
        const uchar* in = grey.constScanLine(y);
        uchar* to = out.scanLine(y);
        for (int x = 0; x < w; ++x) to[x] = uchar(std::min(255, in[x] * 255 / paper[size_t(x)]));
    }
    return out;
}

// How many pixels of a grey image have each level.
std::array<qint64, 256> greyHistogram(const QImage& grey) {
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < grey.width(); ++x) ++histogram[line[x]];
    }
    return histogram;
}

// A grey image's ink and paper levels: the darkest level a few specks aside, and the level
// its brightest `paper_share` of pixels reaches.
struct InkAndPaper {
    int ink;
    int paper;
    bool readable() const { return paper - ink >= MIN_LINE_CONTRAST; }
};
InkAndPaper inkAndPaper(const QImage& grey, double paper_share) {
    const std::array<qint64, 256> histogram = greyHistogram(grey);
    const double total = double(grey.width()) * grey.height();
    return {levelReaching(histogram, total * INK_SHARE), levelReaching(histogram, total * paper_share, true)};
}

// Halfway between a grey image's ink and its paper (the darkest and brightest levels, a
// few specks aside); nothing when they hardly differ.
std::optional<int> inkThreshold(const QImage& grey) {
    const InkAndPaper levels = inkAndPaper(grey, PAPER_SHARE);
    if (!levels.readable()) return std::nullopt;
    return (levels.ink + levels.paper) / 2;
}

int luma(QRgb pixel) { return (299 * qRed(pixel) + 587 * qGreen(pixel) + 114 * qBlue(pixel) + 500) / 1000; }

double distance(QRgb pixel, const std::array<double, 3>& colour) {
    const double r = qRed(pixel) - colour[0], g = qGreen(pixel) - colour[1], b = qBlue(pixel) - colour[2];
    return std::sqrt(r * r + g * g + b * b);
}

double cross(const QPointF& o, const QPointF& a, const QPointF& b) {
    return (a.x() - o.x()) * (b.y() - o.y()) - (a.y() - o.y()) * (b.x() - o.x());
}

double length(const QPointF& a, const QPointF& b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// A page seen at an angle: convex, opposite sides of similar length.
bool pageShaped(const QPolygonF& quad) {
    for (int i = 0; i < 4; ++i)
        if (cross(quad[i], quad[(i + 1) % 4], quad[(i + 2) % 4]) <= 0) return false;
    const double top = length(quad[0], quad[1]), bottom = length(quad[3], quad[2]);
    const double left = length(quad[0], quad[3]), right = length(quad[1], quad[2]);
    if (std::min({top, bottom, left, right}) < 8) return false;
    return std::min(top, bottom) / std::max(top, bottom) > 0.7 && std::min(left, right) / std::max(left, right) > 0.7;
}

// Each `step` × `step` block of the image as its mean colour: cheap, and on the calling
// thread (Qt's smooth scaling starts threads of its own).
QImage averaged(const QImage& image, int step) {
    const bool grey = image.format() == QImage::Format_Grayscale8;
    const QImage colour = grey || image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32
                              ? image
                              : image.convertToFormat(QImage::Format_RGB32);
    QImage small(colour.width() / step, colour.height() / step, QImage::Format_RGB32);
    const int n = step * step;
    for (int y = 0; y < small.height(); ++y) {
        auto* out = reinterpret_cast<QRgb*>(small.scanLine(y));
        for (int x = 0; x < small.width(); ++x) {
            int r = 0, g = 0, b = 0;
            for (int dy = 0; dy < step; ++dy)
                for (int dx = 0; dx < step; ++dx) {
                    const int sx = x * step + dx;
                    if (grey) {
                        const int v = colour.constScanLine(y * step + dy)[sx];
                        r += v;
                        g += v;
                        b += v;
                        continue;
                    }
                    const QRgb pixel = reinterpret_cast<const QRgb*>(colour.constScanLine(y * step + dy))[sx];
                    r += qRed(pixel);
                    g += qGreen(pixel);
                    b += qBlue(pixel);
                }
            out[x] = qRgb(r / n, g / n, b / n);
        }
    }
    return small;
}

// Visits the pixels of a w × h grid 4-connected to `stack`'s, as far as `enter(index)`
// lets in (it marks what it lets in); how many it let in.
template <typename Enter>
int flood(std::vector<int> stack, int w, int h, Enter&& enter) {
    int entered = 0;
    while (!stack.empty()) {
        const int at = stack.back();
        stack.pop_back();
        if (!enter(size_t(at))) continue;
        ++entered;
        const int x = at % w, y = at / w;
        if (x > 0) stack.push_back(at - 1);
        if (x < w - 1) stack.push_back(at + 1);
        if (y > 0) stack.push_back(at - w);
        if (y < h - 1) stack.push_back(at + w);
    }
    return entered;
}

// The table's colour at each pixel of a frame, from the colour of the ring along each side:
// the ring's mean across its depth, a running median along the side (a pen or a page's
// corner in the ring is no table), blended over the frame as a Coons patch, which follows
// light that changes across the frame one way or the other exactly.
class LocalTable {
public:
    LocalTable(const QImage& small, int ring) : m_w(small.width()), m_h(small.height()) {
        const auto at = [&small](int x, int y) { return reinterpret_cast<const QRgb*>(small.constScanLine(y))[x]; };
        m_top = along(m_w, ring, [&](int i, int d) { return at(i, d); });
        m_bottom = along(m_w, ring, [&](int i, int d) { return at(i, m_h - 1 - d); });
        m_left = along(m_h, ring, [&](int i, int d) { return at(d, i); });
        m_right = along(m_h, ring, [&](int i, int d) { return at(m_w - 1 - d, i); });
    }

    std::array<double, 3> at(int x, int y) const {
        const double u = (x + 0.5) / m_w, v = (y + 0.5) / m_h;
        std::array<double, 3> colour{};
        for (size_t c = 0; c < 3; ++c) {
            const double top_left = (m_top.front()[c] + m_left.front()[c]) / 2;
            const double top_right = (m_top.back()[c] + m_right.front()[c]) / 2;
            const double bottom_left = (m_bottom.front()[c] + m_left.back()[c]) / 2;
            const double bottom_right = (m_bottom.back()[c] + m_right.back()[c]) / 2;
            const double value = (1 - v) * m_top[size_t(x)][c] + v * m_bottom[size_t(x)][c] +
                                 (1 - u) * m_left[size_t(y)][c] + u * m_right[size_t(y)][c] -
                                 ((1 - u) * (1 - v) * top_left + u * (1 - v) * top_right + (1 - u) * v * bottom_left +
                                  u * v * bottom_right);
            colour[c] = std::clamp(value, 0.0, 255.0);
        }
        return colour;
    }

    // Whether the ring changes along each side as light does across a table: rising and
    // falling at most about once (a shadow's edge, a lit band). Windows and text on a screen
    // rise and fall over and over.
    bool varies_as_light() const {
        return std::all_of(m_sides.cbegin(), m_sides.cend(), [](const Profile* side) {
            double lowest = 255, highest = 0, travelled = 0;
            for (size_t i = 0; i < side->size(); ++i) {
                const double level = brightness((*side)[i]);
                lowest = std::min(lowest, level);
                highest = std::max(highest, level);
                if (i > 0) travelled += std::abs(level - brightness((*side)[i - 1]));
            }
            return travelled <= LIGHT_TURNS * (highest - lowest) + MIN_PAGE_DISTANCE;
        });
    }

private:
    using Profile = std::vector<std::array<double, 3>>;
    // A side whose colour travels further than this many times its range is no table in light.
    static constexpr double LIGHT_TURNS = 3.0;

    static double brightness(const std::array<double, 3>& colour) {
        return 0.299 * colour[0] + 0.587 * colour[1] + 0.114 * colour[2];
    }

    template <typename Pixel>
    static Profile along(int length, int depth, Pixel&& pixel) {
        Profile mean(size_t(length), std::array<double, 3>{});
        for (int i = 0; i < length; ++i) {
            for (int d = 0; d < depth; ++d) {
                const QRgb p = pixel(i, d);
                mean[size_t(i)][0] += qRed(p);
                mean[size_t(i)][1] += qGreen(p);
                mean[size_t(i)][2] += qBlue(p);
            }
            for (double& c : mean[size_t(i)]) c /= depth;
        }
        const int reach = 2 * depth;
        Profile smooth(mean.size());
        std::vector<double> window;
        for (int i = 0; i < length; ++i)
            for (size_t c = 0; c < 3; ++c) {
                window.clear();
                for (int j = std::max(0, i - reach); j <= std::min(length - 1, i + reach); ++j)
                    window.push_back(mean[size_t(j)][c]);
                std::nth_element(window.begin(), window.begin() + qsizetype(window.size() / 2), window.end());
                smooth[size_t(i)][c] = window[window.size() / 2];
            }
        return smooth;
    }

    int m_w, m_h;
    Profile m_top, m_bottom, m_left, m_right;
    std::array<const Profile*, 4> m_sides{&m_top, &m_bottom, &m_left, &m_right};
};

// The mean lengths of a quadrilateral's opposite sides (top left, top right, bottom right,
// bottom left): the page's width and height.
QSizeF sideLengths(const QPolygonF& corners) {
    return {(length(corners[0], corners[1]) + length(corners[3], corners[2])) / 2,
            (length(corners[0], corners[3]) + length(corners[1], corners[2])) / 2};
}

// Whether the page runs along each side of `quad` just inside it, as it does along its own
// edges. A page the frame cuts off (a photo taken so close that the page runs off its edges)
// stands out from the table only where it is lit, and the corners of that part make a side
// that runs across the page, along a ragged boundary of light.
bool edgedBy(const std::vector<int>& label, int page_label, int w, int h, const QPolygonF& quad) {
    const QPointF centre = (quad[0] + quad[1] + quad[2] + quad[3]) / 4;
    for (int i = 0; i < 4; ++i) {
        const QPointF from = quad[i], to = quad[(i + 1) % 4];
        QPointF inward(-(to - from).y(), (to - from).x());
        inward /= std::hypot(inward.x(), inward.y());
        if (QPointF::dotProduct(inward, centre - from) < 0) inward = -inward;
        int on_page = 0, counted = 0;
        for (int t = 1; t < SIDE_SAMPLES; ++t)
            for (int depth = SIDE_DEPTH_FROM; depth <= SIDE_DEPTH_TO; ++depth) {
                const QPointF at = from + (to - from) * (double(t) / SIDE_SAMPLES) + inward * depth;
                const int x = int(at.x()), y = int(at.y());
                if (x < 0 || y < 0 || x >= w || y >= h) continue;
                ++counted;
                on_page += label[size_t(y) * size_t(w) + size_t(x)] == page_label;
            }
        if (counted > 0 && double(on_page) / counted < MIN_SIDE_FILL) return false;
    }
    return true;
}

struct PageRegion {
    QPolygonF corners;  // in the searched copy's pixels
    int size;           // pixels
};

// The page in a mask of a w × h copy's page-like pixels: the largest piece that the table,
// flooded in from the frame's edge, does not reach, when it is page-sized and fills the
// quadrilateral of its corners.
std::optional<PageRegion> pageRegion(const std::vector<std::uint8_t>& page, int w, int h) {
    // The table, reached from the frame's edge over pixels that are not page; everything
    // it does not reach is page, text and rules included.
    std::vector<std::uint8_t> outside(page.size(), 0);
    std::vector<int> edge;
    for (int x = 0; x < w; ++x) edge.insert(edge.end(), {x, (h - 1) * w + x});
    for (int y = 0; y < h; ++y) edge.insert(edge.end(), {y * w, y * w + w - 1});
    flood(std::move(edge), w, h, [&](size_t at) {
        if (outside[at] || page[at]) return false;
        outside[at] = 1;
        return true;
    });

    // The largest connected piece of it is the page.
    std::vector<int> label(page.size(), 0);
    int best_label = 0, best_size = 0, next = 0;
    for (size_t start = 0; start < page.size(); ++start) {
        if (outside[start] || label[start]) continue;
        ++next;
        const int size = flood({int(start)}, w, h, [&](size_t at) {
            if (outside[at] || label[at]) return false;
            label[at] = next;
            return true;
        });
        if (size > best_size) {
            best_size = size;
            best_label = next;
        }
    }
    const double share = double(best_size) / double(w * h);
    if (share < MIN_PAGE_SHARE || share > MAX_PAGE_SHARE) return std::nullopt;

    // Corners: the region's extremes along the diagonals, which hold for a page turned
    // by up to about 30 degrees either way from upright or sideways.
    QPointF corners[4];
    double extremes[4] = {-1e18, -1e18, -1e18, -1e18};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (label[size_t(y) * size_t(w) + size_t(x)] != best_label) continue;
            const double px = x + 0.5, py = y + 0.5;
            const double scores[4] = {-px - py, px - py, px + py, -px + py};  // TL, TR, BR, BL
            for (int i = 0; i < 4; ++i)
                if (scores[i] > extremes[i]) {
                    extremes[i] = scores[i];
                    corners[i] = QPointF(px, py);
                }
        }
    QPolygonF quad{corners[0], corners[1], corners[2], corners[3]};
    if (!pageShaped(quad)) return std::nullopt;
    // The page fills its quadrilateral and lies inside it: a round or ragged shape does not.
    int inside = 0, filled = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!quad.containsPoint(QPointF(x + 0.5, y + 0.5), Qt::OddEvenFill)) continue;
            ++inside;
            filled += label[size_t(y) * size_t(w) + size_t(x)] == best_label;
        }
    if (inside == 0 || double(filled) / inside < MIN_QUAD_FILL || double(filled) < MIN_QUAD_FILL * best_size)
        return std::nullopt;
    if (!edgedBy(label, best_label, w, h, quad)) return std::nullopt;
    return PageRegion{quad, best_size};
}

}  // namespace

std::optional<QPolygonF> ImagePreparer::find_page(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    if (std::max(image.width(), image.height()) < PHOTO_LONG_SIDE) return std::nullopt;
    const int step = std::max(1, std::max(image.width(), image.height()) / SEARCH_LONG_SIDE);
    const QImage small = averaged(image, step);
    const int w = small.width(), h = small.height();
    const int ring = std::max(2, qRound(std::min(w, h) * RING_SHARE));
    if (w <= 4 * ring || h <= 4 * ring) return std::nullopt;

    // Light often falls unevenly across the table (a shadow's edge, a lamp to one side), and
    // a page in shadow can be no brighter than the lit table: it stands out only from the
    // table as lit where it lies.
    const LocalTable local(small, ring);

    // The table's colour and how much it varies, from its mean and from its colour where
    // it lies.
    std::array<double, 3> sum{};
    std::vector<QRgb> ring_pixels;
    double local_spread = 0;
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            if (x >= ring && x < w - ring && y >= ring && y < h - ring) continue;
            ring_pixels.push_back(line[x]);
            sum[0] += qRed(line[x]);
            sum[1] += qGreen(line[x]);
            sum[2] += qBlue(line[x]);
            local_spread += distance(line[x], local.at(x, y));
        }
    }
    const double count = double(ring_pixels.size());
    const std::array<double, 3> table{sum[0] / count, sum[1] / count, sum[2] / count};
    double spread = 0;
    for (const QRgb pixel : ring_pixels) spread += distance(pixel, table);
    spread /= count;
    local_spread /= count;
    const double threshold = std::max(MIN_PAGE_DISTANCE, 3.0 * spread);
    const bool even_table = spread <= MAX_RING_SPREAD;
    const bool lit_table = local_spread <= MAX_RING_SPREAD && local.varies_as_light();
    if (!even_table && !lit_table) return std::nullopt;
    const double local_threshold = std::max(MIN_PAGE_DISTANCE, 3.0 * local_spread);

    // Page pixels: unlike the table and brighter than it (a paper in shadow included).
    const int table_luma = luma(qRgb(qRound(table[0]), qRound(table[1]), qRound(table[2])));
    std::vector<std::uint8_t> page(size_t(w) * size_t(h), 0), page_in_light(page.size(), 0);
    for (int y = 0; y < h; ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(small.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(y) * size_t(w) + size_t(x);
            page[at] = even_table && distance(line[x], table) > threshold && luma(line[x]) > table_luma;
            if (!lit_table) continue;
            const std::array<double, 3> here = local.at(x, y);
            const int here_luma = luma(qRgb(qRound(here[0]), qRound(here[1]), qRound(here[2])));
            page_in_light[at] = page[at] || (distance(line[x], here) > local_threshold && luma(line[x]) > here_luma);
        }
    }
    // Where the light is even the two agree but for a pixel here and there along the page's
    // edge, and the table's mean is the steadier measure: the page seen in the light where
    // it lies counts only when it is clearly more of the page.
    std::optional<PageRegion> found = even_table ? pageRegion(page, w, h) : std::nullopt;
    if (lit_table)
        if (std::optional<PageRegion> lit = pageRegion(page_in_light, w, h);
            lit && (!found || lit->size > found->size * (1 + CLEARLY_MORE_PAGE)))
            found = std::move(lit);
    if (!found) return std::nullopt;
    const QPolygonF& quad = found->corners;

    // Back to the image's pixels, widened a little around the centre.
    const QPointF centre = (quad[0] + quad[1] + quad[2] + quad[3]) / 4;
    QPolygonF result;
    for (const QPointF& corner : quad) {
        const QPointF widened = centre + (corner - centre) * (1.0 + 2 * PAGE_MARGIN);
        result << QPointF(std::clamp(widened.x() * step, 0.0, double(image.width())),
                          std::clamp(widened.y() * step, 0.0, double(image.height())));
    }
    return result;
}

namespace {

// `grey`'s level at a point within it (pixel centres at whole coordinates), between its four
// nearest pixels.
uchar bilinear(const QImage& grey, double x, double y) {
    const int max_x = grey.width() - 1, max_y = grey.height() - 1;
    const int x0 = int(x), y0 = int(y);
    const int x1 = std::min(x0 + 1, max_x), y1 = std::min(y0 + 1, max_y);
    const double fx = x - x0, fy = y - y0;
    const uchar* top = grey.constScanLine(y0);
    const uchar* bottom = grey.constScanLine(y1);
    const double value =
        (top[x0] * (1 - fx) + top[x1] * fx) * (1 - fy) + (bottom[x0] * (1 - fx) + bottom[x1] * fx) * fy;
    return uchar(std::clamp(qRound(value), 0, 255));
}

// `grey` as `to_source` maps each pixel of `bounds` onto it, what lies beyond it `paper`.
QImage resampled(const QImage& grey, const QTransform& to_source, const QRect& bounds, int paper) {
    QImage out(bounds.size(), QImage::Format_Grayscale8);
    out.setDotsPerMeterX(grey.dotsPerMeterX());
    out.setDotsPerMeterY(grey.dotsPerMeterY());
    const int max_x = grey.width() - 1, max_y = grey.height() - 1;
    for (int y = 0; y < out.height(); ++y) {
        uchar* line = out.scanLine(y);
        for (int x = 0; x < out.width(); ++x) {
            const QPointF at =
                to_source.map(QPointF(bounds.left() + x + 0.5, bounds.top() + y + 0.5)) - QPointF(0.5, 0.5);
            line[x] = at.x() < 0 || at.y() < 0 || at.x() > max_x || at.y() > max_y ? uchar(paper)
                                                                                   : bilinear(grey, at.x(), at.y());
        }
    }
    return out;
}

}  // namespace

QImage ImagePreparer::straightened(const QImage& grey, const QPolygonF& corners, int long_side) {
    const QSizeF page = sideLengths(corners);
    const double scale = long_side / std::max(page.width(), page.height());
    const int out_w = std::max(1, qRound(page.width() * scale)), out_h = std::max(1, qRound(page.height() * scale));
    QTransform to_source;
    const QPolygonF target{QPointF(0, 0), QPointF(out_w, 0), QPointF(out_w, out_h), QPointF(0, out_h)};
    if (!QTransform::quadToQuad(target, corners, to_source)) return grey;
    QImage out(out_w, out_h, QImage::Format_Grayscale8);
    const int max_x = grey.width() - 1, max_y = grey.height() - 1;
    for (int y = 0; y < out_h; ++y) {
        uchar* line = out.scanLine(y);
        for (int x = 0; x < out_w; ++x) {
            const QPointF at = to_source.map(QPointF(x + 0.5, y + 0.5)) - QPointF(0.5, 0.5);
            line[x] = bilinear(grey, std::clamp(at.x(), 0.0, double(max_x)), std::clamp(at.y(), 0.0, double(max_y)));
        }
    }
    const int dots_per_meter = qRound(std::max(out_w, out_h) / INVOICE_WIDTH_M);
    out.setDotsPerMeterX(dots_per_meter);
    out.setDotsPerMeterY(dots_per_meter);
    return out;
}

namespace {

// Paints `paper` over the cells of a grid on `grey` that are darker than `dark` on average and
// reach its edge through such cells, and over the cells around them; whether any were.
bool paintedTable(QImage& grey, int paper, int dark) {
    const int w = grey.width(), h = grey.height();
    const int cell = std::max(1, std::max(w, h) / ImagePreparer::TABLE_GRID);
    const int cw = (w + cell - 1) / cell, ch = (h + cell - 1) / cell;
    std::vector<qint64> sums(size_t(cw) * size_t(ch), 0);
    for (int y = 0; y < h; ++y) {
        const uchar* line = grey.constScanLine(y);
        qint64* row = sums.data() + qsizetype(y / cell) * cw;
        for (int x = 0; x < w; ++x) row[x / cell] += line[x];
    }
    const auto darkCell = [&](int cx, int cy) {
        const qint64 pixels = qint64(std::min(cell, w - cx * cell)) * std::min(cell, h - cy * cell);
        return sums[size_t(cy) * size_t(cw) + size_t(cx)] < qint64(dark) * pixels;
    };
    std::vector<char> table(sums.size(), 0);
    std::vector<std::pair<int, int>> todo;
    const auto reach = [&](int cx, int cy) {
        if (cx < 0 || cy < 0 || cx >= cw || cy >= ch) return;
        char& seen = table[size_t(cy) * size_t(cw) + size_t(cx)];
        if (seen || !darkCell(cx, cy)) return;
        seen = 1;
        todo.emplace_back(cx, cy);
    };
    for (int cx = 0; cx < cw; ++cx) reach(cx, 0), reach(cx, ch - 1);
    for (int cy = 0; cy < ch; ++cy) reach(0, cy), reach(cw - 1, cy);
    if (todo.empty()) return false;
    while (!todo.empty()) {
        const auto [cx, cy] = todo.back();
        todo.pop_back();
        reach(cx - 1, cy), reach(cx + 1, cy), reach(cx, cy - 1), reach(cx, cy + 1);
    }
    for (int cy = 0; cy < ch; ++cy)
        for (int cx = 0; cx < cw; ++cx) {
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx) {
                    const int nx = cx + dx, ny = cy + dy;
                    near = nx >= 0 && ny >= 0 && nx < cw && ny < ch && table[size_t(ny) * size_t(cw) + size_t(nx)];
                }
            if (!near) continue;
            for (int y = cy * cell; y < std::min(h, (cy + 1) * cell); ++y)
                std::fill_n(grey.scanLine(y) + cx * cell, std::min(cell, w - cx * cell), uchar(paper));
        }
    return true;
}

// `grey` with the table along its edges painted paper, and with the whole table when
// `with_table` (see ImagePreparer::without_table_edges and without_table).
QImage withoutTable(const QImage& grey, bool with_table) {
    const int w = grey.width(), h = grey.height();
    if (w < 16 || h < 16) return grey;
    const std::array<qint64, 256> histogram = greyHistogram(grey);
    const int paper = levelReaching(histogram, double(w) * h * 0.5, true);
    const int dark = paper * 3 / 4;
    QImage out = grey;
    bool painted = with_table && paintedTable(out, paper, dark);
    // From each edge inward along every row and column, while the pixels are dark.
    const auto clear = [&](int count, int depth, auto&& pixel) {
        const int limit = std::max(1, qRound(depth * ImagePreparer::EDGE_SHARE));
        for (int i = 0; i < count; ++i) {
            int run = 0;
            while (run < limit && *pixel(i, run) < dark) ++run;
            if (run == 0) continue;
            for (int k = 0; k < std::min(depth, run + ImagePreparer::EDGE_FRINGE); ++k) *pixel(i, k) = uchar(paper);
            painted = true;
        }
    };
    const auto at = [&out](int x, int y) { return out.scanLine(y) + x; };
    clear(w, h, [&](int x, int k) { return at(x, k); });
    clear(w, h, [&](int x, int k) { return at(x, h - 1 - k); });
    clear(h, w, [&](int y, int k) { return at(k, y); });
    clear(h, w, [&](int y, int k) { return at(w - 1 - k, y); });
    return painted ? out : grey;
}

}  // namespace

QImage ImagePreparer::without_table_edges(const QImage& grey) { return withoutTable(grey, false); }

QImage ImagePreparer::without_table(const QImage& grey) { return withoutTable(grey, true); }

QImage ImagePreparer::flattened(const QImage& grey) {
    const int w = grey.width(), h = grey.height();
    const int block = std::max(8, std::max(w, h) / FLATTEN_BLOCKS);
    const int bw = (w + block - 1) / block, bh = (h + block - 1) / block;
    if (bw < 3 || bh < 3) return grey;
    // The paper's brightness per block: its brightest pixels, a few spared for noise.
    std::vector<int> background(size_t(bw) * size_t(bh));
    int paper_blocks = 0;
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            int histogram[256] = {};
            int pixels = 0;
            for (int y = by * block; y < std::min(h, (by + 1) * block); ++y) {
                const uchar* line = grey.constScanLine(y);
                for (int x = bx * block; x < std::min(w, (bx + 1) * block); ++x, ++pixels) ++histogram[line[x]];
            }
            const int brightest = levelReaching(histogram, std::max(1, pixels / 50), true);
            background[size_t(by) * size_t(bw) + size_t(bx)] = brightest;
            paper_blocks += levelReaching(histogram, pixels / 2) >= brightest - PAPER_MEDIAN_GAP;
        }
    // Light text on dark ground (a window beside the invoice in a screenshot) is no
    // shadowed paper: evening it out would turn it into noise.
    if (paper_blocks < MIN_PAPER_SHARE * double(bw * bh)) return grey;
    // A block filled by a dark mark (a QR code, a black bar) takes its neighbours' paper.
    std::vector<int> grown(background.size());
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            int brightest = 0;
            eachAround(background, bw, bh, bx, by, [&brightest](int value) { brightest = std::max(brightest, value); });
            grown[size_t(by) * size_t(bw) + size_t(bx)] = brightest;
        }
    std::vector<int> sorted = grown;
    std::sort(sorted.begin(), sorted.end());
    const int low = sorted[sorted.size() / 20], high = sorted[sorted.size() - 1 - sorted.size() / 20];
    if (high - low < MIN_BACKGROUND_SPREAD) return grey;
    // Smoothed, so a shadow's edge gives no step.
    std::vector<double> smooth(grown.size());
    for (int by = 0; by < bh; ++by)
        for (int bx = 0; bx < bw; ++bx) {
            double total = 0;
            eachAround(grown, bw, bh, bx, by, [&total](int value) { total += value; });
            smooth[size_t(by) * size_t(bw) + size_t(bx)] = std::max(16.0, total / 9);
        }
    QImage out(w, h, QImage::Format_Grayscale8);
    out.setDotsPerMeterX(grey.dotsPerMeterX());
    out.setDotsPerMeterY(grey.dotsPerMeterY());
    for (int y = 0; y < h; ++y) {
        const double gy = std::clamp((y + 0.5) / block - 0.5, 0.0, double(bh - 1));
        const int y0 = int(gy), y1 = std::min(y0 + 1, bh - 1);
        const double fy = gy - y0;
        const uchar* in = grey.constScanLine(y);
        uchar* line = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const double gx = std::clamp((x + 0.5) / block - 0.5, 0.0, double(bw - 1));
            const int x0 = int(gx), x1 = std::min(x0 + 1, bw - 1);
            const double fx = gx - x0;
            const auto at = [&](int bx, int by) { return smooth[size_t(by) * size_t(bw) + size_t(bx)]; };
            const double paper =
                (at(x0, y0) * (1 - fx) + at(x1, y0) * fx) * (1 - fy) + (at(x0, y1) * (1 - fx) + at(x1, y1) * fx) * fy;
            line[x] = uchar(std::clamp(qRound(in[x] * 255.0 / paper), 0, 255));
        }
    }
    return out;
}

QImage ImagePreparer::upscaled(const QImage& image) {
    const int long_side = std::max(image.width(), image.height());
    if (long_side <= 0 || long_side >= MIN_LONG_SIDE) return image;
    const double factor = std::min(MAX_UPSCALE, double(TARGET_LONG_SIDE) / long_side);
    QImage scaled = image.scaled(qRound(image.width() * factor), qRound(image.height() * factor), Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    scaled.setDotsPerMeterX(qRound(image.dotsPerMeterX() * factor));
    scaled.setDotsPerMeterY(qRound(image.dotsPerMeterY() * factor));
    return scaled;
}

namespace {

// A box blur of radius `r` along rows then columns, in place; three in a row are nearly a Gaussian.
void boxBlur(std::vector<quint16>& v, int w, int h, int r) {
    std::vector<int> line;
    const auto pass = [&](int count, int length, int stride_item, int stride_line) {
        line.resize(size_t(length));
        for (int i = 0; i < count; ++i) {
            quint16* base = v.data() + size_t(i) * size_t(stride_line);
            for (int k = 0; k < length; ++k) line[size_t(k)] = base[size_t(k) * size_t(stride_item)];
            long sum = 0;
            for (int k = -r; k <= r; ++k) sum += line[size_t(std::clamp(k, 0, length - 1))];
            for (int k = 0; k < length; ++k) {
                base[size_t(k) * size_t(stride_item)] = quint16(sum / (2 * r + 1));
                sum += line[size_t(std::min(k + r + 1, length - 1))] - line[size_t(std::max(k - r, 0))];
            }
        }
    };
    pass(h, w, 1, w);
    pass(w, h, w, 1);
}

}  // namespace

double ImagePreparer::edge_spread(const QImage& grey) {
    const int w = grey.width(), h = grey.height();
    if (w < 3 || h < 3) return 0;
    std::array<qint64, 256> steepness{};
    for (int y = 1; y < h - 1; ++y) {
        const uchar* up = grey.constScanLine(y - 1);
        const uchar* line = grey.constScanLine(y);
        const uchar* down = grey.constScanLine(y + 1);
        for (int x = 1; x < w - 1; ++x)
            ++steepness[size_t(std::max(std::abs(line[x + 1] - line[x - 1]), std::abs(down[x] - up[x])) / 2)];
    }
    const double total = double(w) * h;
    const InkAndPaper levels = inkAndPaper(grey, PAGE_PAPER_SHARE);
    const int contrast = levels.paper - levels.ink;
    const int steep = levelReaching(steepness, total * STEEP_SHARE, true);
    if (!levels.readable() || steep < 1) return 0;
    // A step blurred by a Gaussian of width s rises at most contrast / (s √(2π)) per pixel.
    return contrast / (2.5066 * steep);
}

QImage ImagePreparer::deblurred(const QImage& grey) { return deblurred(grey, grey); }

QImage ImagePreparer::deblurred(const QImage& grey, const QImage& measured) {
    const double spread = edge_spread(measured);
    return spread > BLURRED_SPREAD ? sharpened(grey, spread, SHARPENING) : grey;
}

QImage ImagePreparer::sharpened(const QImage& grey, double radius, double amount) {
    const int w = grey.width(), h = grey.height();
    const int r = std::max(1, qRound(radius));
    if (w < 2 * r + 1 || h < 2 * r + 1) return grey;
    // Averages of grey levels fit 16 bits: half the memory of ints on a large page.
    std::vector<quint16> blur(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) std::copy_n(grey.constScanLine(y), w, blur.begin() + qsizetype(y) * w);
    for (int i = 0; i < 3; ++i) boxBlur(blur, w, h, r);
    QImage out(grey.size(), QImage::Format_Grayscale8);
    out.setDotsPerMeterX(grey.dotsPerMeterX());
    out.setDotsPerMeterY(grey.dotsPerMeterY());
    for (int y = 0; y < h; ++y) {
        const uchar* in = grey.constScanLine(y);
        const quint16* soft = blur.data() + qsizetype(y) * w;
        uchar* to = out.scanLine(y);
        for (int x = 0; x < w; ++x) to[x] = uchar(std::clamp(int(in[x] + amount * (in[x] - soft[x])), 0, 255));
    }
    return out;
}

namespace {

// Whether a frame's opposite sides run apart by FRAME_MIN_PERSPECTIVE degrees or more: a
// photo taken at a slant. A frame merely turned is turned level by its lines.
bool inPerspective(const QPolygonF& frame) {
    const auto degrees = [](const QPointF& from, const QPointF& to) {
        return qRadiansToDegrees(std::atan2(to.y() - from.y(), to.x() - from.x()));
    };
    const double across = degrees(frame[0], frame[1]) - degrees(frame[3], frame[2]);
    const double down = degrees(frame[0], frame[3]) - degrees(frame[1], frame[2]);
    return std::max(std::abs(across), std::abs(down)) >= FRAME_MIN_PERSPECTIVE;
}

// `grey` turned back by `degrees` (its lines' skew), or as it is when nearly level.
QImage turnedLevel(const QImage& grey, double degrees) {
    if (std::abs(degrees) < ImagePreparer::MIN_SKEW_DEGREES) return grey;
    const QTransform turn = QTransform().rotate(-degrees);
    return resampled(grey, turn.inverted(), turn.mapRect(QRectF(grey.rect())).toAlignedRect(),
                     inkAndPaper(grey, PAGE_PAPER_SHARE).paper);
}

}  // namespace

QImage ImagePreparer::red_ink_lightened(const QImage& decoded, const QImage& grey) {
    if (decoded.isGrayscale() || decoded.size() != grey.size() || grey.isNull()) return grey;
    const QImage colour = decoded.convertToFormat(QImage::Format_RGB32);
    // Colours are seen against the paper's own: warm light or a cream page tints every
    // pixel, and a seal's faint strokes mixed with it would lean to orange like brown print.
    // The paper is the brightest tenth of the image.
    const std::array<qint64, 256> histogram = greyHistogram(grey);
    const int paper_level = levelReaching(histogram, double(grey.width()) * grey.height() * RED_PAPER_SHARE, true);
    std::array<double, 3> paper{0, 0, 0};
    double paper_grey = 0;
    qint64 count = 0;
    for (int y = 0; y < colour.height(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        const uchar* level = grey.constScanLine(y);
        for (int x = 0; x < colour.width(); ++x)
            if (level[x] >= paper_level) {
                paper[0] += qRed(from[x]);
                paper[1] += qGreen(from[x]);
                paper[2] += qBlue(from[x]);
                paper_grey += level[x];
                ++count;
            }
    }
    if (count == 0 || paper[0] <= 0 || paper[1] <= 0 || paper[2] <= 0) return grey;
    const double seen = double(count);
    const double gain_r = 255 * seen / paper[0], gain_g = 255 * seen / paper[1], gain_b = 255 * seen / paper[2];
    const double red_to_grey = paper_grey / paper[0];
    // A photo's colour is softer than its light (JPEG keeps it at half the resolution): a
    // stroke's hue is judged on the colours around it, its level from its own red.
    const int w = colour.width(), h = colour.height();
    std::array<std::vector<quint16>, 3> around;
    for (auto& channel : around) channel.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(y) * size_t(w) + size_t(x);
            around[0][at] = quint16(qRed(from[x]));
            around[1][at] = quint16(qGreen(from[x]));
            around[2][at] = quint16(qBlue(from[x]));
        }
    }
    for (auto& channel : around) boxBlur(channel, w, h, RED_REACH);
    QImage out = grey;
    qint64 lifted = 0;
    for (int y = 0; y < h; ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(colour.constScanLine(y));
        uchar* to = out.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const size_t at = size_t(y) * size_t(w) + size_t(x);
            const double r = around[0][at] * gain_r, g = around[1][at] * gain_g, b = around[2][at] * gain_b;
            const double chroma = r - std::min(g, b);
            if (chroma <= RED_MIN_CHROMA) continue;
            const double level = std::min(paper_grey / seen, qRed(from[x]) * red_to_grey * RED_LIFT);
            if (level <= to[x]) continue;
            // Red's own hue: green and blue alike. Brown print leans to orange (green well
            // above blue).
            const double hue = std::abs(g - b) / chroma;
            const double weight = std::clamp((RED_MAX_HUE - hue) / RED_HUE_FADE, 0.0, 1.0) *
                                  std::clamp((chroma - RED_MIN_CHROMA) / RED_CHROMA_FADE, 0.0, 1.0);
            if (weight <= 0) continue;
            const int before = to[x];
            to[x] = uchar(qRound(before + weight * (level - before)));
            lifted += to[x] - before >= RED_MIN_LIFT && chroma >= RED_STAMP_CHROMA;
        }
    }
    // A few reddish pixels are noise or a stray mark, and brown print under some light leans
    // to red in its faint edges: a stamp's ink is vivid.
    return double(lifted) >= RED_MIN_SHARE * double(w) * h ? out : grey;
}

QImage ImagePreparer::prepare(const QImage& decoded, Steps* steps, bool red_lightened) {
    Steps done;
    // Qt's conversion weighs colours in linear light, which OCR read better than a plain
    // weighted sum (measured: three of the images lost a field with the sum).
    const QImage plain = decoded.convertToFormat(QImage::Format_Grayscale8);
    // The page is found, squared or turned by the plain grey, so the image with red ink
    // lightened lies as the plain one does and boxes read off either fit both.
    QImage grey = plain;
    if (red_lightened) {
        grey = red_ink_lightened(decoded, plain);
        if (grey.constBits() == plain.constBits()) {
            if (steps) *steps = done;
            return QImage();  // no stamp: the plain page is the one
        }
        done.red_lightened = true;
    }
    if (const std::optional<QPolygonF> corners = find_page(decoded)) {
        const QSizeF page = sideLengths(*corners);
        const double long_side = std::max(page.width(), page.height());
        // Read at the size the model likes, but never enlarged more than a small image is.
        const int target = qRound(std::min(double(TARGET_LONG_SIDE), long_side * MAX_UPSCALE));
        grey = straightened(grey, *corners, long_side >= MIN_LONG_SIDE ? std::min(target, qRound(long_side)) : target);
        done.page_straightened = true;
    } else if (const std::optional<QPolygonF> frame = find_frame(plain); frame && inPerspective(*frame)) {
        grey = upscaled(squared(grey, *frame));
        done.page_squared = true;
    } else {
        grey = upscaled(grey);
        const QImage level = turnedLevel(grey, skew_degrees(red_lightened ? upscaled(plain) : grey));
        done.page_deskewed = level.constBits() != grey.constBits();
        grey = level;
    }
    const bool photo = std::max(decoded.width(), decoded.height()) >= PHOTO_LONG_SIDE;
    const QImage even = photo ? flattened(grey) : grey;
    done.background_flattened = even.constBits() != grey.constBits();
    if (steps) *steps = done;
    return even;
}

namespace {

// `grey` with `black` and below black, `white` and above white, stretched linearly between.
QImage stretched(const QImage& grey, int black, int white) {
    QImage out(grey.size(), QImage::Format_Grayscale8);
    out.setDotsPerMeterX(grey.dotsPerMeterX());
    out.setDotsPerMeterY(grey.dotsPerMeterY());
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* in = grey.constScanLine(y);
        uchar* to = out.scanLine(y);
        for (int x = 0; x < grey.width(); ++x)
            to[x] = uchar(std::clamp((in[x] - black) * 255 / (white - black), 0, 255));
    }
    return out;
}

}  // namespace

QImage ImagePreparer::inked(const QImage& grey) {
    const InkAndPaper levels = inkAndPaper(grey, PAGE_PAPER_SHARE);
    if (!levels.readable()) return grey;
    return stretched(grey, levels.ink + (levels.paper - levels.ink) * INKED_BLACK_PERCENT / 100, levels.paper);
}

QImage ImagePreparer::paper_cleared(const QImage& strip) {
    const InkAndPaper levels = inkAndPaper(strip, LINE_PAPER_SHARE);
    if (!levels.readable()) return strip;
    return stretched(strip, levels.ink, levels.paper);
}

QList<QRect> ImagePreparer::line_pieces(const QImage& strip) {
    const QImage grey = evenedAlong(strip);
    const int w = grey.width(), h = grey.height();
    const QRect whole(0, 0, w, h);
    const std::optional<int> ink_below = inkThreshold(grey);
    if (!ink_below || w < 2 || h < 2) return {whole};
    const int threshold = *ink_below;
    std::vector<char> rule_row(size_t(h), 0);
    int text_rows = 0;
    for (int y = 0; y < h; ++y) {
        const uchar* line = grey.constScanLine(y);
        const auto inked = std::count_if(line, line + w, [threshold](uchar v) { return v < threshold; });
        rule_row[size_t(y)] = double(inked) > w * RULE_SHARE;
        text_rows += !rule_row[size_t(y)];
    }
    if (text_rows == 0) return {whole};
    // Ink per column, leaving out the horizontal rules above and below the text.
    std::vector<int> column(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        if (rule_row[size_t(y)]) continue;
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) column[size_t(x)] += line[x] < threshold;
    }
    // A column with a speck of ink is no glyph; one inked nearly top to bottom is a rule.
    const auto rule = [&](int x) { return column[size_t(x)] > text_rows * VERTICAL_RULE_SHARE; };
    const auto glyph = [&](int x) { return column[size_t(x)] >= 2 && !rule(x); };
    QList<QRect> pieces;
    int start = -1, end = -1;  // the inked columns of the piece being gathered
    int after_rule = 0;        // a piece's margin never reaches over a rule
    const auto close = [&](int limit) {
        // A lone thin mark (a window's edge, a speck) is nothing to read.
        if (start >= 0 && (end - start + 1) * 3 >= h) {
            const int pad = h / 4;
            const int left = std::max(after_rule, start - pad), right = std::min(limit, end + pad);
            pieces.append(QRect(QPoint(left, 0), QPoint(right, h - 1)));
        }
        start = end = -1;
    };
    for (int x = 0; x < w; ++x) {
        if (rule(x)) {
            close(x - 1);
            after_rule = x + 1;
        } else if (glyph(x)) {
            if (start >= 0 && x - end > WIDE_GAP * h) close(w - 1);
            if (start < 0) start = x;
            end = x;
        }
    }
    close(w - 1);
    if (pieces.isEmpty()) return {whole};
    return pieces;
}

QImage ImagePreparer::binarised(const QImage& strip) {
    const QImage grey = evenedAlong(strip);
    const std::optional<int> ink_below = inkThreshold(grey);
    if (!ink_below) return strip;
    const int threshold = *ink_below;
    QImage out(grey.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* in = grey.constScanLine(y);
        uchar* to = out.scanLine(y);
        for (int x = 0; x < grey.width(); ++x) to[x] = in[x] < threshold ? 0 : 255;
    }
    return out;
}

namespace {

// Runs of ink columns in a binarised image, each with the rows its ink spans.
struct Glyph {
    int left, right, top, bottom;
    int height() const { return bottom - top + 1; }
    int width() const { return right - left + 1; }
};

QList<Glyph> inkColumnRuns(const QImage& ink) {
    const int w = ink.width(), h = ink.height();
    QList<Glyph> glyphs;
    for (int x = 0; x < w; ++x) {
        int top = h, bottom = -1;
        for (int y = 0; y < h; ++y)
            if (ink.constScanLine(y)[x] < 128) {
                top = std::min(top, y);
                bottom = y;
            }
        if (bottom < 0) continue;
        if (!glyphs.isEmpty() && glyphs.last().right == x - 1) {
            Glyph& glyph = glyphs.last();
            glyph = {glyph.left, x, std::min(glyph.top, top), std::max(glyph.bottom, bottom)};
        } else {
            glyphs.append({x, x, top, bottom});
        }
    }
    return glyphs;
}

}  // namespace

QList<QRect> ImagePreparer::spaced_parts(const QImage& strip) {
    const QImage ink = binarised(strip).convertToFormat(QImage::Format_Grayscale8);
    const int h = ink.height();
    const QList<Glyph> glyphs = inkColumnRuns(ink);
    int line_height = 0;
    for (const Glyph& glyph : glyphs) line_height = std::max(line_height, glyph.height());
    QList<QRect> parts;
    int start = -1, end = -1;
    for (const Glyph& glyph : glyphs) {
        if (glyph.height() * 5 < line_height * 2) continue;  // a speck, a colon's dot
        if (start >= 0 && (glyph.left - end) * 2 > line_height) {
            parts.append(QRect(start, 0, end - start + 1, h));
            start = -1;
        }
        if (start < 0) start = glyph.left;
        end = glyph.right;
    }
    if (start >= 0) parts.append(QRect(start, 0, end - start + 1, h));
    return parts;
}

QString ImagePreparer::glyph_shapes(const QImage& strip, const QRect& part) {
    const QImage ink = binarised(strip).convertToFormat(QImage::Format_Grayscale8).copy(part);
    QList<Glyph> glyphs = inkColumnRuns(ink);
    int tallest = 0;
    for (const Glyph& glyph : glyphs) tallest = std::max(tallest, glyph.height());
    glyphs.removeIf([tallest](const Glyph& glyph) { return glyph.height() * 5 < tallest * 2; });  // specks
    QString shapes;
    for (const Glyph& glyph : glyphs) {
        // A 1 is a stroke with serifs, under half as wide as tall; every other digit is more
        // than half; two digits run together are wider than tall.
        const double ratio = double(glyph.width()) / glyph.height();
        shapes += ratio < NARROW_GLYPH ? u'1' : ratio > WIDE_GLYPH && ratio <= 1.0 ? u'0' : u'?';
    }
    return shapes;
}

namespace {

// Pieces of ink (4-connected) in a w × h mask.
int pieces(const std::vector<std::uint8_t>& ink, int w, int h) {
    std::vector<std::uint8_t> seen(ink.size(), 0);
    int count = 0;
    for (size_t start = 0; start < ink.size(); ++start) {
        if (!ink[start] || seen[start]) continue;
        ++count;
        flood({int(start)}, w, h, [&](size_t at) {
            if (!ink[at] || seen[at]) return false;
            seen[at] = 1;
            return true;
        });
    }
    return count;
}

// Along each row (`along_rows`) or column of a w × h mask: `f(first, count, stride)` for
// every line of cells.
template <typename F>
void eachLine(int w, int h, bool along_rows, F&& f) {
    if (along_rows)
        for (int y = 0; y < h; ++y) f(size_t(y) * size_t(w), w, size_t(1));
    else
        for (int x = 0; x < w; ++x) f(size_t(x), h, size_t(w));
}

}  // namespace

QRect ImagePreparer::own_line(const QImage& strip) {
    const QRect whole = strip.rect();
    const int h = strip.height();
    if (h < 8) return whole;
    const QImage grey = evenedAlong(strip);
    const std::optional<int> threshold = inkThreshold(grey);
    if (!threshold) return whole;
    // Ink per row, leaving out the columns of vertical rules and the page's edge.
    const int w = grey.width();
    std::vector<int> column(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < w; ++x) column[size_t(x)] += line[x] < *threshold;
    }
    std::vector<int> inked(size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const uchar* line = grey.constScanLine(y);
        for (int x = 0; x < w; ++x)
            inked[size_t(y)] += line[x] < *threshold && column[size_t(x)] < VERTICAL_RULE_SHARE * h;
    }
    // Bands of inked rows; a paper gap narrower than this belongs to the band (dot-matrix
    // rows, the strokes of one character).
    const int bridge = std::max(2, h / 10);
    struct Band {
        int top, bottom;
        qint64 ink;
    };
    std::vector<Band> bands;
    for (int y = 0; y < h; ++y) {
        if (inked[size_t(y)] == 0) continue;
        if (!bands.empty() && y - bands.back().bottom <= bridge) {
            bands.back().bottom = y;
            bands.back().ink += inked[size_t(y)];
        } else {
            bands.push_back({y, y, inked[size_t(y)]});
        }
    }
    if (bands.size() < 2) return whole;
    const auto main =
        std::max_element(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.ink < b.ink; });
    // Only a band cut by the strip's edge is another line's; one inside stays (a mark,
    // an underline).
    int top = 0, bottom = h - 1;
    if (bands.front().top == 0 && &bands.front() != &*main) top = (bands.front().bottom + main->top) / 2;
    if (bands.back().bottom == h - 1 && &bands.back() != &*main) bottom = (main->bottom + bands.back().top) / 2;
    return QRect(0, top, strip.width(), bottom - top + 1);
}

ImagePreparer::TextLines ImagePreparer::text_lines(const QImage& grey) {
    if (grey.isNull()) return TextLines::UNCLEAR;
    const int step = std::max(1, std::max(grey.width(), grey.height()) / LINES_LONG_SIDE);
    const QImage small = averaged(grey, step).convertToFormat(QImage::Format_Grayscale8);
    const int w = small.width(), h = small.height();
    if (w < 16 || h < 16) return TextLines::UNCLEAR;
    const std::array<qint64, 256> histogram = greyHistogram(small);
    const double total = double(w) * h;
    const int ink_level = levelReaching(histogram, total * INK_SHARE);
    const int paper_level = levelReaching(histogram, total * 0.5, true);
    if (paper_level - ink_level < MIN_LINE_CONTRAST) return TextLines::UNCLEAR;
    const int threshold = (ink_level + paper_level) / 2;
    std::vector<std::uint8_t> ink(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uchar* line = small.constScanLine(y);
        for (int x = 0; x < w; ++x) ink[size_t(y) * size_t(w) + size_t(x)] = line[x] < threshold;
    }
    // Rules out, both ways, from the same mask.
    const int long_side = std::max(w, h);
    std::vector<std::uint8_t> text = ink;
    for (const bool along_rows : {true, false})
        eachLine(w, h, along_rows, [&](size_t first, int count, size_t stride) {
            for (int i = 0; i < count;) {
                int end = i;
                while (end < count && ink[first + size_t(end) * stride]) ++end;
                if (end - i >= long_side / RULE_DIVISOR)
                    for (int k = i; k < end; ++k) text[first + size_t(k) * stride] = 0;
                i = std::max(end, i + 1);
            }
        });
    // Small gaps closed along rows, then along columns: fewer pieces the way the lines run.
    const int gap = std::max(2, long_side / CHARACTER_GAP_DIVISOR);
    int left[2] = {0, 0};
    for (const bool along_rows : {true, false}) {
        std::vector<std::uint8_t> closed = text;
        eachLine(w, h, along_rows, [&](size_t first, int count, size_t stride) {
            int last_ink = -1;
            for (int i = 0; i < count; ++i) {
                if (!text[first + size_t(i) * stride]) continue;
                if (last_ink >= 0 && i - last_ink - 1 <= gap)
                    for (int k = last_ink + 1; k < i; ++k) closed[first + size_t(k) * stride] = 1;
                last_ink = i;
            }
        });
        left[along_rows ? 0 : 1] = pieces(closed, w, h);
    }
    if (left[0] < DIRECTION_MARGIN * left[1]) return TextLines::ACROSS;
    if (left[1] < DIRECTION_MARGIN * left[0]) return TextLines::DOWN;
    return TextLines::UNCLEAR;
}

double ImagePreparer::skew_degrees(const QImage& grey) {
    if (grey.isNull()) return 0;
    const int step = std::max(1, std::max(grey.width(), grey.height()) / SKEW_LONG_SIDE);
    const QImage small = averaged(grey, step).convertToFormat(QImage::Format_Grayscale8);
    const int w = small.width(), h = small.height();
    if (w < 16 || h < 16) return 0;
    const std::optional<int> threshold = inkThreshold(small);
    if (!threshold) return 0;
    const int border_x = std::max(SKEW_REACH, qRound(w * SKEW_BORDER_SHARE));
    const int border_y = std::max(SKEW_REACH, qRound(h * SKEW_BORDER_SHARE));
    const auto dark = [&](int x, int y) { return small.constScanLine(y)[x] < *threshold; };
    // Only ink near paper counts: strokes, rules and a page's edge, not the inside of a dark
    // table around a small photo's page, whose outline lies along the frame.
    std::vector<QPointF> ink;
    for (int y = border_y; y < h - border_y; ++y)
        for (int x = border_x; x < w - border_x; ++x)
            if (dark(x, y) && (!dark(x - SKEW_REACH, y) || !dark(x + SKEW_REACH, y) || !dark(x, y - SKEW_REACH) ||
                               !dark(x, y + SKEW_REACH)))
                ink.emplace_back(x - w / 2.0, y - h / 2.0);
    if (ink.size() < 64) return 0;
    // Ink projected across lines at their true angle piles up in few rows (the lines) with
    // paper between: the sum of the rows' squared counts is largest there. Each angle of a
    // half turn is tried, so a page lying on its side is measured too.
    const int rows = int(std::ceil(std::hypot(w, h))) + 2;
    std::vector<int> per_row(static_cast<size_t>(rows));
    const auto sharpness = [&](double degrees) {
        const double a = qDegreesToRadians(degrees), c = std::cos(a), s = std::sin(a);
        std::fill(per_row.begin(), per_row.end(), 0);
        for (const QPointF& p : ink)
            ++per_row[size_t(std::clamp(int(p.y() * c - p.x() * s + rows / 2.0), 0, rows - 1))];
        double sum = 0;
        for (const int n : per_row) sum += double(n) * n;
        return sum;
    };
    const auto best_within = [&](double from, double to, double by) {
        double best = from, best_sharpness = -1;
        for (double degrees = from; degrees < to + by / 2; degrees += by)
            if (const double value = sharpness(degrees); value > best_sharpness) {
                best = degrees;
                best_sharpness = value;
            }
        return best;
    };
    const double coarse = best_within(-90, 90 - SKEW_COARSE_STEP, SKEW_COARSE_STEP);
    const double fine = best_within(coarse - SKEW_COARSE_STEP, coarse + SKEW_COARSE_STEP, SKEW_FINE_STEP);
    // Off the nearest axis: a page on its side is turned upright by the orientation model.
    return fine - 90.0 * std::round(fine / 90.0);
}

QImage ImagePreparer::deskewed(const QImage& grey) { return turnedLevel(grey, skew_degrees(grey)); }

namespace {

// A straight rule: the points p with p · normal = offset, `votes` rule pixels along it.
struct Rule {
    double degrees;  // off the axis it runs along
    double offset;
    int votes;
    double middle = 0;  // where it crosses the copy's middle column (a side rule: row)
};

// The rules of a w × h mask that run within FRAME_MAX_DEGREES of the x axis (`across`) or
// the y axis, strongest first: a Hough transform over offsets of one pixel, whose peaks keep
// only rules at least `min_votes` long and apart from a stronger one.
std::vector<Rule> rulesIn(const std::vector<QPoint>& points, int w, int h, bool across, int min_votes) {
    const int angles = int(std::round(2 * FRAME_MAX_DEGREES / FRAME_STEP)) + 1;
    const int reach = int(std::ceil(std::hypot(w, h)));
    const int offsets = 2 * reach + 1;
    std::vector<int> votes(size_t(angles) * size_t(offsets), 0);
    std::vector<double> cosines(static_cast<size_t>(angles)), sines(static_cast<size_t>(angles));
    for (int a = 0; a < angles; ++a) {
        const double radians = qDegreesToRadians(-FRAME_MAX_DEGREES + a * FRAME_STEP);
        cosines[size_t(a)] = std::cos(radians);
        sines[size_t(a)] = std::sin(radians);
    }
    for (const QPoint& p : points) {
        // Along x the rule's normal is (−sin, cos); along y it is (cos, −sin).
        const double u = across ? p.y() : p.x(), v = across ? p.x() : p.y();
        for (int a = 0; a < angles; ++a) {
            const int offset = int(std::lround(u * cosines[size_t(a)] - v * sines[size_t(a)])) + reach;
            if (offset >= 0 && offset < offsets) ++votes[size_t(a) * size_t(offsets) + size_t(offset)];
        }
    }
    std::vector<Rule> found;
    for (int a = 0; a < angles; ++a)
        for (int o = 0; o < offsets; ++o)
            if (const int n = votes[size_t(a) * size_t(offsets) + size_t(o)]; n >= min_votes) {
                const double degrees = -FRAME_MAX_DEGREES + a * FRAME_STEP, radians = qDegreesToRadians(degrees);
                const double middle = (across ? w : h) / 2.0;
                found.push_back({degrees, double(o - reach), n,
                                 double(o - reach) / std::cos(radians) + middle * std::tan(radians)});
            }
    std::sort(found.begin(), found.end(), [](const Rule& a, const Rule& b) { return a.votes > b.votes; });
    // A rule also gathers votes at angles a little off its own, through part of its length.
    std::vector<Rule> kept;
    for (const Rule& rule : found)
        if (std::none_of(kept.cbegin(), kept.cend(), [&rule](const Rule& stronger) {
                return std::abs(stronger.degrees - rule.degrees) < FRAME_SAME_DEGREES &&
                       std::abs(stronger.middle - rule.middle) < FRAME_SAME_PIXELS;
            }))
            kept.push_back(rule);
    return kept;
}

// Where a rule along x (y = offset / cos + x · tan) and one along y (x = offset / cos + y · tan)
// cross.
QPointF crossing(const Rule& across, const Rule& down) {
    const double ta = std::tan(qDegreesToRadians(across.degrees)), ca = std::cos(qDegreesToRadians(across.degrees));
    const double td = std::tan(qDegreesToRadians(down.degrees)), cd = std::cos(qDegreesToRadians(down.degrees));
    const double ya = across.offset / ca, xd = down.offset / cd;
    // y = ya + x·ta, x = xd + y·td.
    const double y = (ya + xd * ta) / (1 - ta * td);
    return {xd + y * td, y};
}

}  // namespace

std::optional<QPolygonF> ImagePreparer::find_frame(const QImage& grey) {
    if (grey.isNull()) return std::nullopt;
    const int step = std::max(1, std::max(grey.width(), grey.height()) / FRAME_LONG_SIDE);
    const QImage small = averaged(grey, step).convertToFormat(QImage::Format_Grayscale8);
    const int w = small.width(), h = small.height();
    if (w < 64 || h < 64) return std::nullopt;
    const InkAndPaper levels = inkAndPaper(small, PAGE_PAPER_SHARE);
    if (!levels.readable()) return std::nullopt;
    // Box sums of the copy, for the paper around each pixel.
    std::vector<qint64> sums(size_t(w + 1) * size_t(h + 1), 0);
    for (int y = 0; y < h; ++y) {
        const uchar* line = small.constScanLine(y);
        qint64 row = 0;
        for (int x = 0; x < w; ++x) {
            row += line[x];
            sums[size_t(y + 1) * size_t(w + 1) + size_t(x + 1)] = sums[size_t(y) * size_t(w + 1) + size_t(x + 1)] + row;
        }
    }
    const auto box_mean = [&](int x, int y) {
        const int x0 = std::max(0, x - FRAME_BOX_RADIUS), x1 = std::min(w, x + FRAME_BOX_RADIUS + 1);
        const int y0 = std::max(0, y - FRAME_BOX_RADIUS), y1 = std::min(h, y + FRAME_BOX_RADIUS + 1);
        const qint64 sum =
            sums[size_t(y1) * size_t(w + 1) + size_t(x1)] - sums[size_t(y0) * size_t(w + 1) + size_t(x1)] -
            sums[size_t(y1) * size_t(w + 1) + size_t(x0)] + sums[size_t(y0) * size_t(w + 1) + size_t(x0)];
        return double(sum) / (double(x1 - x0) * (y1 - y0));
    };
    std::vector<QPoint> points;
    for (int y = 0; y < h; ++y) {
        const uchar* line = small.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const double around = box_mean(x, y);
            if (line[x] + FRAME_RULE_CONTRAST < around && around >= levels.paper * FRAME_PAPER_SHARE)
                points.emplace_back(x, y);
        }
    }
    const std::vector<Rule> across = rulesIn(points, w, h, true, qRound(w * FRAME_MIN_SPAN));
    const std::vector<Rule> down = rulesIn(points, w, h, false, qRound(h * FRAME_MIN_SPAN));
    if (across.size() < 2 || down.size() < 2) return std::nullopt;
    // The frame: the outermost rules each way, where they stand at the copy's middle.
    const auto outermost = [](const std::vector<Rule>& rules) {
        const auto by_place = [](const Rule& a, const Rule& b) { return a.middle < b.middle; };
        return std::pair{*std::min_element(rules.cbegin(), rules.cend(), by_place),
                         *std::max_element(rules.cbegin(), rules.cend(), by_place)};
    };
    const auto [top, bottom] = outermost(across);
    const auto [left, right] = outermost(down);
    QPolygonF quad{crossing(top, left), crossing(top, right), crossing(bottom, right), crossing(bottom, left)};
    if (!pageShaped(quad)) return std::nullopt;
    double area = 0;
    for (int i = 0; i < 4; ++i) area += cross(QPointF(0, 0), quad[i], quad[(i + 1) % 4]);
    if (std::abs(area) / 2 < FRAME_MIN_AREA * w * h) return std::nullopt;
    for (QPointF& corner : quad) corner = (corner + QPointF(0.5, 0.5)) * step;
    return quad;
}

QImage ImagePreparer::squared(const QImage& grey, const QPolygonF& frame) {
    const QSizeF size = sideLengths(frame);
    const QPolygonF upright{QPointF(0, 0), QPointF(size.width(), 0), QPointF(size.width(), size.height()),
                            QPointF(0, size.height())};
    QTransform to_upright;
    if (!QTransform::quadToQuad(frame, upright, to_upright)) return grey;
    // The whole image as it maps, within a margin around the frame.
    const QRectF mapped = to_upright.map(QPolygonF(QRectF(grey.rect()))).boundingRect();
    const QRectF allowed = QRectF(upright.boundingRect())
                               .adjusted(-size.width() * FRAME_MARGIN_SHARE, -size.height() * FRAME_MARGIN_SHARE,
                                         size.width() * FRAME_MARGIN_SHARE, size.height() * FRAME_MARGIN_SHARE);
    const QRect bounds = mapped.intersected(allowed).toAlignedRect();
    if (bounds.isEmpty()) return grey;
    const int paper = inkAndPaper(grey, PAGE_PAPER_SHARE).paper;
    QImage out = resampled(grey, to_upright.inverted(), bounds, paper);
    // The table around the page, dark, would set the engine's threshold between it and the
    // paper, where a form's light print is lost: what is dark from the image's edge inward is
    // painted paper.
    const int w = out.width(), h = out.height();
    const int dark = qRound(paper * FRAME_TABLE_SHARE);
    std::vector<int> edge;
    for (int x = 0; x < w; ++x) edge.insert(edge.end(), {x, (h - 1) * w + x});
    for (int y = 0; y < h; ++y) edge.insert(edge.end(), {y * w, y * w + w - 1});
    uchar* bits = out.bits();
    const qsizetype stride = out.bytesPerLine();
    flood(std::move(edge), w, h, [&](size_t at) {
        uchar& level = bits[qsizetype(at) / w * stride + qsizetype(at) % w];
        if (level >= dark) return false;
        level = uchar(paper);
        return true;
    });
    return out;
}

}  // namespace velumo
