/*
 * Runs OFD files through OfdParser and compares the invoice fields, page count and page sizes it
 * reports. Real invoices check the whole path against known values. Generated one-page packages
 * then set the visible page text against a tag file with structured data, to pin down which of the
 * two wins for each field. The generated tests replace the OCR engine factory with one that
 * returns no engine, so that results rest on the text and the tags alone.
 */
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

// `sizes_mm` has one entry per page, in page order, so its length is also the expected page count.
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

// GoogleTest builds a new fixture object for each test, so each one gets its own private home
// before its body runs.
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
        // Both counts must hold before the loop below uses the same index on the two lists.
        ASSERT_EQ(item.page_count, int(real.sizes_mm.size()));
        ASSERT_EQ(item.page_sizes.size(), real.sizes_mm.size());
        for (size_t i = 0; i < real.sizes_mm.size(); ++i) {
            // The parser reports points: 210 mm is 210 * 72 / 25.4, about 595.28.
            EXPECT_NEAR(item.page_sizes[i].first, real.sizes_mm[i].first * 72 / 25.4, 0.01);
            EXPECT_NEAR(item.page_sizes[i].second, real.sizes_mm[i].second * 72 / 25.4, 0.01);
        }
    }
}

// A page of text lines, one below the other, in the package's font.
QByteArray text_page(const QStringList& lines) {
    QByteArray objects;
    for (int i = 0; i < lines.size(); ++i)
        objects += "<ofd:TextObject ID=\"" + QByteArray::number(5 + i) + "\" Boundary=\"10 " +
                   QByteArray::number(10 + 10 * i) + " 150 8\" Font=\"1\" Size=\"5\"><ofd:TextCode X=\"0\" Y=\"5\">" +
                   lines[i].toUtf8() + "</ofd:TextCode></ofd:TextObject>";
    return "<ofd:Content><ofd:Layer>" + objects + "</ofd:Layer></ofd:Content>";
}

// The invoice's own data as a tag file states it; empty values are left out.
QByteArray tag_file(const char* number, const char* date, const char* total) {
    QByteArray fields;
    // Looks at the first character, so a missing value is passed as "" and never as a null
    // pointer.
    if (*number) fields += QByteArray("<InvoiceNo>") + number + "</InvoiceNo>";
    if (*date) fields += QByteArray("<IssueDate>") + date + "</IssueDate>";
    if (*total) fields += QByteArray("<TaxInclusiveTotalAmount>") + total + "</TaxInclusiveTotalAmount>";
    // Even with all three values empty this returns a root element, so parse_package() still adds
    // a tag file.
    return "<r>" + fields + "</r>";
}

// Writes a one-page package (with a tag file unless `tags` is empty) named after the
// case and parses it.
PdfFileItem parse_package(const QTemporaryDir& dir, const char* name, const QByteArray& page, const QByteArray& tags) {
    // The tags are reached in steps: the document names Tags/CustomTags.xml, and that names
    // Tag.xml, which lies in the same folder.
    test::OfdTestPackage package = test::OfdTestPackage::single_page(
        page, tags.isEmpty() ? QByteArray() : QByteArray("<ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>"));
    if (!tags.isEmpty()) {
        package.add(QStringLiteral("Doc_0/Tags/CustomTags.xml"),
                    "<ofd:CustomTags xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CustomTag>"
                    "<ofd:FileLoc>Tag.xml</ofd:FileLoc></ofd:CustomTag></ofd:CustomTags>");
        package.add(QStringLiteral("Doc_0/Tags/Tag.xml"), tags);
    }
    // The case name becomes the file name, so it must not contain a slash.
    const QString path = dir.filePath(QString::fromUtf8(name) + QStringLiteral(".ofd"));
    EXPECT_TRUE(package.write(path));
    return OfdParser().parse(path);
}

// A default InvoiceInfo in a case table stands for a file that is no invoice and must yield no
// fields either.
void expect_fields(const PdfFileItem& item, const InvoiceInfo& expected) {
    EXPECT_EQ(item.is_invoice_document, expected.is_invoice);
    EXPECT_EQ(item.invoice_number, expected.invoice_number);
    EXPECT_EQ(item.issue_date, expected.issue_date);
    EXPECT_EQ(item.total_amount, expected.total_amount);
}

