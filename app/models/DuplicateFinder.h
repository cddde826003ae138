#pragma once

#include "PdfFileItem.h"

#include <QString>

#include <optional>
#include <vector>

namespace velumo {

// Which items of a list are the same invoice as an earlier item. Downloads get renamed
// and re-saved, so names and formats do not count: equal invoice numbers do (with equal
// codes where both items have one), and so do equal file contents. Computed from the
// list as it is, so it follows every removal, move, recognition result and correction.
class DuplicateFinder {
public:
    enum class Reason { SameNumber, SameContent };
    struct Match {
        int original = -1;  // index of the first item of the same invoice
        Reason reason = Reason::SameNumber;
        bool operator==(const Match& other) const = default;
    };

    // One entry per item: the first earlier item it repeats, or nothing.
    static std::vector<std::optional<Match>> find(const std::vector<PdfFileItem>& items);
    static bool same_invoice(const PdfFileItem& first, const PdfFileItem& second);
    // "重复发票: B 与 A 的发票号码相同（12345678）", one line of the import report.
    static QString describe(const PdfFileItem& duplicate, const PdfFileItem& original, Reason reason);
};

}  // namespace velumo
