#pragma once

#include <QString>
#include <QStringView>

#include <compare>
#include <optional>
#include <string>

namespace velumo {

// An exact, non-negative amount of money with two decimal places.
// Stored as the decimal digits of the amount in cents, so a digit run of any
// length is represented exactly and sums never overflow.
class Money {
public:
    Money() = default;  // 0.00

    // Reads "digits.dd" (ASCII digits, exactly two after the full stop).
    // Leading zeros of the integer part are insignificant.
    static std::optional<Money> parse(QStringView text);
    static Money fromCents(unsigned long long cents);

    // "1234.50": no sign, no thousands separators, always two decimals.
    QString toString() const;
    // "¥1234.50"
    QString toYenString() const;

    Money operator+(const Money& other) const;
    Money& operator+=(const Money& other);

    std::strong_ordering operator<=>(const Money& other) const;
    bool operator==(const Money& other) const = default;

private:
    explicit Money(std::string cents);

    std::string m_cents = "0";  // no leading zeros; "0" for zero
};

}  // namespace velumo
