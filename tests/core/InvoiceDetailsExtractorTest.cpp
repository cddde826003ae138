/*
 * Runs Chinese invoice texts, PDF fixtures and images through the detail extraction and compares
 * the parties, tax ids, amounts, titles and codes that come back. The text tables call
 * InvoiceDetailsExtractor::extract directly with one reading, an optional total and optional QR
 * fields, so each rule is tried without a parser in between. The fixture tables go through
 * PdfParser and ImageParser instead and read item.details, which covers the way from a file to the
 * same fields. Absent amounts are null pointers in the text and image tables and print as "-" when
 * compared.
 */
#include "core/ImageParser.h"
#include "core/InvoiceDetailsExtractor.h"
#include "core/PdfParser.h"

#include <gtest/gtest.h>

using namespace velumo;

namespace {

// A null text gives nullopt, so nullable table columns can be passed straight in.
std::optional<Money> money(const char* text) { return text ? Money::parse(QString::fromLatin1(text)) : std::nullopt; }

// Both sides are compared as text, so an absent amount ("-") stays distinct from a tax of "0.00",
// and a failure prints readable values.
QString str(const std::optional<Money>& amount) { return amount ? amount->toString() : QStringLiteral("-"); }

// A null net leaves amount_before_tax empty, which gives a code that carries a type but no amount
// to confirm anything with.
InvoiceQrFields qrWithNet(const char* net, const char* type = "10") {
    InvoiceQrFields qr;
    qr.invoice_number = QStringLiteral("12345678");
    qr.amount_before_tax = money(net);
    qr.type_code = QString::fromLatin1(type);
    return qr;
}

}  // namespace

TEST(InvoiceDetailsExtractorTest, PartiesAreTakenByLabelAndPlace) {
    struct Case {
        const char* what;
        const char* text;
        const char* buyer;
        const char* buyer_id;
        const char* seller;
        const char* seller_id;
    };
    // A label decides the side first; blocks without one go by place, the first to the buyer and
    // the second to the seller. A refused id still uses up its place: 91440300MA5F123456 ends in 6
    // where the valid id above ends in 2, so the buyer's id stays empty and the next id still goes
    // to the seller. Ids of 16 digits are accepted beside those of 18 characters. A name ends at
    // 有限公司, which cuts off the glued 备订单号.
    const std::vector<Case> cases = {
        {"labels name their side whatever the order", "销售方名称：乙公司 购买方名称：甲公司", "甲公司", "", "乙公司",
         ""},
        {"side by side, lone column characters",
         "购 名称：甲科技有限公司 销 名称：乙物业有限公司\n"
         "统一社会信用代码/纳税人识别号：91440300MA5F123452 统一社会信用代码/纳税人识别号：91110105MA01ABCD7M",
         "甲科技有限公司", "91440300MA5F123452", "乙物业有限公司", "91110105MA01ABCD7M"},
        {"OCR lost the gap before the seller's block", "购名称：甲科技有限公司销名称：乙物业有限公司", "甲科技有限公司",
         "", "乙物业有限公司", ""},
        {"unlabelled block above an explicit seller",
         "名   称：  甲科技有限公司\n纳税人识别号：   9144030071526789\n销售方名称：  乙餐饮有限公司", "甲科技有限公司",
         "9144030071526789", "乙餐饮有限公司", ""},
        {"name running into the tax id label", "名称：甲公司纳税人识别号：9144030071526789", "甲公司",
         "9144030071526789", "", ""},
        {"a failed check digit leaves the id empty and keeps its place",
         "纳税人识别号：91440300MA5F123456 纳税人识别号：91110105MA01ABCD7M", "", "", "", "91110105MA01ABCD7M"},
        {"OCR's O for 0 is no id", "纳税人识别号：91110105MAO1ABCD7M", "", "", "", ""},
        {"table headers have no colon and are no names", "项目名称 规格型号 单位\n货物或应税劳务名称 数量", "", "", "",
         ""},
        {"the next column glued to a company name", "销售方名称：天津某贸易有限公司备订单号", "", "",
         "天津某贸易有限公司", ""},
    };
    for (const Case& c : cases) {
        // Neither a total nor a QR code is passed, so the parties have to come from the text
        // alone.
        const InvoiceDetails details =
            InvoiceDetailsExtractor::extract({QString::fromUtf8(c.text)}, std::nullopt, std::nullopt);
        EXPECT_EQ(details.buyer_name, QString::fromUtf8(c.buyer)) << c.what;
        EXPECT_EQ(details.buyer_tax_id, QString::fromUtf8(c.buyer_id)) << c.what;
        EXPECT_EQ(details.seller_name, QString::fromUtf8(c.seller)) << c.what;
        EXPECT_EQ(details.seller_tax_id, QString::fromUtf8(c.seller_id)) << c.what;
    }
}

