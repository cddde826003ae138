/*
 * Does exact money arithmetic on strings of decimal digits counted in cents, without floating
 * point. Parsed text, integers and sums all pass through the private constructor, which strips
 * leading zeros. Comparison relies on that single spelling of a value, and toString puts the
 * decimal point back.
 */
#include "Money.h"

#include <algorithm>

namespace velumo {

namespace {

bool isAsciiDigit(QChar c) { return c >= u'0' && c <= u'9'; }

std::string stripLeadingZeros(std::string digits) {
    const auto first = digits.find_first_not_of('0');
    // Zeros alone, or an empty string, become the single digit that stands for zero.
    if (first == std::string::npos) return "0";
    digits.erase(0, first);
    return digits;
}

}  // namespace

Money::Money(std::string cents) : m_cents(stripLeadingZeros(std::move(cents))) {}

std::optional<Money> Money::parse(QStringView text) {
    const qsizetype dot = text.indexOf(u'.');
    // Refuses a missing full stop (-1) and one with no digit before it (0).
    if (dot <= 0 || text.size() - dot - 1 != 2) return std::nullopt;
    std::string digits;
    digits.reserve(static_cast<size_t>(text.size()));
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (i == dot) continue;
        if (!isAsciiDigit(text[i])) return std::nullopt;
        digits.push_back(static_cast<char>(text[i].unicode()));
    }
    return Money(std::move(digits));
}

Money Money::fromCents(unsigned long long cents) { return Money(std::to_string(cents)); }

QString Money::toString() const {
    std::string padded = m_cents;
    // Zeros in front leave a digit before the point: "5" becomes "005", then "0.05".
    if (padded.size() < 3) padded.insert(0, 3 - padded.size(), '0');
    padded.insert(padded.size() - 2, 1, '.');
    return QString::fromLatin1(padded.data(), static_cast<qsizetype>(padded.size()));
}

QString Money::toYenString() const { return QStringLiteral("¥") + toString(); }

Money Money::operator+(const Money& other) const {
    const std::string& a = m_cents;
    const std::string& b = other.m_cents;
    std::string sum;
    sum.reserve(std::max(a.size(), b.size()) + 1);
    int carry = 0;
    auto ia = a.rbegin();
    auto ib = b.rbegin();
    // Adds from the last digit on, and a carry left at the end makes one more digit: "995" + "7"
    // collects "2001", reversed to "1002".
    while (ia != a.rend() || ib != b.rend() || carry) {
        int digit = carry;
        if (ia != a.rend()) digit += *ia++ - '0';
        if (ib != b.rend()) digit += *ib++ - '0';
        sum.push_back(static_cast<char>('0' + digit % 10));
        carry = digit / 10;
    }
    std::reverse(sum.begin(), sum.end());
    return Money(std::move(sum));
}

Money& Money::operator+=(const Money& other) { return *this = *this + other; }

std::strong_ordering Money::operator<=>(const Money& other) const {
    // Without leading zeros the longer number is the larger; text order alone would put "1000"
    // before "999".
    if (m_cents.size() != other.m_cents.size()) return m_cents.size() <=> other.m_cents.size();
    return m_cents.compare(other.m_cents) <=> 0;
}

}  // namespace velumo
