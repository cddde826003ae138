/*
 * Checks which items of a list count as repeats of an earlier one. The finder takes the whole list
 * and returns one entry per item in the same order: empty for a first occurrence, otherwise the
 * index of the first match and the reason. The tests go from the matching rules in a table to the
 * effect of user corrections and the message built from a match.
 */
#include "models/DuplicateFinder.h"

#include <gtest/gtest.h>

using namespace velumo;

namespace {

// Builds an item with just the fields that matter for matching. The default status is ready,
// because a number only counts once recognition has succeeded; pass another status to test that.
PdfFileItem invoice(const QString& name, const QString& number, const QString& code = {}, const QByteArray& hash = {},
                    const QString& status = ItemStatus::READY) {
    PdfFileItem item{.file_path = QStringLiteral("/in/") + name, .page_count = 1};
    item.invoice_number = number;
    item.details.invoice_code = code;
    item.content_hash = hash;
    item.status = status;
    return item;
}

using Match = DuplicateFinder::Match;
using Reason = DuplicateFinder::Reason;

}  // namespace

// A shared number is reported before shared content, and content decides when no number is there.
// Two different invoice codes part equal numbers, while a code missing on one side does not.
TEST(DuplicateFinderTest, LaterItemsOfTheSameInvoicePointAtTheFirst) {
    struct Case {
        const char* what;
        std::vector<PdfFileItem> items;
        std::vector<std::optional<Match>> expected;
    };
    const QByteArray bytes_a("a-bytes");
    const QByteArray bytes_b("b-bytes");
    // In the last case the number 1111111111 stands at 0, 2 and 3. Item 3 gets Match{0, ...} and
    // not 2, so matches do not form chains and a group can be collected by its first index.
    const std::vector<Case> cases = {
        {"renamed copy: same number and bytes, number reported first",
         {invoice("发票.pdf", "12345678", {}, bytes_a), invoice("发票(1).pdf", "12345678", {}, bytes_a)},
         {std::nullopt, Match{0, Reason::SameNumber}}},
        {"re-saved bytes, same number",
         {invoice("a.pdf", "12345678", {}, bytes_a), invoice("b.pdf", "12345678", {}, bytes_b)},
         {std::nullopt, Match{0, Reason::SameNumber}}},
        {"PDF and image of one invoice, code on one side only",
         {invoice("a.pdf", "12345678", "044031900111"), invoice("a.jpg", "12345678")},
         {std::nullopt, Match{0, Reason::SameNumber}}},
        {"same number under different codes is two invoices",
         {invoice("a.pdf", "12345678", "044031900111"), invoice("b.pdf", "12345678", "061002001211")},
         {std::nullopt, std::nullopt}},
        {"numbers of images not (or not successfully) recognised do not count yet",
         {invoice("a.pdf", "12345678"), invoice("b.jpg", "12345678", {}, {}, ItemStatus::RECOGNIZING),
          invoice("c.jpg", "12345678", {}, {}, ItemStatus::ERROR)},
         {std::nullopt, std::nullopt, std::nullopt}},
        {"empty numbers never match", {invoice("a.pdf", {}), invoice("b.pdf", {})}, {std::nullopt, std::nullopt}},
        {"identical content without a number",
         {invoice("a.pdf", {}, {}, bytes_a), invoice("b.pdf", {}, {}, bytes_a)},
         {std::nullopt, Match{0, Reason::SameContent}}},
        {"third copy points at the first, others untouched",
         {invoice("a.pdf", "1111111111"), invoice("b.pdf", "22222222"), invoice("c.pdf", "1111111111"),
          invoice("d.pdf", "1111111111")},
         {std::nullopt, std::nullopt, Match{0, Reason::SameNumber}, Match{0, Reason::SameNumber}}},
    };
    for (const Case& c : cases) EXPECT_EQ(DuplicateFinder::find(c.items), c.expected) << c.what;
}

TEST(DuplicateFinderTest, CorrectionsDecideWhatIsTheSame) {
    // The numbers differ in the third digit only, 3 against 8, as a misreading would leave them.
    std::vector<PdfFileItem> items{invoice("a.pdf", "12345678"), invoice("b.jpg", "12845678")};
    EXPECT_FALSE(DuplicateFinder::find(items)[1]);
    // The user fixes the misread digit: now they are one invoice.
    items[1].correction = ManualCorrection{QStringLiteral("12345678"), {}, std::nullopt};
    // The extra parentheses are needed: the preprocessor would split the macro argument at the
    // comma inside the braces.
    EXPECT_EQ(DuplicateFinder::find(items)[1], (Match{0, Reason::SameNumber}));
    // And a correction can also part two items.
    items[0].correction = ManualCorrection{QStringLiteral("99999999"), {}, std::nullopt};
    // Item 0 still holds the recognised 12345678, which equals the corrected number of item 1.
    // They part only because a correction takes the place of the recognised number instead of
    // adding a second one.
    EXPECT_FALSE(DuplicateFinder::find(items)[1]);
}

// The later file comes first in the call and in the sentence. The text follows the reason passed
// in and compares nothing itself: these items have no content hash, yet SameContent gives its
// sentence.
TEST(DuplicateFinderTest, DescriptionNamesBothFiles) {
    const PdfFileItem a = invoice("a.pdf", "12345678");
    const PdfFileItem b = invoice("b.pdf", "12345678");
    EXPECT_EQ(DuplicateFinder::describe(b, a, Reason::SameNumber),
              QStringLiteral("重复发票: b.pdf 与 a.pdf 的发票号码相同（12345678）"));
    EXPECT_EQ(DuplicateFinder::describe(b, a, Reason::SameContent),
              QStringLiteral("重复发票: b.pdf 与 a.pdf 的文件内容相同"));
}
