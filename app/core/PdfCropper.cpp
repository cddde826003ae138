/*
 * Finds the area of a page that holds content and makes a smaller page showing just that area.
 * Text words, vector drawings and images are merged into one rectangle, with page numbers in the
 * footer left out. A rule chosen by file name or page shape then pads the rectangle and limits how
 * far it may shrink. Detection works in MuPDF coordinates, with y growing downwards, and the crop
 * converts to PDF coordinates, with y growing upwards. When nothing is found or the gain is too
 * small, the source page is returned as it is.
 */
#include "PdfCropper.h"

#include "utils/MuPdfContext.h"

#include <QFileInfo>

#include <algorithm>

namespace velumo {

namespace {

// The anchors and the group around the pattern make the whole word match, so 3/12 is a page number
// but A3/12 is not.
QRegularExpression footer_pattern(const QString& pattern) {
    // Digits of any script count, full-width ones included.
    return QRegularExpression(QStringLiteral("^(?:%1)$").arg(pattern), QRegularExpression::UseUnicodePropertiesOption |
                                                                           QRegularExpression::CaseInsensitiveOption);
}

// Collects the bounds of vector drawings and of every image placement while
// a page is run through it. Plain data only: it lives inside MuPDF calls.
struct ContentDevice {
    // Must stay the first member: MuPDF passes the callbacks an fz_device pointer, which they cast
    // back to ContentDevice.
    fz_device super;
    bool found;
    fz_rect box;
};

// Infinite and inverted rectangles would spoil the union and are dropped. Zero width or height is
// kept, since a thin rule is still content.
void add_box(ContentDevice* device, fz_rect rect) {
    if (fz_is_infinite_rect(rect) || rect.x1 < rect.x0 || rect.y1 < rect.y0) return;
    if (!device->found) {
        device->box = rect;
        device->found = true;
        return;
    }
    device->box.x0 = std::min(device->box.x0, rect.x0);
    device->box.y0 = std::min(device->box.y0, rect.y0);
    device->box.x1 = std::max(device->box.x1, rect.x1);
    device->box.y1 = std::max(device->box.y1, rect.y1);
}

void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*, const float*,
               float, fz_color_params) {
    add_box(reinterpret_cast<ContentDevice*>(dev), fz_bound_path(ctx, path, nullptr, ctm));
}

// Passing the stroke state lets the bounds include the line width, which a fill does not have.
void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                 fz_colorspace*, const float*, float, fz_color_params) {
    add_box(reinterpret_cast<ContentDevice*>(dev), fz_bound_path(ctx, path, stroke, ctm));
}

// An image fills the unit square, so the matrix alone gives its place: scaling by 200 and 100 with
// an offset of 50, 60 yields the box 50, 60 to 250, 160.
void fill_image(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, float, fz_color_params) {
    add_box(reinterpret_cast<ContentDevice*>(dev), fz_transform_rect(fz_unit_rect, ctm));
}

void fill_image_mask(fz_context*, fz_device* dev, fz_image*, fz_matrix ctm, fz_colorspace*, const float*, float,
                     fz_color_params) {
    add_box(reinterpret_cast<ContentDevice*>(dev), fz_transform_rect(fz_unit_rect, ctm));
}

// MuPDF skips callbacks that are not set, so text, shadings and clips add nothing here. A clipped
// drawing therefore counts with its full bounds, which are later clamped to the page.
ContentDevice* new_content_device(fz_context* ctx) {
    auto* device = fz_new_derived_device(ctx, ContentDevice);
    device->super.fill_path = fill_path;
    device->super.stroke_path = stroke_path;
    device->super.fill_image = fill_image;
    device->super.fill_image_mask = fill_image_mask;
    device->found = false;
    device->box = fz_empty_rect;
    return device;
}

PdfCropper::Rect from_fz(fz_rect r) { return {r.x0, r.y0, r.x1, r.y1}; }

bool is_space(int c) { return c <= 32 || QChar::isSpace(static_cast<char32_t>(c)); }

}  // namespace

// Order matters, because the aspect ranges overlap and the first match wins. Two of these names
// are also looked up literally in _select_rule without a check for a missing entry, so rename them
// in both places.
const std::vector<CropRule> PdfCropper::RULES = {
    {QStringLiteral("电子发票纵向模板"), 1.3, 1.48, 10, 12, 0.09, 0.08, 0.84, 0.86},
    {QStringLiteral("行程单纵向模板"), 1.2, 1.3, 10, 12, 0.08, 0.6, 0.86, 0.4},
    {QStringLiteral("运单明细模板"), 1.2, 1.6, 10, 14, 0.09, 0.76, 0.84, 0.24},
};

const CropRule PdfCropper::DEFAULT_RULE = {QStringLiteral("通用模板"), 0, 99, 10, 10, 0.06, 0.06, 0.88, 0.88};

