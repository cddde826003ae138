/*
 * Checks an amount type that stays exact at any length. Text enters through a strict parser that
 * returns an empty optional on anything but digits, a full stop and two digits. Sums, comparisons
 * and output then work on the value, so leading zeros and the length of the text have no
 * influence.
 */
#include "models/Money.h"

#include <gtest/gtest.h>

using velumo::Money;

// Leading zeros are accepted and dropped, so 007.05 prints as 7.05. Full-width digits are refused
// although Unicode classes them as digits, and a minus sign is refused too, so parsed amounts are
// not negative.
TEST(MoneyTest, ParsesOnlyDigitsFullStopTwoDigits) {
    struct Case {
        const char16_t* text;
        const char* expected;  // nullptr: rejected
    };
    const Case cases[] = {
        {u"0.00", "0.00"},   {u"12.30", "12.30"},    {u"007.05", "7.05"},     {u"100.00", "100.00"},
        {u"12.3", nullptr},  {u"12.345", nullptr},   {u".50", nullptr},       {u"12", nullptr},
        {u"-1.00", nullptr}, {u"1,234.00", nullptr}, {u"１２.３４", nullptr}, {u"", nullptr},
        {u"1.2.3", nullptr},
    };
    for (const Case& c : cases) {
        const auto parsed = Money::parse(QString::fromUtf16(c.text));
        if (c.expected == nullptr) {
            EXPECT_FALSE(parsed.has_value()) << QString::fromUtf16(c.text).toStdString();
        } else {
            ASSERT_TRUE(parsed.has_value()) << QString::fromUtf16(c.text).toStdString();
            EXPECT_EQ(parsed->toString().toStdString(), c.expected);
        }
    }
}

TEST(MoneyTest, DigitRunsBeyondAnyMachineIntegerStayExact) {
    // In cents this has 41 digits, more than a 128-bit integer can hold. Adding 0.01 must carry
    // from the cents through the last 9, turning ...789.99 into ...790.00.
    const QString huge = QStringLiteral("123456789012345678901234567890123456789.99");
    const auto a = Money::parse(huge);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->toString(), huge);
    const auto sum = *a + *Money::parse(u"0.01");
    EXPECT_EQ(sum.toString(), QStringLiteral("123456789012345678901234567890123456790.00"));
    EXPECT_GT(sum, *a);
}

TEST(MoneyTest, SumsCarryAcrossTheDecimalPoint) {
    Money total;
    // The running total is 1.00, 1.00 + 99.99 = 100.99 and then 101.00, so it carries from cents
    // to units and grows by two digits on the way.
    for (const char16_t* text : {u"0.99", u"0.01", u"99.99", u"0.01"}) total += *Money::parse(text);
    EXPECT_EQ(total.toString(), QStringLiteral("101.00"));
    EXPECT_EQ(Money().toString(), QStringLiteral("0.00"));
    EXPECT_EQ(Money::fromCents(5).toString(), QStringLiteral("0.05"));
}

// Comparing text would put 2025.12 after 10000.00, because 2 sorts after 1, and 113.00 before
// 13.00.
TEST(MoneyTest, ComparesByValueNotByText) {
    EXPECT_EQ(*Money::parse(u"007.50"), *Money::parse(u"7.50"));
    EXPECT_LT(*Money::parse(u"99.99"), *Money::parse(u"100.00"));
    EXPECT_LT(*Money::parse(u"2025.12"), *Money::parse(u"10000.00"));
    EXPECT_GT(*Money::parse(u"113.00"), *Money::parse(u"13.00"));
}

TEST(MoneyTest, YenTextHasSignAndNoSeparators) {
    EXPECT_EQ(Money::parse(u"1234567.80")->toYenString(), QStringLiteral("¥1234567.80"));
    EXPECT_EQ(Money().toYenString(), QStringLiteral("¥0.00"));
}