TEST(InvoiceDetailsExtractorTest, AmountsAreTakenOnlyWhenTheyAddUp) {
    struct Case {
        const char* what;
        const char* text;
        const char* total;
        const char* qr_net;
        const char* amount;
        const char* tax;
    };
    // The row 100.00 and 13.00 makes 113.00, the total, so both are kept; with 14.00 it makes
    // 114.00 and both are dropped. The QR code's net amount outranks the row: 99.00 and 14.00 also
    // make 113.00, yet 100.00 is reported. The tax is then left empty, not worked out as 113.00
    // less 100.00. Only a net amount equal to the total settles it without a row, as 0.00.
    const std::vector<Case> cases = {
        {"sum row adds up to the total", "合计 ¥100.00 ¥13.00\n价税合计（大写）壹佰壹拾叁元整 （小写）¥113.00",
         "113.00", nullptr, "100.00", "13.00"},
        {"spaced label, no currency sign", "合   计     20.46     2.66", "23.12", nullptr, "20.46", "2.66"},
        {"sum row disagreeing with the total", "合计 ¥100.00 ¥14.00", "113.00", nullptr, nullptr, nullptr},
        {"the 价税合计 row is no sum row", "价税合计 ¥100.00 ¥13.00", "113.00", nullptr, nullptr, nullptr},
        {"three amounts in the row are ambiguous", "合计 ¥100.00 ¥13.00 ¥5.00", "113.00", nullptr, nullptr, nullptr},
        {"no total: the QR code's net amount confirms the row", "合计 ¥100.00 ¥13.00", nullptr, "100.00", "100.00",
         "13.00"},
        {"no total, nothing to confirm", "合计 ¥100.00 ¥13.00", nullptr, nullptr, nullptr, nullptr},
        {"QR code's net amount without a row: tax unknown", "无合计行", "113.00", "100.00", "100.00", nullptr},
        {"QR code's net amount equal to the total: no tax", "", "52.70", "52.70", "52.70", "0.00"},
        {"row disagreeing with the QR code: the code wins, tax unknown", "合计 ¥99.00 ¥14.00", "113.00", "100.00",
         "100.00", nullptr},
    };
    for (const Case& c : cases) {
        std::optional<InvoiceQrFields> qr;
        // Without a net amount the optional stays empty, which means no QR code at all.
        if (c.qr_net) qr = qrWithNet(c.qr_net);
        const InvoiceDetails details =
            InvoiceDetailsExtractor::extract({QString::fromUtf8(c.text)}, money(c.total), qr);
        EXPECT_EQ(str(details.amount_before_tax), c.amount ? QString::fromLatin1(c.amount) : QStringLiteral("-"))
            << c.what;
        EXPECT_EQ(str(details.tax_amount), c.tax ? QString::fromLatin1(c.tax) : QStringLiteral("-")) << c.what;
    }
}

TEST(InvoiceDetailsExtractorTest, TypeAndCodeComeFromTheTitleOrTheQrCode) {
    struct Case {
        const char* text;
        const char* qr_type;  // nullptr: no code
        const char* type;
        const char* code;
    };
    // The title is taken as printed, with its own style of brackets, but without spaces between
    // its characters and without the region 北京 before it. Codes of 10 and 12 digits are accepted;
    // one of 13 digits is refused, not cut to 12. The QR type only helps when no title can be
    // read: "04" then gives 增值税普通发票, while "99" gives nothing.
    const std::vector<Case> cases = {
        {"电子发票（普通发票）  发票号码：24312000000098765432", nullptr, "电子发票（普通发票）", ""},
        {"电子发票(铁路电子客票)", nullptr, "电子发票(铁路电子客票)", ""},
        {"增 值 税 电 子 普 通 发 票   发票代码： 044031900111", nullptr, "增值税电子普通发票", "044031900111"},
        {"增值税电子普通发票（通行费）", nullptr, "增值税电子普通发票（通行费）", ""},
        {"北京增值税专用发票 发票代码 1100094140", nullptr, "增值税专用发票", "1100094140"},
        {"发票代码：0440319001112", nullptr, "", ""},
        {"看不清的标题", "04", "增值税普通发票", ""},
        {"看不清的标题", "99", "", ""},
        {"电子发票（普通发票）", "10", "电子发票（普通发票）", ""},
    };
    for (const Case& c : cases) {
        std::optional<InvoiceQrFields> qr;
        if (c.qr_type) qr = qrWithNet(nullptr, c.qr_type);
        const InvoiceDetails details = InvoiceDetailsExtractor::extract({QString::fromUtf8(c.text)}, std::nullopt, qr);
        EXPECT_EQ(details.invoice_type, QString::fromUtf8(c.type)) << c.text;
        EXPECT_EQ(details.invoice_code, QString::fromUtf8(c.code)) << c.text;
    }
}

