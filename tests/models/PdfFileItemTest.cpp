/*
 * Checks the defaults of a file entry and the one-line text shown for it. The summary starts with
 * the file name and then follows the first rule that applies: the state of an image, the note for
 * a file that is not an invoice, or the three invoice fields.
 */
#include "models/PdfFileItem.h"

#include <gtest/gtest.h>

using namespace velumo;

namespace {
// Makes an image entry in a given state. Without an error text the message stays empty, which the
// summary has to fill with a placeholder.
PdfFileItem image(const QString& status, const QString& error = {}) {
    PdfFileItem item{.file_path = QStringLiteral("/in/扫描件.jpg"), .page_count = 1};
    item.source_type = SourceType::IMAGE;
    item.status = status;
    item.error_message = error;
    return item;
}
}  // namespace

// A new entry needs just a path and a page count. An amount that was not found is an empty
// optional and not zero, and the file name is the last part of the path.
TEST(PdfFileItemTest, DefaultsAreThoseOfAReadyPdfInvoice) {
    const PdfFileItem item{.file_path = QStringLiteral("/a/b.pdf"), .page_count = 2};
    EXPECT_EQ(item.status, QStringLiteral("ready"));
    EXPECT_EQ(item.source_type, QStringLiteral("pdf"));
    EXPECT_TRUE(item.is_invoice_document);
    EXPECT_TRUE(item.page_sizes.empty());
    EXPECT_FALSE(item.total_amount.has_value());
    EXPECT_EQ(item.file_name(), QStringLiteral("b.pdf"));
    EXPECT_EQ(item.type_label(), QStringLiteral("PDF"));
    EXPECT_EQ(image(ItemStatus::READY).type_label(), QStringLiteral("图片"));
    PdfFileItem ofd{.file_path = QStringLiteral("/a/c.ofd"), .page_count = 1};
    ofd.source_type = SourceType::OFD;
    EXPECT_EQ(ofd.type_label(), QStringLiteral("OFD"));
}

TEST(PdfFileItemTest, SummaryFollowsTheFirstRuleThatApplies) {
    // Meets two rules at once: while recognition runs, the progress text wins, because whether the
    // file is an invoice is not settled yet.
    PdfFileItem notInvoiceImage = image(ItemStatus::RECOGNIZING);
    notInvoiceImage.is_invoice_document = false;

    PdfFileItem notInvoicePdf{.file_path = QStringLiteral("C/报销单.pdf"), .page_count = 1};
    notInvoicePdf.is_invoice_document = false;

    // A PDF never shows the image rules, whatever its status says.
    PdfFileItem pdfWithErrorStatus{.file_path = QStringLiteral("x.pdf"), .page_count = 1};
    pdfWithErrorStatus.status = ItemStatus::ERROR;

    // The recognised date is shown unchanged in its Chinese form, while the amount is printed with
    // the yen sign.
    PdfFileItem full{.file_path = QStringLiteral("/d/inv.pdf"), .page_count = 1};
    full.invoice_number = QStringLiteral("24112000000012345678");
    full.issue_date = QStringLiteral("2024年05月06日");
    full.total_amount = Money::parse(u"113.00");

    // A known amount of zero must read ¥0.00. A test for a nonzero value instead of a present one
    // would show it as not recognised.
    PdfFileItem zero{.file_path = QStringLiteral("z.pdf"), .page_count = 1};
    zero.total_amount = Money();

    // A failed image without a message falls back to 未识别 after the colon, so the line does not end
    // in nothing.
    const std::pair<PdfFileItem, QString> cases[] = {
        {image(ItemStatus::RECOGNIZING), QStringLiteral("扫描件.jpg | 图片文件识别中...")},
        {notInvoiceImage, QStringLiteral("扫描件.jpg | 图片文件识别中...")},
        {image(ItemStatus::ERROR), QStringLiteral("扫描件.jpg | 图片文件识别失败: 未识别")},
        {image(ItemStatus::ERROR, QStringLiteral("引擎不可用")),
         QStringLiteral("扫描件.jpg | 图片文件识别失败: 引擎不可用")},
        {notInvoicePdf, QStringLiteral("报销单.pdf | 非发票文件，不提取发票信息")},
        {pdfWithErrorStatus, QStringLiteral("x.pdf | 发票号码 未识别 | 金额 未识别 | 开票日期 未识别")},
        {full, QStringLiteral("inv.pdf | 发票号码 24112000000012345678 | 金额 ¥113.00 | 开票日期 2024年05月06日")},
        {zero, QStringLiteral("z.pdf | 发票号码 未识别 | 金额 ¥0.00 | 开票日期 未识别")},
    };
    for (const auto& [item, expected] : cases) EXPECT_EQ(item.summary(), expected);
    EXPECT_TRUE(notInvoicePdf.invoice_number.isEmpty());
}