const std::vector<QRegularExpression> PdfCropper::FOOTER_PAGE_NUMBER_PATTERNS = {
    footer_pattern(QStringLiteral("页码[:：]?\\s*\\d+\\s*/\\s*\\d+")),
    footer_pattern(QStringLiteral("第\\s*\\d+\\s*页")),
    footer_pattern(QStringLiteral("\\d+\\s*/\\s*\\d+")),
    footer_pattern(QStringLiteral("\\d+\\s*-\\s*\\d+")),
    footer_pattern(QStringLiteral("page\\s*\\d+(?:\\s*/\\s*\\d+)?")),
};

PageObject PdfCropper::apply_crop(const PageObject& source_page, const QString& pdf_path, int page_index) const {
    return crop_to(source_page, _detect_crop_rect(pdf_path, page_index));
}

// Without a crop, with an empty one, or with one at least as large as the page in both directions,
// the source page is returned unchanged.
PageObject PdfCropper::crop_to(const PageObject& source_page, const std::optional<Rect>& crop) {
    if (!crop) return source_page;
    return qpdf_call([&] {
        const auto [w0, h0] = source_page.media_box_size();
        const double cw = crop->width();
        const double ch = crop->height();
        if (cw <= 0 || ch <= 0) return source_page;
        if (cw >= w0 && ch >= h0) return source_page;

        // MuPDF measures from the media box's top-left corner; move the crop
        // box's bottom-left corner onto the new page's origin.
        const auto [llx, lly] = source_page.media_box_origin();
        // On a 595 x 842 page with its origin at 0, 0, a crop from y 100 to 500 measured from the
        // top has its lower edge 842 - 500 = 342 above the bottom, so the content moves down by
        // 342.
        const QPDFMatrix shift(1, 0, 0, 1, -(llx + crop->x0), -(lly + h0 - crop->y1));
        PageObject cropped = PageObject::blank(source_page.document, cw, ch);
        // The whole source page goes into the form; what lies outside the crop is hidden by the
        // smaller media box, not deleted.
        cropped.place(source_page, shift);
        // A seal or signature is often an annotation; it must stay on the page.
        cropped.page.copyAnnotations(source_page.page, shift);
        return cropped;
    });
}

// The content step also reports the page bounds, which rule selection, clamping and the final test
// all need, so it runs first.
std::optional<PdfCropper::Rect> PdfCropper::_detect_crop_rect(const QString& pdf_path, int page_index) const {
    Rect page_rect;
    const std::optional<Rect> content = _extract_content_rect(pdf_path, page_index, &page_rect);
    if (!content) return std::nullopt;
    const CropRule& rule = _select_rule(pdf_path, page_rect);
    const Rect padded{content->x0 - rule.padding_x, content->y0 - rule.padding_y, content->x1 + rule.padding_x,
                      content->y1 + rule.padding_y};
    const Rect clamped = _clamp_rect(padded, page_rect, rule);
    if (!_is_crop_useful(clamped, page_rect)) return std::nullopt;
    return clamped;
}

std::optional<PdfCropper::Rect> PdfCropper::_extract_content_rect(const QString& pdf_path, int page_index,
                                                                  Rect* page_rect) {
    // Declared first so that it is destroyed last, after the document, page, text and device that
    // use it.
    MuPdfContext ctx;
    const QByteArray path = pdf_path.toUtf8();
    FzDocument document(ctx, ctx.call([&] { return fz_open_document(ctx, path.constData()); }));
    FzPage page(ctx, ctx.call([&] { return fz_load_page(ctx, document.get(), page_index); }));
    const Rect bounds = from_fz(ctx.call([&] { return fz_bound_page(ctx, page.get()); }));
    if (page_rect) *page_rect = bounds;

    fz_stext_options options{};
    // Whitespace is kept because it separates the words below, and text outside the media box is
    // dropped so that it cannot stretch the content area.
    options.flags = FZ_STEXT_PRESERVE_LIGATURES | FZ_STEXT_PRESERVE_WHITESPACE | FZ_STEXT_MEDIABOX_CLIP;
    FzStextPage text(ctx, ctx.call([&] { return fz_new_stext_page_from_page(ctx, page.get(), &options); }));

    std::optional<Rect> content;
    for (fz_stext_block* block = text->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            QString word;
            fz_rect box = fz_empty_rect;
            // Adds the finished word to the content unless it is a footer page number, then resets
            // for the next one. Consecutive spaces are harmless, as an empty word adds nothing.
            const auto finish_word = [&] {
                if (!word.isEmpty() && !_should_ignore_footer_word(from_fz(box), word, bounds))
                    content = _union_rect(content, from_fz(box));
                word.clear();
                box = fz_empty_rect;
            };
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                if (is_space(ch->c)) {
                    finish_word();
                    continue;
                }
                word += QString::fromUcs4(reinterpret_cast<const char32_t*>(&ch->c), 1);
                box = fz_union_rect(box, fz_rect_from_quad(ch->quad));
            }
            // The last word of a line may have no space after it, so it is closed here.
            finish_word();
        }
    }

    ContentDevice* raw = ctx.call([&] { return new_content_device(ctx); });
    FzDevice device(ctx, &raw->super);
    // The identity matrix keeps the drawing boxes in the same coordinates as the text and page
    // bounds. Running the page includes its annotations, so a seal widens the content area too.
    ctx.call([&] {
        fz_run_page(ctx, page.get(), device.get(), fz_identity, nullptr);
        fz_close_device(ctx, device.get());
    });
    if (raw->found) content = _union_rect(content, from_fz(raw->box));
    return content;
}