// The fields as the import reads them from the project's PDF fixtures.
TEST(InvoiceDetailsExtractorTest, PdfFixturesYieldEveryFieldTheyPrint) {
    struct Case {
        const char* file;
        // The braces below fill the fields by position and {} leaves one empty, so reordering the
        // members of InvoiceDetails would put values into the wrong fields.
        InvoiceDetails expected;
    };
    // Whole structs are compared, so a field that must stay empty is checked as strictly as a
    // filled one. The ticket yields its title alone, and the two files that are no invoices must
    // yield nothing.
    const std::vector<Case> cases = {
        {"einvoice_digital_parties.pdf",
         {QStringLiteral("电子发票（普通发票）"),
          {},
          QStringLiteral("示例物业管理有限公司"),
          QStringLiteral("91110105MA01ABCD7M"),
          QStringLiteral("示例科技有限公司"),
          QStringLiteral("91440300MA5F123452"),
          money("943.40"),
          money("56.60")}},
        {"einvoice_ordinary.pdf",
         {QStringLiteral("增值税电子普通发票"),
          QStringLiteral("044031900111"),
          QStringLiteral("示例商贸有限公司"),
          {},
          QStringLiteral("示例科技有限公司"),
          {},
          money("100.00"),
          money("13.00")}},
        {"einvoice_digital.pdf",
         {QStringLiteral("电子发票（增值税专用发票）"),
          {},
          {},
          {},
          QStringLiteral("示例科技有限公司"),
          {},
          money("2000.00"),
          money("260.00")}},
        {"oldstyle_special_discount.pdf",
         {QStringLiteral("增值税电子专用发票"),
          QStringLiteral("032001900311"),
          QStringLiteral("示例餐饮管理有限公司"),
          {},
          QStringLiteral("示例科技有限公司"),
          QStringLiteral("9132058274961234"),
          money("323.27"),
          money("42.03")}},
        {"transport_ticket.pdf", {QStringLiteral("电子发票（铁路电子客票）"), {}, {}, {}, {}, {}, {}, {}}},
        {"non_invoice.pdf", {}},
        {"reimbursement_form.pdf", {}},
    };
    const PdfParser parser;
    for (const Case& c : cases) {
        const PdfFileItem item = parser.parse(QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/") + c.file);
        EXPECT_EQ(item.details, c.expected)
            << c.file << " type " << item.details.invoice_type.toStdString() << " seller "
            << item.details.seller_name.toStdString() << " buyer " << item.details.buyer_name.toStdString();
    }
}

// OCR is best effort: what is read must be right, and amounts must add up to the total.
TEST(InvoiceDetailsExtractorTest, ImagesYieldWhatOcrReadsSurely) {
    struct Case {
        QString path;
        const char* type;  // expected when read; nullptr: may stay empty
        // Unlike a null type, which skips the check, a null amount or tax demands that nothing was
        // read.
        const char* amount;
        const char* tax;
    };
    const QString fixtures = QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/");
    const QString real = QStringLiteral(VELUMO_SHARED_FIXTURES "/real-invoices/");
    const std::vector<Case> cases = {
        {fixtures + "einvoice_digital_parties_300dpi.png", nullptr, "943.40", "56.60"},
        {fixtures + "einvoice_ordinary_300dpi.png", nullptr, "100.00", "13.00"},
        {real + QStringLiteral("增值税专用发票.jpg"), nullptr, "5999.00", "1019.83"},
        {real + QStringLiteral("电子发票.png"), "增值税电子普通发票", "46.62", "6.08"},
        {real + QStringLiteral("机打普票.png"), "增值税普通发票", "96.72", nullptr},
    };
    const ImageParser parser;
    for (const Case& c : cases) {
        const PdfFileItem item = parser.parse(c.path, true);
        const InvoiceDetails& d = item.details;
        if (c.type) EXPECT_EQ(d.invoice_type, QString::fromUtf8(c.type)) << c.path.toStdString();
        EXPECT_EQ(str(d.amount_before_tax), c.amount ? QString::fromLatin1(c.amount) : QStringLiteral("-"))
            << c.path.toStdString();
        EXPECT_EQ(str(d.tax_amount), c.tax ? QString::fromLatin1(c.tax) : QStringLiteral("-")) << c.path.toStdString();
        // This needs all three values, so the image without a tax skips it. For the first image
        // 943.40 and 56.60 must make a total of 1000.00, which catches a total that disagrees with
        // two correctly read parts.
        if (d.amount_before_tax && d.tax_amount && item.total_amount)
            EXPECT_EQ(*d.amount_before_tax + *d.tax_amount, *item.total_amount) << c.path.toStdString();
    }
}
