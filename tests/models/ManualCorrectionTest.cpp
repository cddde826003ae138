/*
 * Checks what a user may type as a correction and how it then appears in the row text. Dates,
 * amounts and numbers are each turned into an exact value or refused, with no guess in between. An
 * accepted correction takes precedence over the recognised fields and over the item's status.
 */
#include "models/ManualCorrection.h"
#include "models/PdfFileItem.h"

#include <gtest/gtest.h>

using namespace velumo;

TEST(ManualCorrectionTest, AcceptsOnlyWhatCanBeUsedExactly) {
    struct DateCase {
        const char* text;
        std::optional<QDate> expected;
    };
    // Separators, missing leading zeros, spaces and a trailing time are tolerated, but the day
    // must exist: 29 February passes in 2024 and fails in 2023. Eight digits without separators
    // are refused.
    const std::vector<DateCase> dates = {
        {"2024-05-06", QDate(2024, 5, 6)},
        {"2024/5/6", QDate(2024, 5, 6)},
        {"2024年05月06日", QDate(2024, 5, 6)},
        {"2022 年 07 月 03 日", QDate(2022, 7, 3)},
        {"2024-01-15 08:30", QDate(2024, 1, 15)},
        {"2024-02-29", QDate(2024, 2, 29)},
        {"2023-02-29", std::nullopt},
        {"2024-13-01", std::nullopt},
        {"20240506", std::nullopt},
        {"明天", std::nullopt},
    };
    for (const DateCase& c : dates)
        EXPECT_EQ(ManualCorrection::parse_date(QString::fromUtf8(c.text)), c.expected) << c.text;

    struct AmountCase {
        const char* text;
        const char* expected;  // nullptr: refused
    };
    // Missing decimals are filled up, so 113.5 becomes 113.50, and spaces around the text are
    // ignored. A third decimal is refused rather than rounded, as are signs, thousands separators
    // and a full stop without digits after it.
    const std::vector<AmountCase> amounts = {
        {"113", "113.00"},     {"113.5", "113.50"},
        {" 0.05 ", "0.05"},    {"12345678901234567890.99", "12345678901234567890.99"},
        {"113.005", nullptr},  {"-5.00", nullptr},
        {"1,234.00", nullptr}, {"¥5.00", nullptr},
        {"", nullptr},         {"5.", nullptr},
    };
    for (const AmountCase& c : amounts) {
        const std::optional<Money> parsed = ManualCorrection::parse_amount(QString::fromUtf8(c.text));
        // A wrongly refused amount is shown as an empty string, which differs from each expected
        // text, so the check fails without reading an empty optional.
        if (c.expected)
            EXPECT_EQ(parsed ? parsed->toString() : QString(), QString::fromLatin1(c.expected)) << c.text;
        else
            EXPECT_FALSE(parsed) << c.text;
    }

    EXPECT_TRUE(ManualCorrection::is_valid_number(QStringLiteral("24112000000012345678")));
    // An empty number is valid, since the user may clear a field that was recognised wrongly.
    EXPECT_TRUE(ManualCorrection::is_valid_number(QString()));
    EXPECT_FALSE(ManualCorrection::is_valid_number(QStringLiteral("1234 5678")));
    EXPECT_FALSE(ManualCorrection::is_valid_number(QStringLiteral("No12345678")));
}

// The row shows the date as typed, 2019-03-19, although the recognised one was in the Chinese
// form.
TEST(ManualCorrectionTest, CorrectedValuesReplaceRecognisedOnesInTheRowText) {
    PdfFileItem item{.file_path = QStringLiteral("/in/scan.jpg"), .page_count = 1};
    item.source_type = SourceType::IMAGE;
    item.invoice_number = QStringLiteral("12845678");
    item.issue_date = QStringLiteral("2019年03月19日");
    item.total_amount = Money::parse(u"112.20");
    item.correction =
        ManualCorrection{QStringLiteral("12345678"), QStringLiteral("2019-03-19"), Money::parse(u"121.20")};
    const QString expected = QStringLiteral("scan.jpg | 发票号码 12345678 | 金额 ¥121.20 | 开票日期 2019-03-19");
    EXPECT_EQ(item.summary(), expected);
    // Whatever recognition says about the file, what the user typed is shown.
    item.status = ItemStatus::ERROR;
    EXPECT_EQ(item.summary(), expected);
    item.status = ItemStatus::READY;
    // Without a correction this flag would replace the fields with a note that the file is not an
    // invoice.
    item.is_invoice_document = false;
    EXPECT_EQ(item.summary(), expected);
    // Emptied fields show as not recognised.
    item.correction = ManualCorrection{};
    // The item still holds 12845678 and 112.20 from recognition. A correction that is present
    // replaces all three fields at once, so an empty one hides them instead of falling back.
    EXPECT_EQ(item.summary(), QStringLiteral("scan.jpg | 发票号码 未识别 | 金额 未识别 | 开票日期 未识别"));
}