// A word is ignored only if it is low, small and shaped like a page number. On a 595 x 842 page it
// must start at y 715.7 or below, be at most 18 high and at most 107.1 wide.
bool PdfCropper::_should_ignore_footer_word(const Rect& word, const QString& text, const Rect& page_rect) {
    if (word.y0 < page_rect.y0 + 0.85 * page_rect.height()) return false;
    if (word.height() > 18) return false;
    if (word.width() > 0.18 * page_rect.width()) return false;
    QString compact = text.trimmed();
    compact.remove(QRegularExpression(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption));
    return std::any_of(FOOTER_PAGE_NUMBER_PATTERNS.begin(), FOOTER_PAGE_NUMBER_PATTERNS.end(),
                       [&](const QRegularExpression& pattern) { return pattern.match(compact).hasMatch(); });
}

// File name words take precedence over the page shape, and the first group over the second: a name
// with both 行程 and 明细 gets the rule of the first group.
const CropRule& PdfCropper::_select_rule(const QString& pdf_path, const Rect& page_rect) {
    const QString name = QFileInfo(pdf_path).fileName();
    const auto contains_any = [&](std::initializer_list<const char16_t*> words) {
        return std::any_of(words.begin(), words.end(),
                           [&](const char16_t* word) { return name.contains(QString::fromUtf16(word)); });
    };
    const auto by_name = [](const QString& rule_name) -> const CropRule& {
        return *std::find_if(RULES.begin(), RULES.end(), [&](const CropRule& r) { return r.name == rule_name; });
    };
    if (contains_any({u"行程", u"报销单"})) return by_name(QStringLiteral("行程单纵向模板"));
    if (contains_any({u"运单", u"明细", u"顺丰", u"快递"})) return by_name(QStringLiteral("运单明细模板"));
    const double aspect = page_rect.height() / std::max(page_rect.width(), 1.0);
    // A portrait A4 page, 842 / 595 = 1.415, fits the first and third ranges and takes the first.
    for (const CropRule& rule : RULES) {
        if (rule.min_aspect_ratio <= aspect && aspect <= rule.max_aspect_ratio) return rule;
    }
    return DEFAULT_RULE;
}

// Keeps the crop on the page and limits what each side may lose. With a ratio of 0.09 on a page
// 600 wide, the left edge stops at 54 and the right edge at 546, even if the content is narrower.
PdfCropper::Rect PdfCropper::_clamp_rect(const Rect& rect, const Rect& page_rect, const CropRule& rule) {
    const double width = page_rect.width();
    const double height = page_rect.height();
    const double max_left = page_rect.x0 + width * rule.max_crop_ratio_x;
    const double max_right = page_rect.x1 - width * rule.max_crop_ratio_x;
    const double max_top = page_rect.y0 + height * rule.max_crop_ratio_y;
    const double max_bottom = page_rect.y1 - height * rule.max_crop_ratio_y;

    Rect r{std::min(std::max(rect.x0, page_rect.x0), max_left), std::min(std::max(rect.y0, page_rect.y0), max_top),
           std::max(std::min(rect.x1, page_rect.x1), max_right), std::max(std::min(rect.y1, page_rect.y1), max_bottom)};

    // A crop that is still too narrow grows equally on both sides, up to the page edges. With a
    // ratio of 0.84 on a width of 600 the minimum is 504, so 100 to 500 gains 52 per side and
    // becomes 48 to 552.
    const double min_width = width * rule.min_result_ratio_x;
    if (r.width() < min_width) {
        const double extra = (min_width - r.width()) / 2;
        r.x0 = std::max(page_rect.x0, r.x0 - extra);
        r.x1 = std::min(page_rect.x1, r.x1 + extra);
    }
    const double min_height = height * rule.min_result_ratio_y;
    if (r.height() < min_height) {
        const double extra = (min_height - r.height()) / 2;
        r.y0 = std::max(page_rect.y0, r.y0 - extra);
        r.y1 = std::min(page_rect.y1, r.y1 + extra);
    }
    return r;
}

// Saving at least 6 points in one direction is enough; below that in both, the page is left
// uncropped.
bool PdfCropper::_is_crop_useful(const Rect& crop, const Rect& page_rect) {
    return page_rect.width() - crop.width() >= 6 || page_rect.height() - crop.height() >= 6;
}

// The first rectangle is taken as it is, so no made-up starting box at 0, 0 can enlarge the
// result.
std::optional<PdfCropper::Rect> PdfCropper::_union_rect(const std::optional<Rect>& current, const Rect& addition) {
    if (!current) return addition;
    return Rect{std::min(current->x0, addition.x0), std::min(current->y0, addition.y0),
                std::max(current->x1, addition.x1), std::max(current->y1, addition.y1)};
}

}  // namespace velumo
