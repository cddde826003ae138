#include "core/ImageOcr.h"
#include "core/OfdParser.h"
#include "support/OfdTestPackage.h"
#include "support/PrivateHome.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace velumo;

namespace {

QString real_ofd(const char* name) {
    return QStringLiteral(VELUMO_SHARED_FIXTURES "/real-ofd/") + QString::fromUtf8(name);
}

struct RealInvoice {
    const char* file;
    const char* number;
    const char* date;
    const char* total;
    std::vector<PageSize> sizes_mm;
};

// The truth of the shared real files, as their README states it.
const std::vector<RealInvoice> REAL_INVOICES = {
    {"ofdrw__发票示例.ofd", "99999951", "2020年10月10日", "318.00", {{210, 140}}},
    {"ofdrw__20240531141733.ofd", "24112000000048542163", "2024年05月28日", "4449.00", {{210, 140}}},
    {"ofdrw__SignScaleError.ofd", "99934328", "2022年09月01日", "11.20", {{210, 140}}},
    {"rs_ofd__033002200811_26192800.ofd", "26192800", "2023年07月18日", "1300.00", {{210, 140}}},
    {"rs_ofd__dzfp_23442000000075223501_20230601201823.ofd",
     "23442000000075223501",
     "2023年05月23日",
     "49.28",
     {{210, 297}, {210, 148}}},
};

class OfdParserTest : public ::testing::Test {
protected:
    test::PrivateHome home;
};

TEST_F(OfdParserTest, RealInvoicesGiveTheirFieldsPagesAndSizes) {
    OfdParser parser;
    for (const RealInvoice& real : REAL_INVOICES) {
        SCOPED_TRACE(real.file);
        const PdfFileItem item = parser.parse(real_ofd(real.file));
        EXPECT_EQ(item.source_type, SourceType::OFD);
        EXPECT_EQ(item.type_label(), QStringLiteral("OFD"));
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(real.number));
        EXPECT_EQ(item.issue_date, QString::fromUtf8(real.date));
        EXPECT_EQ(item.total_amount, Money::parse(QString::fromUtf8(real.total)));
        ASSERT_EQ(item.page_count, int(real.sizes_mm.size()));
        ASSERT_EQ(item.page_sizes.size(), real.sizes_mm.size());
        for (size_t i = 0; i < real.sizes_mm.size(); ++i) {
            EXPECT_NEAR(item.page_sizes[i].first, real.sizes_mm[i].first * 72 / 25.4, 0.01);
            EXPECT_NEAR(item.page_sizes[i].second, real.sizes_mm[i].second * 72 / 25.4, 0.01);
        }
    }
}

TEST_F(OfdParserTest, GeneratedFilesAreClassifiedByWhatTheyShow) {
    // No OCR engine: a page without readable text then yields nothing from OCR either.
    ImageOcr::set_engine_factory([] { return std::unique_ptr<OcrEngine>(); });
    auto text = [](const char* characters) {
        return QByteArray(
                   "<ofd:Content><ofd:Layer><ofd:TextObject ID=\"5\" Boundary=\"10 10 150 8\" Font=\"1\" "
                   "Size=\"5\"><ofd:TextCode X=\"0\" Y=\"5\">") +
               characters + "</ofd:TextCode></ofd:TextObject></ofd:Layer></ofd:Content>";
    };
    const QByteArray tags_reference = "<ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>";
    const QByteArray tags =
        "<r><InvoiceNo>12345678</InvoiceNo><IssueDate>2023-07-18</IssueDate>"
        "<TaxInclusiveTotalAmount>100.00</TaxInclusiveTotalAmount></r>";
    const QByteArray number_only = "<r><InvoiceNo>12345678</InvoiceNo></r>";
    const struct {
        const char* name;
        QByteArray page;
        QByteArray tag_file;  // none when empty
        InvoiceInfo expected;
    } cases[] = {
        {"letter", text("通知函 请于本月内办理"), {}, {}},
        {"bank receipt with invoice tags", text("银行电子回单 交易金额 100.00 报销凭证"), tags, {}},
        {"private-use text, no structured data", text("\xee\x80\x80\xee\x80\x81\xee\x80\x82"), {}, {}},
        {"private-use text, a number alone", text("\xee\x80\x80\xee\x80\x81"), number_only, {}},
        {"private-use text, an invoice's data",
         text("\xee\x80\x80\xee\x80\x81"),
         tags,
         {true, QStringLiteral("12345678"), QStringLiteral("2023年07月18日"), Money::parse(u"100.00")}},
        {"invoice text",
         text("电子发票 发票号码：87654321 开票日期：2023年07月18日 价税合计 小写 ¥66.60"),
         {},
         {true, QStringLiteral("87654321"), QStringLiteral("2023年07月18日"), Money::parse(u"66.60")}},
    };
    QTemporaryDir dir;
    OfdParser parser;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::OfdTestPackage package =
            test::OfdTestPackage::single_page(c.page, c.tag_file.isEmpty() ? QByteArray() : tags_reference);
        if (!c.tag_file.isEmpty()) {
            package.add(QStringLiteral("Doc_0/Tags/CustomTags.xml"),
                        "<ofd:CustomTags xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CustomTag>"
                        "<ofd:FileLoc>Tag.xml</ofd:FileLoc></ofd:CustomTag></ofd:CustomTags>");
            package.add(QStringLiteral("Doc_0/Tags/Tag.xml"), c.tag_file);
        }
        const QString path = dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".ofd"));
        ASSERT_TRUE(package.write(path));
        const PdfFileItem item = parser.parse(path);
        EXPECT_EQ(item.is_invoice_document, c.expected.is_invoice);
        EXPECT_EQ(item.invoice_number, c.expected.invoice_number);
        EXPECT_EQ(item.issue_date, c.expected.issue_date);
        EXPECT_EQ(item.total_amount, c.expected.total_amount);
    }
}

