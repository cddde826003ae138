#pragma once

#include "Money.h"

#include <QDate>
#include <QString>

#include <optional>

namespace velumo {

// The number, date and total a user typed for one item. It wins over whatever
// recognition reads, now or later, for as long as the item stays in the list.
struct ManualCorrection {
    QString invoice_number;  // digits, or empty
    QString issue_date;      // a real date as typed, or empty
    std::optional<Money> total_amount;

    // Digits only (empty allowed: "not known").
    static bool is_valid_number(const QString& text);
    // "2024-05-06", "2024/5/6" or "2024年05月06日", optionally followed by a time;
    // nothing for text that names no real day.
    static std::optional<QDate> parse_date(const QString& text);
    // "12", "12.5" or "12.50": an exact amount with at most two decimals; nothing for
    // anything else (signs, separators, more decimals).
    static std::optional<Money> parse_amount(const QString& text);

    bool operator==(const ManualCorrection& other) const = default;
};

}  // namespace velumo
