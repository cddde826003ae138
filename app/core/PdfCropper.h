#pragma once

#include "core/CropRule.h"
#include "core/PageObject.h"

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <vector>

namespace velumo {

// Trims blank borders around an invoice page by template rules. Content is
// found on the page as stored in its file (MuPDF page coordinates: origin
// top-left, y downward); the crop is applied to the page object handed in.
class PdfCropper {
public:
    struct Rect {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        double width() const { return x1 - x0; }
        double height() const { return y1 - y0; }
        bool operator==(const Rect&) const = default;
    };

    static const std::vector<CropRule> RULES;
    static const CropRule DEFAULT_RULE;
    static const std::vector<QRegularExpression> FOOTER_PAGE_NUMBER_PATTERNS;

    // source_page itself when nothing is worth cutting, otherwise a new page
    // (in source_page's document) that shows exactly the crop box. The page's
    // annotations come along, moved with the content.
    PageObject apply_crop(const PageObject& source_page, const QString& pdf_path, int page_index) const;

    // apply_crop in two steps, so the slow one (reading the page's content) can run on
    // another thread: the crop box of the stored page, none when nothing is worth cutting;
    // then that box applied to a page object (any thread that owns its document).
    std::optional<Rect> _detect_crop_rect(const QString& pdf_path, int page_index) const;
    static PageObject crop_to(const PageObject& source_page, const std::optional<Rect>& crop);
    // The cropping template of a page: by its file name first, then by its shape.
    static const CropRule& _select_rule(const QString& pdf_path, const Rect& page_rect);
    // `rect` within what `rule` allows on the page: no side trimmed by more than the rule's
    // share, at least the rule's share of each side kept, widened evenly up to the edges.
    static Rect _clamp_rect(const Rect& rect, const Rect& page_rect, const CropRule& rule);
    // Whether a word is a page number in the footer band, which does not count as content.
    static bool _should_ignore_footer_word(const Rect& word, const QString& text, const Rect& page_rect);

private:
    // The union of words (footer page numbers left out), drawings and image
    // placements; none when the page shows nothing.
    static std::optional<Rect> _extract_content_rect(const QString& pdf_path, int page_index, Rect* page_rect);
    static bool _is_crop_useful(const Rect& crop, const Rect& page_rect);
    static std::optional<Rect> _union_rect(const std::optional<Rect>& current, const Rect& addition);
};

}  // namespace velumo