struct SettleCase {
    const char* name;
    InvoiceInfo visible;
    OfdStructuredFields structured;
    const char* page_text;
    InvoiceInfo expected;
};

InvoiceInfo invoice(const char* number, const char* date, const char* total) {
    return {true, QString::fromUtf8(number), QString::fromUtf8(date),
            *total ? Money::parse(QString::fromUtf8(total)) : std::nullopt};
}

TEST(OfdParserSettleTest, StructuredDataCountsOnlyWhereThePageAgreesOrIsSilent) {
    const std::vector<SettleCase> cases = {
        {"printed structured number beats a decoy the text reading picked",
         invoice("11111111", "2022年09月01日", "11.20"),
         {QStringLiteral("99934328"), {}, {}},
         "原发票号码 11111111 发票号码 99934328",
         invoice("99934328", "2022年09月01日", "11.20")},
        {"structured values the page does not show lose to the page",
         invoice("12345678", "2022年09月01日", "11.20"),
         {QStringLiteral("87654321"), QStringLiteral("2021-01-02"), QStringLiteral("99.00")},
         "发票号码 12345678 开票日期 2022年09月01日 价税合计 ¥11.20",
         invoice("12345678", "2022年09月01日", "11.20")},
        {"structured values fill what the text leaves open",
         invoice("", "", ""),
         {QStringLiteral("99999951"), QStringLiteral("2020-10-10"), QStringLiteral("318")},
         "电子普通发票",
         invoice("99999951", "2020年10月10日", "318.00")},
        {"a total printed only on a later page is still printed",
         invoice("23442000000075223501", "2023年05月23日", "47.84"),
         {{}, {}, QStringLiteral("49.28")},
         "合计 ¥47.84 ¥1.44\n价税合计 ¥49.28",
         invoice("23442000000075223501", "2023年05月23日", "49.28")},
        {"the same date keeps the page's spelling",
         invoice("99934328", "2022年9月1日", ""),
         {{}, QStringLiteral("2022-09-01"), {}},
         "2022年9月1日",
         invoice("99934328", "2022年9月1日", "")},
        {"malformed structured values are ignored",
         invoice("", "", ""),
         {QStringLiteral("ABC"), QStringLiteral("2022-13-45"), QStringLiteral("lots")},
         "",
         invoice("", "", "")},
        {"a non-invoice stays one",
         InvoiceInfo{},
         {QStringLiteral("99999951"), {}, QStringLiteral("1.00")},
         "",
         InvoiceInfo{}},
    };
    for (const SettleCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OfdParser::_settle(c.visible, c.structured, QString::fromUtf8(c.page_text)), c.expected);
    }
}

}  // namespace