TEST_F(OfdParserTest, GeneratedFilesAreClassifiedByWhatTheyShow) {
    // No OCR engine: a page without readable text then yields nothing from OCR either.
    ImageOcr::set_engine_factory([] { return std::unique_ptr<OcrEngine>(); });
    // The escaped bytes in the cases are UTF-8 for U+E000 and the code points after it. They
    // belong to the private-use area and have no agreed meaning, so such a page has text that
    // nobody can read.
    auto text = [](const char* characters) { return text_page({QString::fromUtf8(characters)}); };
    const QByteArray tags = tag_file("12345678", "2023-07-18", "100.00");
    const QByteArray number_only = tag_file("12345678", "", "");
    // The same tags give opposite results: a readable bank receipt stays a non-invoice despite
    // them, while an unreadable page lets them decide. A number alone is too little for that. The
    // tag date 2023-07-18 comes back as 2023年07月18日.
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
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_fields(parse_package(dir, c.name, c.page, c.tag_file), c.expected);
    }
}

// An empty total becomes nullopt, which is how a field that was not found is expected, as distinct
// from an amount of zero.
InvoiceInfo invoice(const char* number, const char* date, const char* total) {
    return {true, QString::fromUtf8(number), QString::fromUtf8(date),
            *total ? Money::parse(QString::fromUtf8(total)) : std::nullopt};
}

TEST_F(OfdParserTest, StructuredDataCountsOnlyWhereThePageAgreesOrIsSilent) {
    // Each page's text is read as it shows; the tag file's values then count only where
    // the page shows them too, or says nothing of that field.
    ImageOcr::set_engine_factory([] { return std::unique_ptr<OcrEngine>(); });
    // In the case with ¥47.84, the amount marked 小写 leaves out the tax of 1.44. The tag total
    // 49.28 is printed on another line of the page, so it replaces the amount read first. In the
    // filling case, 318 and 2020-10-10 have to come out as 318.00 and 2020年10月10日. A date that
    // only differs in spelling does not replace the page's own.
    const struct {
        const char* name;
        QStringList page_lines;
        const char* number;  // of the tag file; "" when absent
        const char* date;
        const char* total;
        InvoiceInfo expected;
    } cases[] = {
        {"printed structured number beats a decoy the text reading picked",
         {QStringLiteral("原发票号码 11111111 发票号码 99934328"), QStringLiteral("开票日期 2022年09月01日 ¥11.20")},
         "99934328",
         "",
         "",
         invoice("99934328", "2022年09月01日", "11.20")},
        {"structured values the page does not show lose to the page",
         {QStringLiteral("发票号码 12345678 开票日期 2022年09月01日 价税合计 ¥11.20")},
         "87654321",
         "2021-01-02",
         "99.00",
         invoice("12345678", "2022年09月01日", "11.20")},
        {"structured values fill what the text leaves open",
         {QStringLiteral("电子普通发票")},
         "99999951",
         "2020-10-10",
         "318",
         invoice("99999951", "2020年10月10日", "318.00")},
        {"a total printed apart from the one read is still printed",
         {QStringLiteral("发票号码 23442000000075223501 开票日期 2023年05月23日 （小写）¥47.84"),
          QStringLiteral("合计 ¥47.84 ¥1.44"), QStringLiteral("价税合计 ¥49.28")},
         "",
         "",
         "49.28",
         invoice("23442000000075223501", "2023年05月23日", "49.28")},
        {"the same date keeps the page's spelling",
         {QStringLiteral("电子发票 发票号码 99934328 开票日期 2022-09-01")},
         "",
         "2022年9月1日",
         "",
         invoice("99934328", "2022-09-01", "")},
        {"malformed structured values are ignored",
         {QStringLiteral("电子普通发票")},
         "ABC",
         "2022-13-45",
         "lots",
         invoice("", "", "")},
        {"a non-invoice stays one",
         {QStringLiteral("会议通知 会务费 120.00 元")},
         "99999951",
         "",
         "1.00",
         InvoiceInfo{}},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Here every case has a tag file, so the outcome depends on how its values compare with
        // the page lines.
        expect_fields(parse_package(dir, c.name, text_page(c.page_lines), tag_file(c.number, c.date, c.total)),
                      c.expected);
    }
}

}  // namespace
