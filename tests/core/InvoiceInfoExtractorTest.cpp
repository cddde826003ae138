/*
 * Runs tables of synthetic Chinese invoice texts through the extractor and compares what it
 * returns with values written beside them: whether the document is an invoice, its number, its
 * issue date and its total. The first tables go through the check helper, which takes one text and
 * a file name; later ones call the static helpers for totals, amounts in words and numbers
 * directly, and the last combines several readings of one page with a QR code. The tests share no
 * state, so they can run in any order. The texts are damaged on purpose, in the way character
 * recognition damages a scan, so a stray mark or odd space inside a literal is part of the test.
 */
#include "core/InvoiceInfoExtractor.h"

#include <gtest/gtest.h>

using namespace velumo;

namespace {

// One row for check: the input text and file name, then the whole expected result. A row states
// the fields that must stay empty as well as those that are filled, so {} for number or date is an
// expectation and not a gap. Rows are filled by position, so a new field has to go at the end or
// every table needs changing.
struct Case {
    const char* name;
    QString text;
    // May be a path or a bare name. Most rows use a neutral name such as "a.pdf", which holds no
    // keyword and no digits, so that the result has to come from the text; a row that tests the
    // file name puts its keyword or digits here.
    QString file;
    bool is_invoice;
    QString number;
    QString date;
    const char* amount;  // nullptr: absent
};

// The literals hold Chinese text as UTF-8 bytes, so they must be decoded as UTF-8. The amounts are
// plain ASCII, which is why fromLatin1 is enough for them elsewhere.
QString u8(const char* s) { return QString::fromUtf8(s); }

// An amount a case gives as text; none when the text is empty.
std::optional<Money> amountOrNone(const char* text) {
    // The first character is read without a null check, so a table that uses this helper writes ""
    // for no amount, whereas Case writes nullptr. The two conventions must not be mixed.
    return *text ? Money::parse(QString::fromLatin1(text)) : std::nullopt;
}

// n lines of filler text without digits.
QString filler(int n) {
    QStringList lines;
    for (int i = 0; i < n; ++i) lines << QStringLiteral("购买方信息");
    return lines.join(QLatin1Char('\n'));
}

// Runs one row through both entry points, extract and is_invoice_document, and compares every
// field. Since the fields are checked for non-invoices too, a rejected document that still
// returned a number, date or amount would fail here.
void check(const Case& c) {
    // All rows share the assertions below, so the line of a failure would not tell which row it
    // came from. The trace adds the row's name to any failure in this scope.
    SCOPED_TRACE(c.name);
    const InvoiceInfoExtractor extractor;
    const InvoiceInfo info = extractor.extract(c.text, c.file);
    EXPECT_EQ(info.is_invoice, c.is_invoice);
    // Both entry points must give the same answer for the same input, so a change to the keyword
    // rules has to reach the two of them.
    EXPECT_EQ(extractor.is_invoice_document(c.text, c.file), c.is_invoice);
    EXPECT_EQ(info.invoice_number, c.number);
    EXPECT_EQ(info.issue_date, c.date);
    if (c.amount == nullptr) {
        EXPECT_FALSE(info.total_amount.has_value());
    } else {
        // ASSERT stops this helper before the empty optional is dereferenced on the next line. It
        // returns from check alone, so the calling test goes on with its next row.
        ASSERT_TRUE(info.total_amount.has_value());
        // The printed form is compared, so the decimals count as well: a row has to say "7.10",
        // not "7.1".
        EXPECT_EQ(info.total_amount->toString(), QString::fromLatin1(c.amount));
    }
}

}  // namespace

// Keywords in the text or the file's stem make an invoice, and a negative keyword in either one
// outweighs them. In the first row the text has a title, a number and a total, yet the
// expense-report file name rejects it and all three fields stay empty. Digits alone prove nothing:
// scan_20240315_12345678.pdf has a usable date and number in its stem, but no keyword, so neither
// is returned.
TEST(InvoiceInfoExtractorTest, Classification) {
    const Case cases[] = {
        {"negative name beats positive text",
         u8("电子发票 发票号码：12345678 合计 10.00"),
         u8("/x/滴滴出行报销单.pdf"),
         false,
         {},
         {},
         nullptr},
        {"negative text", u8("电子行程报销单 发票号码：12345678"), u8("a.pdf"), false, {}, {}, nullptr},
        {"positive name, no text, number from stem",
         {},
         u8("/x/电子发票_12345678.pdf"),
         true,
         u8("12345678"),
         {},
         nullptr},
        {"positive name, no usable digits", {}, u8("电子发票.pdf"), true, {}, {}, nullptr},
        {"neutral name, no text", {}, u8("scan_20240315_12345678.pdf"), false, {}, {}, nullptr},
        {"keyword split by a line break is no keyword", u8("增值\n税 12.00"), u8("a.pdf"), false, {}, {}, nullptr},
        {"the stem, not the extension, is read", {}, u8("a.增值税"), false, {}, {}, nullptr},
    };
    for (const Case& c : cases) check(c);
}

// A summary of invoices that are themselves in the batch, or a trip listing, would count
// their money twice; invoices whose titles hold the same words stay invoices.
TEST(InvoiceInfoExtractorTest, ListingsAreNoInvoicesButTheirLookAlikesAre) {
    // The file name is the same neutral one for all rows, so the text alone decides. 行程单 cannot
    // simply be a forbidden word: it marks the toll and ride listings in the rows expected to be
    // false, but also stands in the title of the air-ticket invoice, which must stay true.
    // Likewise 通行费 occurs on both sides.
    const struct {
        const char* text;
        bool invoice;
    } cases[] = {
        {"通行费电子票据汇总单 发票号码 12345678 开票日期 2024年01月02日 合计 ¥120.00", false},
        {"通行费 行程单 车牌号 浙A12345 入口 出口 通行费用 ¥35.00 电子发票", false},
        {"网约车 行程单 行程起点 行程终点 金额 ¥42.50 增值税电子普通发票", false},
        {"发票汇总表 增值税 专用发票 份数 3", false},
        {"电子发票（航空运输电子客票行程单） 发票号码 24440000000012345678 开票日期 2024年05月01日", true},
        {"增值税电子普通发票（通行费） 发票号码 12345678 开票日期 2024年01月02日 ¥35.00", true},
        {"电子发票（普通发票） 发票号码 23442000000075223501 项目 旅客运输服务", true},
    };
    const InvoiceInfoExtractor extractor;
    // The text itself is streamed into the failure message, because these rows have no name.
    for (const auto& c : cases)
        EXPECT_EQ(extractor.is_invoice_document(QString::fromUtf8(c.text), QStringLiteral("a.pdf")), c.invoice)
            << c.text;
}

// The rows fix the order of the sources: a label directly followed by enough digits, then a search
// from the label over the lines below it, then № or No, and last the file's stem. In the third row
// 1234567 has seven digits, one too few, and the nearer 99999999 is passed over because a later
// label has 87654321 right beside it. scan_99887766.jpg carries digits to show that a number in
// the text comes before one in the name.
TEST(InvoiceInfoExtractorTest, InvoiceNumber) {
    // Twenty digits is the longest number accepted here. Longer runs are treated differently by
    // source: 25 digits after a label are cut to the first 20, but a run of 21 in a file's stem is
    // skipped and the next run, 87654321, is taken.
    const QString digits20 = QStringLiteral("12345678901234567890");
    const Case cases[] = {
        {"full-width colon and line break, 20 digits",
         u8("发票号码：\n") + digits20,
         u8("a.pdf"),
         true,
         digits20,
         {},
         nullptr},
        {"25 digits are cut to the first 20",
         u8("发票号码:") + digits20 + u8("12345"),
         u8("a.pdf"),
         true,
         digits20,
         {},
         nullptr},
        {"later label directly followed by digits wins over label search",
         u8("发票号码 1234567\n其他 99999999\n发票号码：87654321"),
         u8("a.pdf"),
         true,
         u8("87654321"),
         {},
         nullptr},
        {"seven digits: label search finds the next line's run",
         u8("发票号码 1234567\n其他\n代码 87654321"),
         u8("a.pdf"),
         true,
         u8("87654321"),
         {},
         nullptr},
        {"invoice-code trap: the label line is searched first",
         u8("发票代码 011002300111 发票号码\n购买方\n12345678"),
         u8("a.pdf"),
         true,
         u8("011002300111"),
         {},
         nullptr},
        {"a taxpayer code below a label left without its number is none of it",
         u8("发票号码：\n购买方 纳税人识别号：9161013158312345\n统一社会信用代码/纳税人识别号：440301123456789"),
         u8("电子发票.pdf"),
         true,
         {},
         {},
         nullptr},
        {"nor are the digits of a code of letters and digits, on a line of its own",
         u8("发票号码：\n购买方 名称：示例科技有限公司\n91440300MA5F123452\n12345678"),
         u8("a.pdf"),
         true,
         u8("12345678"),
         {},
         nullptr},
        {"nor the tail of such a code's digits, misread on the label's line",
         u8("发票号码: 区对可旨F843555677 尖\n44556677"),
         u8("a.pdf"),
         true,
         u8("44556677"),
         {},
         nullptr},
        {"value 79 lines after the label is found",
         u8("发票号码\n") + filler(78) + u8("\n11223344"),
         u8("a.pdf"),
         true,
         u8("11223344"),
         {},
         nullptr},
        {"value 80 lines after the label is out of the window",
         u8("发票号码\n") + filler(79) + u8("\n11223344"),
         u8("电子发票.pdf"),
         true,
         {},
         {},
         nullptr},
        {"full-width digits in text are not digits; the stem's are",
         u8("发票号码：１２３４５６７８"),
         u8("发票_１２３４５６７８９.pdf"),
         true,
         u8("１２３４５６７８９"),
         {},
         nullptr},
        {"number after №, no label",
         u8("增值税普通发票 № 41108527"),
         u8("scan_99887766.jpg"),
         true,
         u8("41108527"),
         {},
         nullptr},
        {"NO. and No: before the number",
         u8("专用发票 NO.12345678 No:87654321"),
         u8("a.pdf"),
         true,
         u8("12345678"),
         {},
         nullptr},
        {"the label beats №", u8("发票号码 11112222 № 41108527"), u8("a.pdf"), true, u8("11112222"), {}, nullptr},
        {"No inside a word is no marker", u8("电子发票 Invoice Nos 12345678"), u8("a.pdf"), true, {}, {}, nullptr},
        {"stem runs longer than 20 digits are skipped whole",
         {},
         u8("电子发票_123456789012345678901_87654321.pdf"),
         true,
         u8("87654321"),
         {},
         nullptr},
    };
    for (const Case& c : cases) check(c);
}

// The label search counts lines, so its reach depends on what counts as a line break. Each
// boundary is tried at 80 lines, where the value must be missed, and at 79, where it must be
// found.
TEST(InvoiceInfoExtractorTest, LabelSearchSplitsAtEveryLineBoundary) {
    // With any of these as line breaks the value sits 80 lines below the label,
    // outside the window; a boundary that is missed would glue it into the window.
    const QList<QString> boundaries = {
        QStringLiteral("\n"), QStringLiteral("\r"),   QStringLiteral("\r\n"), QString(QChar(0x0B)),
        QString(QChar(0x0C)), QString(QChar(0x1C)),   QString(QChar(0x1D)),   QString(QChar(0x1E)),
        QString(QChar(0x85)), QString(QChar(0x2028)), QString(QChar(0x2029)),
    };
    const InvoiceInfoExtractor extractor;
    for (const QString& boundary : boundaries) {
        QStringList lines{QStringLiteral("发票号码")};
        // Label at index 0, 79 fillers at 1 to 79, value at index 80. Filler and label hold no
        // digits, so the value is the one run that could be returned.
        for (int i = 0; i < 79; ++i) lines << QStringLiteral("备注");
        lines << QStringLiteral("11223344");
        const QString text = lines.join(boundary);
        // The file name has no digits either; otherwise a number from the stem could fill the
        // field and hide whether the search stopped in time.
        EXPECT_EQ(extractor.extract(text, QStringLiteral("a.pdf")).invoice_number, QString())
            << "boundary U+" << QString::number(boundary.back().unicode(), 16).toStdString();
        lines.removeAt(1);
        EXPECT_EQ(extractor.extract(lines.join(boundary), QStringLiteral("a.pdf")).invoice_number,
                  QStringLiteral("11223344"));
    }
}

// A date can be returned in three spellings. One printed compactly is kept as written, even
// "2024/05-06"; one with spaces around 年, 月 and 日 loses the spaces; one with spaces alone is
// joined by hyphens, so "2019 05 08" becomes "2019-05-08". A candidate with an impossible month or
// day is dropped and the next one is tried, so a misread date does not block a good one further
// on.
TEST(InvoiceInfoExtractorTest, IssueDate) {
    // The weaker the evidence, the more it needs. Parts with marks between them count on the
    // label's own line, with a 年 or 月 between them and the day ending at 日: "2020  咎12月11 日" gives
    // 2020年12月11日, with the lost 年 put back. Bare numbers with none of these signs need two
    // differing lines that agree, as 2021, 04 and 28 do, and no other agreed date: two lines for
    // the 28th and two for the 25th give none.
    const Case cases[] = {
        {"transport line gives date, time and number from one occurrence",
         u8("开票时间：2024-05-06 10:30 发票号码：24112000000012345678"), u8("a.pdf"), true, u8("24112000000012345678"),
         u8("2024-05-06 10:30"), nullptr},
        {"Chinese date kept as written",
         u8("开票日期：2024年05月06日"),
         u8("a.pdf"),
         true,
         {},
         u8("2024年05月06日"),
         nullptr},
        {"white space around 年月日 is dropped",
         u8("开票日期: 2020 年12 月11 日"),
         u8("a.pdf"),
         true,
         {},
         u8("2020年12月11日"),
         nullptr},
        {"spaced date on the label's visual line",
         u8("开票日期： 2021 年 04 月28日\n校验码"),
         u8("a.pdf"),
         true,
         {},
         u8("2021年04月28日"),
         nullptr},
        {"spaced date in the label search",
         u8("开票日期 校验码\n2021 年 04\u3000月 28 日"),
         u8("a.pdf"),
         true,
         {},
         u8("2021年04月28日"),
         nullptr},
        {"date without 年月日 after the label",
         u8("开票日期：\n2019 05 08"),
         u8("a.pdf"),
         true,
         {},
         u8("2019-05-08"),
         nullptr},
        {"a year inside a longer run of digits is no date (OCR's 20149 for 2019)",
         u8("开票日期 : 20149年08月06日"),
         u8("a.jpg"),
         true,
         {},
         {},
         nullptr},
        {"spaced digits with no valid month are no date",
         u8("开票日期：\n2019 68 15\n2019 05 08"),
         u8("a.pdf"),
         true,
         {},
         u8("2019-05-08"),
         nullptr},
        {"a date with full stops wins over a spaced one",
         u8("开票日期 2019-05-08\n2018 01 02"),
         u8("a.pdf"),
         true,
         {},
         u8("2019-05-08"),
         nullptr},
        {"a month or day out of range is no date; the next one counts",
         u8("开票日期: 2612年16月15日\n开票日期: 2012年10月15日"),
         u8("a.pdf"),
         true,
         {},
         u8("2012年10月15日"),
         nullptr},
        {"label search skips an impossible date",
         u8("开票日期\n2019-13-01 2019-12-01"),
         u8("a.pdf"),
         true,
         {},
         u8("2019-12-01"),
         nullptr},
        {"a year after the next is a misread digit; the next date counts",
         u8("开票日期: 3021年04月28日\n开票日期: 2021年04月28日"),
         u8("a.jpg"),
         true,
         {},
         u8("2021年04月28日"),
         nullptr},
        {"no plausible date at all", u8("开票日期: 2612年16月15日"), u8("a.pdf"), true, {}, {}, nullptr},
        {"stray marks and a misread 年 around a spaced date's parts",
         u8("开票日期: 开永日期 : 2020  咎12月11 日"),
         u8("a.jpg"),
         true,
         {},
         u8("2020年12月11日"),
         nullptr},
        {"stray marks between the parts",
         u8("开票日期 : 2020年12 -月:11日"),
         u8("a.jpg"),
         true,
         {},
         u8("2020年12月11日"),
         nullptr},
        {"scattered parts whose day does not end at 日 are no date",
         u8("开票日期: 2024年06月15自目"),
         u8("a.jpg"),
         true,
         {},
         {},
         nullptr},
        {"scattered parts without 年 or 月 between them are no date",
         u8("开票日期: 2020 x 12 y 11日"),
         u8("a.jpg"),
         true,
         {},
         {},
         nullptr},
        {"scattered parts off the label's line are no date",
         u8("开票日期\n2020 咎12月11日"),
         u8("a.jpg"),
         true,
         {},
         {},
         nullptr},
        {"scattered parts with an impossible month are no date",
         u8("开票日期: 2020年42 -月11日"),
         u8("a.jpg"),
         true,
         {},
         {},
         nullptr},
        {"bare parts of a spaced date that two lines read alike",
         u8("开票日期: 期: 2021  下 04 虽 28 上捉\n开票日期: 计划站其:2021  下 04 虽 28 上捉"),
         u8("a.jpg"),
         true,
         {},
         u8("2021年04月28日"),
         nullptr},
        {"bare parts read on one line only are no date",
         u8("开票日期: 期: 2021  下 04 虽 28 上捉"),
         u8("a.jpg"),
         true,
         {},
         {},
         nullptr},
        {"bare parts on which two pairs of lines disagree are no date",
         u8("开票日期: 2021 下 04 虽 28 上\n开票日期: 期 2021 下 04 虽 28 上\n开票日期: 2021 下 04 虽 25 上\n"
            "开票日期: 期 2021 下 04 虽 25 上"),
         u8("a.jpg"),
         true,
         {},
         {},
         nullptr},
        {"bare parts off the label's line are no date",
         u8("开票日期\n2021 下 04 虽 28 上\n2021 下 04 虽 28 上捉"),
         u8("a.jpg"),
         true,
         {},
         {},
         nullptr},
        {"mixed separators", u8("开票日期: 2024/05-06"), u8("a.pdf"), true, {}, u8("2024/05-06"), nullptr},
        {"issue time keeps the line break between date and time",
         u8("开票时间:2024/05/06\n\n09:15"),
         u8("a.pdf"),
         true,
         {},
         u8("2024/05/06\n\n09:15"),
         nullptr},
        {"issue time without a time", u8("开票时间 2024-05-06 张三"), u8("a.pdf"), true, {}, u8("2024-05-06"), nullptr},
        {"date label search over a text line",
         u8("开票日期 备注\n2024-01-02"),
         u8("a.pdf"),
         true,
         {},
         u8("2024-01-02"),
         nullptr},
        {"time label search",
         u8("开票时间 (北京)\n2024-01-02 08:00"),
         u8("a.pdf"),
         true,
         {},
         u8("2024-01-02 08:00"),
         nullptr},
        {"14-digit stem: date and number", u8("电子发票"), u8("/in/20240315123045.pdf"), true, u8("20240315123045"),
         u8("2024-03-15"), nullptr},
        {"8-digit stem date", u8("增值税"), u8("invoice_20241231.pdf"), true, u8("20241231"), u8("2024-12-31"),
         nullptr},
        {"9-digit stem run is no date", u8("电子发票"), u8("x_202403151.pdf"), true, u8("202403151"), {}, nullptr},
        {"month must start with 0 or 1", u8("电子发票"), u8("x_20242015.pdf"), true, u8("20242015"), {}, nullptr},
    };
    // The last rows take the date from the stem, where a run must have exactly 8 or 14 digits. The
    // same run also serves as the number: 20240315123045 gives the date 2024-03-15 and is itself
    // the invoice number, while the nine digits of 202403151 give a number but no date.
    for (const Case& c : cases) check(c);
}

// Without a better sign the largest amount in the text is the total, and the rows show what comes
// before that rule: an amount after 小写, then one right after an amount in words. The order matters
// on discounted invoices: with 122.12, -51.37 and 75.00 the largest is the undiscounted price,
// while 75.00 is what was charged. The file name's amount is used when the text gives none or
// nothing but zeros.
TEST(InvoiceInfoExtractorTest, TotalAmount) {
    // An amount has two decimals and no further digit behind them. Without that limit
    // 49909960.4613 would be read as 49909960.46 and, being the largest, would replace 122.12. The
    // row of nines has more digits than a double or a 64-bit integer can hold exactly, so amounts
    // must not pass through either on the way to the result.
    const Case cases[] = {
        {"largest amount wins",
         u8("电子发票 金额 100.00 税额 13.00 价税合计 ¥113.00"),
         u8("a.pdf"),
         true,
         {},
         {},
         "113.00"},
        {"a date with full stops is an amount",
         u8("电子发票 2025.12.31 合计 88.00"),
         u8("a.pdf"),
         true,
         {},
         {},
         "2025.12"},
        {"thousands separator splits", u8("电子发票 ￥1,234.00"), u8("a.pdf"), true, {}, {}, "234.00"},
        {"minus sign is not part of it", u8("电子发票 -50.00"), u8("a.pdf"), true, {}, {}, "50.00"},
        // A machine number of 12 digits read with a point inside it.
        {"a point inside a longer run of digits makes no amount",
         u8("电子发票 49909960.4613 餐费 122.12 6.2025"),
         u8("a.pdf"),
         true,
         {},
         {},
         "122.12"},
        {"yen sign and space", u8("电子发票 ¥ 7.10 6.9"), u8("a.pdf"), true, {}, {}, "7.10"},
        {"huge digit run stays exact",
         u8("电子发票 99999999999999999999999.99 1.00"),
         u8("a.pdf"),
         true,
         {},
         {},
         "99999999999999999999999.99"},
        {"total after (小写) beats a larger discounted item",
         u8("电子发票 餐费 122.12 -51.37 价税合计(大写)柒拾伍元整 (小写)¥75.00"),
         u8("a.pdf"),
         true,
         {},
         {},
         "75.00"},
        // Both labels of the 价税合计 line lost: the amount right after the words is the total.
        {"the total after the words, 小写 read as marks",
         u8("电子发票 餐费 122.12 -51.37\n从零元整    #75.00"),
         u8("a.pdf"),
         true,
         {},
         {},
         "75.00"},
        {"the total after the words, 小写 lost",
         u8("电子发票 2300.00 243.00\n大起任伍佰肆拾人参元整 ¥2543.00"),
         u8("a.pdf"),
         true,
         {},
         {},
         "2543.00"},
        // Words with 角 or 分 end there, their last digit or two misread ("伍元玖角肆分").
        {"the total after words that end in 分, a digit misread",
         u8("电子发票 6.45 5.45 0.49\n伍元玖角哩分        5.94"),
         u8("a.pdf"),
         true,
         {},
         {},
         "5.94"},
        {"the total after words that end in 角",
         u8("电子发票 2800.00 -99.50\n贰任涂佰圆伍角    ¥2700.50"),
         u8("a.pdf"),
         true,
         {},
         {},
         "2700.50"},
        {"a 分 far from any 元 is no amount in words",
         u8("电子发票 122.12\n分公司 75.00"),
         u8("a.pdf"),
         true,
         {},
         {},
         "122.12"},
        {"words followed by more than a label are not the total's line",
         u8("电子发票 122.12\n零元整 销售方名称 开户行 75.00"),
         u8("a.pdf"),
         true,
         {},
         {},
         "122.12"},
        {"words followed by nothing: the largest amount",
         u8("电子发票 122.12 75.00\n零元整"),
         u8("a.pdf"),
         true,
         {},
         {},
         "122.12"},
        {"full-width brackets, full-width yen, spaces",
         u8("增值税 380.86 （小写） ￥ 365.30"),
         u8("a.pdf"),
         true,
         {},
         {},
         "365.30"},
        {"no currency sign", u8("增值税 23.20 （小写）23.12"), u8("a.pdf"), true, {}, {}, "23.12"},
        {"小写 without a value falls back to the largest",
         u8("增值税 （小写） 见附件 12.00 3.00"),
         u8("a.pdf"),
         true,
         {},
         {},
         "12.00"},
        // "¥1000.00" read with its first digit lost beside the yen sign, a tax-free line's tax.
        {"nothing but zeros: no total", u8("电子发票 000.00 ***\n税额 0.00"), u8("a.pdf"), true, {}, {}, nullptr},
        {"nothing but zeros: the file name's amount",
         u8("电子发票 0.00"),
         u8("发票金额88.50元.pdf"),
         true,
         {},
         {},
         "88.50"},
        {"file name amount when text has none", u8("电子发票"), u8("发票金额88.50元.pdf"), true, {}, {}, "88.50"},
        {"text amount wins over file name", u8("电子发票 12.34"), u8("发票金额88.50元.pdf"), true, {}, {}, "12.34"},
    };
    // Words are recognised by their ending (元整, 角 or 分), not by their value, so misread digits
    // inside them do no harm here. The amount must follow almost at once: with a seller's name and
    // a bank label between, 75.00 is ignored and the largest amount, 122.12, stands.
    for (const Case& c : cases) check(c);
}

// A line of an amount and its tax (the second at most 17 % of the first) checks the total
// after "小写": one misread or lost digit is taken from their sum, a digit more only from
// the 合计 row's; nothing else changes.
TEST(InvoiceInfoExtractorTest, AmountPlusTaxChecksTheTotal) {
    // Worked example: 2432.91 and 177.09 make 2610.00, one digit off the 2510.00 read, so 2610.00
    // is returned. A read total of 2500.01 differs in more places and stays. The 17 % limit keeps
    // unrelated pairs out: 100.00 and 18.00 make 118.00, one digit off 119.00, and would change a
    // total they have nothing to do with. When two sums fit, as 113.00 and 114.00 both do for
    // 115.00, the total is left as read.
    const Case cases[] = {
        {"confirmed", u8("增值税 合计 ¥5999.00 ¥1019.83\n（小写）¥7018.83"), u8("a.jpg"), true, {}, {}, "7018.83"},
        {"one digit mended, the row's label lost",
         u8("增值税 # 2432.91 * 177.09 |\n价税合计 （小写）¥2510.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "2610.00"},
        {"a 合计 row whose tax lost its first digit beside ¥ confirms the total: no mend",
         u8("增值税\n合计夺323.27 到2.03\n价税合计 零元整 (小写) ¥365.30"),
         u8("a.jpg"),
         true,
         {},
         {},
         "365.30"},
        {"two digits apart: left alone",
         u8("增值税 2432.91 177.09\n（小写）¥2500.01"),
         u8("a.jpg"),
         true,
         {},
         {},
         "2500.01"},
        {"a digit more than one line's amount and tax: left alone (other items can make it)",
         u8("增值税 2432.91 177.09\n（小写）¥12610.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "12610.00"},
        {"a mark beside ¥ read as a digit: the 合计 row takes it back",
         u8("增值税 合计 2300.00 “sf243.00\n价税合计 (大写) 贰仟伍佰肆拾叁元整 (小写¥42543.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "2543.00"},
        {"a mark beside ¥ read as a digit, the 合计 label lost: all items at their rates take it back",
         u8("增值税\n技术服务费 2000.00 1 2000.00 13% 260.00\n站至2000.00 “于260.00\n"
            "价税合计〈基写) 融侍束佰陆拾元整【小写¥32260.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "2260.00"},
        {"a digit more inside the total, the 价税合计 label lost",
         u8("增值税\n合计 ¥323.27 42.03\n价秀文; 大于零元豆卜与平3635.30"),
         u8("a.jpg"),
         true,
         {},
         {},
         "365.30"},
        {"two sums one digit off: no choice",
         u8("增值税 100.00 13.00\n101.00 13.00\n（小写）¥115.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "115.00"},
        {"price and amount are no amount and tax",
         u8("增值税 1 5999.00 5999.00\n（小写）¥5989.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "5989.00"},
        {"a second amount above 17 % is no tax",
         u8("增值税 100.00 18.00\n（小写）¥119.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "119.00"},
        {"a digit lost beside ¥: the item's amount and tax at its rate give it back",
         u8("增值税\n技术服务费 2000.00 1 2000.00 13% 260.00\n价税合计（小写）¥260.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "2260.00"},
        {"specks between an item's columns read as marks",
         u8("增值税\n技术服务费。 2000.00 1， 2000.00。， 13% 260.00\n价税合计（小写）¥260.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "2260.00"},
        {"a first digit lost beside ¥ before a 0: the item gives it back",
         u8("增值税\n*物业服务费 “ 943.40 1   943.40 ”6% ”56.60\n合计 ”3到43.40 6.60\n（小写）¥000.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "1000.00"},
        {"a first digit lost beside ¥ before a 0: the sum row gives it back",
         u8("增值税\n合计 ¥1000.00 ¥50.00\n（小写）¥050.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "1050.00"},
        {"a first digit lost beside ¥ before a 0, the tax lost too: the amount at its rate gives it back",
         u8("增值税\n*物业管理*物业服务费 943.40 1  943.40 6X REe 56760\n合计 “到43.40 ”本6.60\n（小写）¥000.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "1000.00"},
        {"a first digit lost before a 0 that two amounts make at rates: no choice",
         u8("增值税\n*甲* 943.40\n*乙* 1769.91\n（小写）¥000.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "1769.91"},
        {"a first digit lost before a 0 that two sums could give back: no choice",
         u8("增值税\n合计 ¥1000.00 ¥50.00\n2000.00 50.00\n（小写）¥050.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "50.00"},
        {"the items at their rates add up, a discount taken off",
         u8("增值税\n*打印机* 1500.00 1 1500.00 13% 195.00\n*维护* 800.00 6%48.00\n*折扣* -100.00 13% "
            "-13.00\n（小写）¥430.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "2430.00"},
        {"a tax that is not the amount at its rate is no item",
         u8("增值税\n2000.00 1 2000.00 13% 200.00\n（小写）¥200.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "200.00"},
        {"the sum row with a digit lost beside ¥ read as 圣",
         u8("增值税\n合计圣70.75 对4.25\n（小写）¥5.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "75.00"},
        {"words with the digit lost beside ¥ outweigh a sum of amounts that lost theirs too",
         u8("增值税\n合计 到300.00 虽43.00\n价税合计 (大写) 贰什伍伯肆拾参元整 (小写) ¥543.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "2543.00"},
        {"words with two digits more than the total mend nothing",
         u8("增值税\n价税合计 (大写) 壹仟贰佰陆拾元整 (小写) ¥60.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "60.00"},
        {"two sums with a digit more: no choice",
         u8("增值税 合计 ¥100.00 ¥13.00\n200.00 13.00\n（小写）¥13.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "13.00"},
        {"every label lost: a printed amount that one line's amount and tax add up to",
         u8("增值税\n*电子计算机*键盘 380.86\n“电子计算机\"键盘 57.59\n中 ¥323.27 42.03\n从信人台计《大零元整平365.30"),
         u8("a.jpg"),
         true,
         {},
         {},
         "365.30"},
        {"every label lost and two printed amounts that lines add up to: no choice",
         u8("增值税\n¥100.00 13.00\n¥200.00 26.00\n平113.00\n平226.00\n500.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "500.00"},
        {"a total found without 小写 is not checked",
         u8("增值税 100.00 13.00 价税合计 ¥123.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "123.00"},
    };
    // A tax that lost its first digit can mislead the same check. 323.27 and 2.03 make 325.30, one
    // digit off the correct 365.30, so a plain mend would spoil it. The total is kept because
    // 365.30 less 323.27 is 42.03, which ends in the 2.03 read. For a lost leading digit the
    // evidence must again be unique: 943.40 at 6 % and 1769.91 at 13 % make 1000.00 and 2000.00,
    // both of which end in 000.00, so neither is chosen.
    for (const Case& c : cases) check(c);
}

// The words are used to correct figures, so a partial reading is worse than none. 吉什贰佰陆拾元整 could
// be read as 260.00 by skipping its damaged start; it must give nothing, because the lost part may
// be worth thousands.
TEST(InvoiceInfoExtractorTest, AmountsInWordsReadOnlyAsAWhole) {
    // Units multiply the digit before them and 万 or 亿 the whole group: 壹拾贰万叁仟 is 12 times 10000
    // plus 3000, so 123000.00. 拾 may stand without a digit and means ten, but 佰 and 仟 may not,
    // since there a missing digit means that the beginning was lost. Characters that look alike
    // are accepted for the right one, so 贰什伍伯肆拾参元整 is 2000 + 500 + 40 + 3.
    const struct {
        const char* text;
        const char* amount;  // nullptr: none
    } cases[] = {
        {"壹仟伍佰圆整", "1500.00"},
        {"价税合计（大写）贰仟陆佰壹拾圆整 （小写）", "2610.00"},
        {"伍拾贰圆柒角", "52.70"},
        {"肆圆零柒分", "4.07"},
        {"壹佰壹拾贰元贰角整", "112.20"},
        {"拾圆整", "10.00"},
        {"壹万零伍佰圆整", "10500.00"},
        {"壹拾贰万叁仟圆整", "123000.00"},
        {"壹亿贰万圆整", "100020000.00"},
        // OCR lost characters or read others: no amount rather than a wrong one.
        {"查佰查拾下元鞠角", nullptr},
        {"壹佰贰", nullptr},
        {"零元整", nullptr},
        {"伍圆整伍", nullptr},
        {"价税合计（大写）吉什贰佰陆拾元整", nullptr},  // the first words misread: no 260.00
        {"大写贰佰陆拾元整", "260.00"},
        {"金额：人民币壹佰元整", "100.00"},
        {"壹角贰角", nullptr},
        // Characters OCR reads for others that look alike: 仟 as 什, 任, 件, 作 or 仔, 佰 as 伯,
        // 叁 as 参, 壹 as 查.
        {"价税合计 (大写) 贰什伍伯肆拾参元整", "2543.00"},
        {"大写) 贰任伍佰肆拾叁元整", "2543.00"},
        {"价税合计(大写) 查什元整    (小写) ¥000.00", "1000.00"},
        {"大写) 查作元束", "1000.00"},
        {"大写) 贰件元整", "2000.00"},
        {"价税合计 (大写) 贰仔贰佰陆拾元整 (小写) ¥260.00", "2260.00"},
        {"作元整", nullptr},  // a look-alike standing for 仟 still needs its digit
        // A 佰 or 仟 without its digit, or a 万 with nothing before it, lost its first words.
        {"什贰佰陆拾元整", nullptr},
        {"佰陆拾元整", nullptr},
        {"万元整", nullptr},
        {"壹拾万元整", "100000.00"},
        // Far beyond any invoice: refused before it could overflow.
        {"玖仟亿玖仟亿玖仟亿圆整", nullptr},
        {"玖仟玖佰玖拾玖万玖仟亿圆整", nullptr},
    };
    for (const auto& c : cases) {
        const std::optional<Money> amount = InvoiceInfoExtractor::amount_in_words(u8(c.text));
        // Comparing optionals makes a missing result fail without dereferencing it. In the other
        // branch the message reads amount->toString(), which is evaluated when the assertion
        // fails, and then the optional holds a value.
        if (c.amount)
            EXPECT_EQ(amount, Money::parse(QString::fromLatin1(c.amount))) << c.text;
        else
            EXPECT_FALSE(amount.has_value()) << c.text << " read as " << qPrintable(amount->toString());
    }
}

// Follows the choice of a total from the strongest evidence to the weakest. Words and figures must
// support each other: 壹仟伍佰圆整 replaces a read 1509.00 if 1500.00 is also printed on the page, and
// leaves it alone if not. Without 小写 the words count when they are not below the largest amount,
// because a total before tax such as 1456.31 cannot exceed the one with tax; 500.00 below it is
// taken as a misreading.
TEST(InvoiceInfoExtractorTest, TheTotalIsChosenByWhatConfirmsIt) {
    // Where no total can be read, the 合计 row stands in: 323.27 + 42.03 = 365.30, not the item
    // price 380.86. A tax damaged at its start can be completed by a printed amount, as 365.30 -
    // 323.27 = 42.03 ends in the 2.03 read. If 345.30 is printed too, 22.03 fits just as well, so
    // the plain row sum 325.30 is returned. A row read whole goes first: 100.00 + 6.00 = 106.00 is
    // printed, so 116.00 is not considered.
    const Case cases[] = {
        {"words naming a printed amount mend a misread digit",
         u8("增值税 1400.00 ¥100.00 1500.00\n价税合计（大写）壹仟伍佰圆整（小写）¥1509.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "1500.00"},
        {"words naming no printed amount do not",
         u8("增值税 1400.00\n价税合计（大写）壹仟伍佰圆整（小写）¥1509.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "1509.00"},
        {"without 小写, words not below the largest amount are the total",
         u8("增值税 合计 ¥1456.31\n价税合计（大写）壹仟伍佰圆整"),
         u8("a.jpg"),
         true,
         {},
         {},
         "1500.00"},
        {"words below the largest amount are misread",
         u8("增值税 合计 ¥1456.31\n价税合计（大写）伍佰圆整"),
         u8("a.jpg"),
         true,
         {},
         {},
         "1456.31"},
        {"a broken 小写 label: the amount on the 价税合计 line",
         u8("增值税 *食品* 115.00 -2.80\n价税合计 (大写) 查佰查拾下元鞠角 /树) ¥112.20"),
         u8("a.jpg"),
         true,
         {},
         {},
         "112.20"},
        {"no total at all: the 合计 row's amount and tax, not an item's larger price",
         u8("增值税 *键盘* 380.86\n*键盘* -57.59\n合计 ¥323.27 ¥42.03\n价税合计 (大写) 。零元整"),
         u8("a.jpg"),
         true,
         {},
         {},
         "365.30"},
        {"the 合计 row's tax lost its first digit beside ¥: the amount printed it makes with the digit back",
         u8("增值税 *键盘* 380.86\n*键盘* -57.59\n合计 VY323.27 #2.03\n价入合计工大写零元整 (小}) 半365.30"),
         u8("a.jpg"),
         true,
         {},
         {},
         "365.30"},
        {"a row read whole whose sum is printed: that sum, not another amount it makes with a digit more",
         u8("增值税 *服务* 116.00\n合计 ¥100.00 ¥6.00\n价入合计工大写 106.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "106.00"},
        {"and two amounts it could make with a digit back: no choice, the row's sum",
         u8("增值税 *键盘* 365.30\n合计 VY323.27 #2.03\n价入合计工大写零元整\n345.30"),
         u8("a.jpg"),
         true,
         {},
         {},
         "325.30"},
        {"no total read and no 合计 row: the items at their rates, not the largest amount",
         u8("增值税\n*物业管理*物业服务费 943.40 1 943.40 6%56.60\n价税合计 (大写) 过件元整 (小写) ¥000.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "1000.00"},
        {"a total of 0.00 after 小写 is a misreading: the 合计 row's amount and tax",
         u8("增值税 合计 ¥300.00 ¥39.00\n价税合计（小写）¥0.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "339.00"},
        {"a total of 0.00 on a tax-free invoice: the amount",
         u8("增值税 合计 ¥300.00 ***\n价税合计（大写）叁佰圆整（小写）¥0.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "300.00"},
        {"a 合计 row whose second amount is no tax is no sum",
         u8("增值税 合计 ¥323.27 ¥300.00"),
         u8("a.jpg"),
         true,
         {},
         {},
         "323.27"},
    };
    for (const Case& c : cases) check(c);
}

// Asks whether a known total can be read at a place meant for it: after 小写, on the 价税合计 line or in
// the words. A value that is merely computed does not count: 96.72 + 15.48 is 112.20, but with
// nothing but the 合计 row in the text the answer is false. The same figure printed elsewhere is not
// enough either.
TEST(InvoiceInfoExtractorTest, WhereATotalIsReadAsPrinted) {
    const struct {
        const char* text;
        const char* total;
        bool confirmed;
    } cases[] = {
        {"价税合计（大写）壹佰壹拾贰圆贰角整（小写）¥112.20", "112.20", true},
        {"价税合计 (大写) 查佰查拾下元 /树) ¥112.20 证", "112.20", true},  // the 价税合计 line
        {"价税合计（大写）壹佰壹拾贰圆贰角整", "112.20", true},
        {"合计 ¥96.72 ¥15.48", "112.20", false},  // a sum of two readings, not the printed total
        {"合计 ¥96.72 ¥15.48", "96.72", false},   // the amount before tax
        {"（小写）¥112.20", "112.02", false},
        {"金额 96.72 税额 15.48 ¥112.20", "112.20", false},  // printed, but not where the total stands
    };
    // The parsed total is dereferenced without a check, so every total in the table has to be a
    // valid amount.
    for (const auto& c : cases)
        EXPECT_EQ(
            InvoiceInfoExtractor::total_read_where_printed(u8(c.text), *Money::parse(QString::fromLatin1(c.total))),
            c.confirmed)
            << c.text << " / " << c.total;
}

TEST(InvoiceInfoExtractorTest, AnAmountAndTheTotalItMakesAtATaxRateConfirmEachOther) {
    const struct {
        const char* what;
        QStringList texts;
        // Several totals can be confirmed at once, so this is a list, and the empty list means
        // that none was.
        QStringList totals;
    } cases[] = {
        {"13 % of 323.27 is 42.03, tax and total read apart",
         {u8("计 ¥323.27 yd42.03"), u8("站计 (大3 零元整平365.30")},
         {QStringLiteral("365.30")}},
        {"the tax unread: 6 % of 70.75 rounded half up", {u8("¥70.75"), u8("75.00")}, {QStringLiteral("75.00")}},
        {"a cent off where each item's tax was rounded", {u8("1000.01 ¥1130.00")}, {QStringLiteral("1130.00")}},
        {"each read in another text", {u8("943.40"), u8("¥1000.00")}, {QStringLiteral("1000.00")}},
        {"two rates make a total no one rate does", {u8("¥2300.00 ¥243.00 ¥2543.00")}, {}},
        {"a misread total is no amount at a rate", {u8("¥323.27 ¥42.03 ¥363.30")}, {}},
        {"a tax of a few cents says nothing", {u8("1.00 1.06 0.50 0.51")}, {}},
        {"the same amount twice is no tax", {u8("2000.00 1 2000.00")}, {}},
        {"two totals, each at its rate",
         {u8("100.00 113.00 200.00 212.00")},
         {QStringLiteral("113.00"), QStringLiteral("212.00")}},
        {"amounts far beyond any invoice are left out", {u8("100000000000000.00 113000000000000.00")}, {}},
    };
    for (const auto& c : cases) {
        QStringList totals;
        // Totals are turned into text so that a failure shows readable amounts. The lists are
        // compared as a whole, which fixes the order and the number of totals too: 100.00 at 13 %
        // and 200.00 at 6 % must give 113.00 and then 212.00.
        for (const Money& total : InvoiceInfoExtractor::totals_at_tax_rate(c.texts)) totals.append(total.toString());
        EXPECT_EQ(totals, c.totals) << c.what;
    }
}

// Complements the previous test: here amount and tax are both read, but their sum is not printed
// correctly anywhere. 70.75 + 4.25 = 75.00 replaces a read 73.00, one digit off. If 75.00 is
// printed on the page, this function returns nothing, as the row about the printed total shows.
// The tax must match its rate to the cent: 13 % of 323.24 is 42.02, so 42.03 beside it is
// rejected.
TEST(InvoiceInfoExtractorTest, AnAmountAndItsTaxAtARateMakeATotalPrintedNowhere) {
    const struct {
        const char* what;
        QStringList texts;
        const char* read;   // the total as read; nothing when empty
        // When the total read is no misreading of the sum, a damaged print of the sum can still
        // support it. 7075.00 + 424.50 = 7499.50 is accepted because 99.50 is that amount without
        // its first two digits. 9.50 lacks three and is treated as a different amount.
        const char* total;  // nothing when empty
    } cases[] = {
        {"a 5 read as 3", {u8("¥70.75"), u8("税额 4.25")}, "73.00", "75.00"},
        {"a digit lost beside ¥", {u8("合计 ¥2000.00"), u8("¥260.00")}, "260.00", "2260.00"},
        {"a digit added", {u8("2000.00"), u8("260.00")}, "22600.00", "2260.00"},
        {"none read", {u8("¥323.27"), u8("Y42.03")}, "", "365.30"},
        // 113.00 ends in its tax: no total read short.
        {"two digits off is another amount", {u8("¥100.00 ¥13.00")}, "181.00", ""},
        {"printed with its first digit lost under a seal, a discounted price guessed",
         {u8("380.86 -57.59 ¥323.27 #42.03"), u8("f os 65.30")},
         "380.86",
         "365.30"},
        {"printed with two first digits lost", {u8("¥7075.00 ¥424.50 99.50")}, "1200.00", "7499.50"},
        {"printed without the digit beside ¥, a mark read inside the total",
         {u8("70.75 4.25 5.00")},
         "1735.00",
         "75.00"},
        {"an amount three digits short is another amount", {u8("¥7075.00 ¥424.50 ¥9.50")}, "1200.00", ""},
        {"printed: the total at a rate stands for it", {u8("70.75 4.25"), u8("75.00")}, "73.00", ""},
        {"two rates' items make two totals: no choice", {u8("1500.00 195.00 800.00 48.00")}, "2343.00", ""},
        {"a tax a cent off its rate is no tax", {u8("¥323.24 ¥42.03")}, "365.30", ""},
        {"a tax of a few cents says nothing", {u8("1.00 0.06")}, "", ""},
        {"the amount before tax read as the total: its tax makes it",
         {u8("合计 ¥1456.31"), u8("¥43.69")},
         "1456.31",
         "1500.00"},
        {"several items' taxes at the rate make several totals: no choice",
         {u8("*甲* 100.00 13% 13.00"), u8("*乙* 200.00 13% 26.00"), u8("合计 ¥300.00 ¥39.00")},
         "300.00",
         ""},
        {"the amount before tax beside two taxes at two rates: no choice", {u8("1000.00 60.00 130.00")}, "1000.00", ""},
        {"the amount itself read again without its point is no tax at 1 % or 10 %",
         {u8("合计 ¥1456.31"), u8("¥14.56 145.63")},
         "1456.31",
         ""},
    };
    for (const auto& c : cases) {
        // An empty read becomes an absent optional, the case where no total was found at all. One
        // amount with its tax is then accepted without anything to compare it with, as 323.27 and
        // 42.03 giving 365.30.
        const std::optional<Money> read = amountOrNone(c.read);
        const std::optional<Money> expected = amountOrNone(c.total);
        EXPECT_EQ(InvoiceInfoExtractor::total_of_amount_and_tax_at_rate(c.texts, read), expected) << c.what;
    }
}

// Used when the discounted amount itself was not read, only the price and the discount. 380.86 -
// 57.59 = 323.27, and the 42.03 found in the text is 13 % of that, so the total is 365.30. The
// price less its discount proves nothing alone: with 122.12 and 51.37 there must also be the tax
// 4.25 or the total 75.00, give or take a cent.
TEST(InvoiceInfoExtractorTest, APriceLessItsDiscountMakesTheTotalItsTaxOrTheTotalReadShows) {
    const struct {
        const char* what;
        QStringList texts;
        const char* price;
        const char* discount;
        // The fifth row has two pieces of evidence that contradict each other: 75.00 is 70.75 plus
        // 6 %, while 2.12 is 3 % of 70.75 and would make 72.87. Neither is preferred.
        const char* total;  // nothing when empty
    } cases[] = {
        {"its tax read, the amount after the discount lost",
         {u8("380.86 -57.59"), u8("3.27 #42.03")},
         "380.86",
         "57.59",
         "365.30"},
        {"the total read beside a misread label", {u8("122.12 ~51.37"), u8("码 75.00")}, "122.12", "51.37", "75.00"},
        {"the total a cent off where the lines' taxes were rounded apart", {u8("75.01")}, "122.12", "51.37", "75.01"},
        {"neither read", {u8("122.12 -51.37 ¥70.75")}, "122.12", "51.37", ""},
        {"the total and a tax at another rate make two totals: no choice",
         {u8("75.00"), u8("2.12")},
         "122.12",
         "51.37",
         ""},
        {"a discount as large as the price is no discount", {u8("75.00 4.25")}, "51.37", "51.37", ""},
        {"a price beyond any invoice", {u8("75.00")}, "99999999999999999999.00", "51.37", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvoiceInfoExtractor::total_after_discount(c.texts, *Money::parse(QString::fromLatin1(c.price)),
                                                             *Money::parse(QString::fromLatin1(c.discount))),
                  amountOrNone(c.total))
            << c.what;
}

// Here the discount is known and the price has to be found in the texts. 122.12 - 51.37 = 70.75,
// and with 4.25 tax that is 75.00, one digit away from the 73.00 read. The digit must be changed,
// not added, so 735.00 is not corrected.
TEST(InvoiceInfoExtractorTest, ATotalADigitOffTheOneAPriceLessItsDiscountMakesIsThatOne) {
    const struct {
        const char* what;
        QStringList texts;
        const char* read;
        // Uniqueness is judged before the comparison with the total read. In the last row 200.00 -
        // 51.37 = 148.63 with tax 8.92 makes 157.55, which is nowhere near 73.00, yet its presence
        // alone is enough to return nothing.
        const char* total;  // nothing when empty
    } cases[] = {
        {"a 5 read as 3, the total printed elsewhere", {u8("122.12 -51.37"), u8("75.00")}, "73.00", "75.00"},
        {"a 5 read as 3, its tax read", {u8("122.12 -51.37 ¥4.25")}, "73.00", "75.00"},
        {"two digits off is another amount", {u8("122.12 -51.37 ¥4.25")}, "78.80", ""},
        {"a digit more is no digit misread", {u8("122.12 -51.37 ¥4.25")}, "735.00", ""},
        {"no price read above the discount", {u8("-51.37 ¥4.25")}, "73.00", ""},
        {"two prices make two totals: no choice", {u8("122.12 -51.37 ¥4.25"), u8("200.00 8.92")}, "73.00", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InvoiceInfoExtractor::total_after_discount_a_digit_off(
                      c.texts, *Money::parse(QString::fromLatin1(c.read)), *Money::parse(QStringLiteral("51.37"))),
                  amountOrNone(c.total))
            << c.what;
}

// A total as read, the texts read on its page, and the total they show it misreads (nothing
// when empty).
struct MisreadTotalCase {
    const char* what;
    QStringList texts;
    const char* read;
    const char* total;
};

// Takes the function under test as a pointer, so that static functions with this signature can
// share one loop. The total read is mandatory in this signature: it is dereferenced after parsing,
// so it must be a valid amount, whereas an empty expected total means that no correction may be
// made.
void expectMendedTotals(std::optional<Money> (*mended)(const QStringList&, const Money&),
                        std::initializer_list<MisreadTotalCase> cases) {
    for (const MisreadTotalCase& c : cases) {
        const std::optional<Money> expected = amountOrNone(c.total);
        EXPECT_EQ(mended(c.texts, *Money::parse(QString::fromLatin1(c.read))), expected) << c.what;
    }
}

// Starts from a tax and a larger amount and checks whether they belong together: 75.00 - 4.25 =
// 70.75, of which 6 % is 4.25. The total read must then be either that tax or the amount without
// its first digit. 209.00 holds 19.00 as 10 % of 190.00, but a read 2343.00 is neither of the two,
// so it stays.
TEST(InvoiceInfoExtractorTest, ATotalReadAsItsTaxOrWithoutItsFirstDigitIsTheAmountHoldingThatTax) {
    expectMendedTotals(&InvoiceInfoExtractor::total_holding_tax,
                       {
                           {"without its first digit: 4.25 is 6 % of 75.00 less it",
                            {u8("¥4.25"), u8("（小写）¥75.00")},
                            "5.00",
                            "75.00"},
                           {"read as its tax: 13 % of 365.30 less 42.03", {u8("¥42.03 ¥365.30")}, "42.03", "365.30"},
                           {"a tax a cent off what the total less it makes", {u8("¥4.26 ¥75.00")}, "5.00", ""},
                           {"a total that holds a tax but is no misreading of the one read",
                            {u8("209.00 19.00 2343.00")},
                            "2343.00",
                            ""},
                           {"two totals each holding the tax read", {u8("¥4.25 ¥75.00 ¥36.94")}, "4.25", ""},
                           {"a tax of a few cents says nothing", {u8("0.05 0.95")}, "0.05", ""},
                       });
}

TEST(InvoiceInfoExtractorTest, ATotalWithAFiveReadAsThreeIsTheOneAnAmountMakesAtARate) {
    expectMendedTotals(
        &InvoiceInfoExtractor::total_at_rate_with_five_read_as_three,
        {
            {"6 % of 70.75", {u8("计 ¥70.75")}, "73.00", "75.00"},
            {"13 % of 323.27, the 3 among others", {u8("¥323.27"), u8("站计 零元整")}, "363.30", "365.30"},
            {"a cent off where each item's tax was rounded", {u8("1415.10")}, "1300.00", "1500.00"},
            {"no 3 to read as 5", {u8("¥70.75")}, "74.00", ""},
            {"a 5 no amount makes", {u8("¥70.75")}, "73.10", ""},
            {"each of two 3s a 5 that an amount makes: no choice", {u8("314.16 521.70")}, "353.00", ""},
            {"a tax of a few cents says nothing", {u8("0.50")}, "0.33", ""},
        });
}

// Adds up the item lines that hold an amount, a rate and the matching tax, then compares the sum
// with the end of the total printed on the page. In the first row 18.34 + 4950.53 + 38.42 =
// 5007.29, and the 007.29 read is that sum without its first digit. The sum alone is not trusted,
// because a lost item line would make it too small without any other sign.
TEST(InvoiceInfoExtractorTest, TheItemsReadWithTheirTaxesMakeTheTotalReadWithItsFirstDigitsLost) {
    const struct {
        const char* what;
        QStringList texts;
        // The limits on what may be repaired: up to two leading digits may be missing, so 360.00
        // becomes 12360.00, but 0.00 for 1130.00 lacks three. A damaged rate such as 135 or 35% is
        // accepted when the tax fits a rate; 13.02 on 100.00 is two cents off 13 % and is not.
        const char* total;  // nothing when empty
    } cases[] = {
        {"items of two readings, the total's first digit lost beside ¥",
         {u8("*甲*打印纸 16.23 1 16.23 13% 2.11\n价税合计（大写）伍什零类元臣角玖分 （小写）¥007.29"),
          u8("*乙*显示器 4381.00 1 4381.00 13% 569.53\n*丙*纸巾 34.00 1 34.00 13% 4.42")},
         "5007.29"},
        {"two first digits lost", {u8("*甲* 12000.00 1 12000.00 3% 360.00\n（小写）¥360.00")}, "12360.00"},
        {"read as it is on the 价税合计 line",
         {u8("*甲* 245.75 6% 14.75\n价税合计（大写）贰佰陆拾圆伍角 260.50")},
         "260.50"},
        {"a mark before it read as a digit", {u8("*甲* 245.75 6% 14.75\n（小写¥3260.50")}, "260.50"},
        {"misread rates: 13% as 135, 3% as 35%, 9% as 9%%, one lost in marks",
         {u8("4381.00 1 4381.00 135 569.53\n32.00 35% 0.96\n728.52 9%% 65.57\n58.38 %% 5.25\n（小写）¥841.21")},
         "5841.21"},
        {"an item the same in two readings counts once, twice in one it counts twice",
         {u8("*甲* 100.00 13% 13.00\n（小写）¥26.00"), u8("*甲* 100.00 13% 13.00\n*甲* 100.00 13% 13.00")},
         "226.00"},
        {"a price and a quantity before the amount are no amount and rate",
         {u8("*甲* 15.00 4 60.00 13% 7.80\n（小写）¥7.80")},
         "67.80"},
        {"a discount line's negative amount and tax",
         {u8("*甲* 380.86 13% 49.51\n*甲* -57.59 13% -7.49\n（小写）¥65.29")},
         "365.29"},
        {"an item lost: the items make less than the total read", {u8("*甲* 188.00 13% 24.44\n（小写）¥076.95")}, ""},
        {"three first digits lost is another amount", {u8("*甲* 1000.00 13% 130.00\n（小写）¥0.00")}, ""},
        {"a tax a cent off its rate twice over", {u8("*甲* 100.00 13% 13.02\n（小写）¥13.02")}, ""},
        {"a rate lost and a tax of a few cents", {u8("*甲* 1.00 %% 0.06\n（小写）¥.06")}, ""},
        {"no total read where it is printed", {u8("*甲* 100.00 13% 13.00\n合计 ¥100.00 ¥13.00")}, ""},
    };
    for (const auto& c : cases) {
        const std::optional<Money> expected = amountOrNone(c.total);
        EXPECT_EQ(InvoiceInfoExtractor::total_items_make(c.texts), expected) << c.what;
    }
    // An item read so often that the items would pass any invoice (and 64 bits): no total.
    const QString repeated = QStringLiteral("9999999999999.99 13% 1300000000000.00\n").repeated(100'000);
    // The item is repeated inside one reading, so every copy counts. One copy makes about 11.3
    // million million, and 100,000 copies come to about 1.13e20 in cents, beyond a signed 64-bit
    // integer's limit of about 9.2e18. The sum has to be refused before it wraps round to a value
    // that might look plausible.
    EXPECT_EQ(InvoiceInfoExtractor::total_items_make({repeated + u8("（小写）¥1.00")}), std::nullopt);
}

// This entry point takes a text without a file name or keyword check, so it needs a marker of its
// own. Digits after 校验码 have neither label nor № and give an empty string. The number is text, not
// an integer, which keeps the leading zero of 02995607.
TEST(InvoiceInfoExtractorTest, NumberAloneFromALabelOrNumero) {
    EXPECT_EQ(InvoiceInfoExtractor::invoice_number_in(u8("发票号码: 02995607")), QStringLiteral("02995607"));
    EXPECT_EQ(InvoiceInfoExtractor::invoice_number_in(u8("江苏增值税普通发票 № 02995607")), QStringLiteral("02995607"));
    EXPECT_EQ(InvoiceInfoExtractor::invoice_number_in(u8("校验码 55313 31985")), QString());
}

TEST(InvoiceInfoExtractorTest, NormalisationTurnsSpecialSpacesIntoSpaces) {
    // The space inside the date and time stays in the value: a plain one there shows
    // the special spaces were turned into spaces before reading.
    for (const QChar special : {QChar(0x3000), QChar(0x00A0)}) {
        // Printed as a decimal code, since the characters themselves would be invisible in a
        // failure message: 12288 for U+3000 and 160 for U+00A0.
        SCOPED_TRACE(int(special.unicode()));
        const QString text = u8("开票时间") + special + u8("2024-05-06") + special + u8("10:30");
        const InvoiceInfo info = InvoiceInfoExtractor().extract(text, u8("a.pdf"));
        EXPECT_EQ(info.issue_date, u8("2024-05-06 10:30"));
    }
}

// Readings are several recognitions of the same page, in order of preference. An earlier one wins
// field by field and later ones fill what it left open, but a confirmed value from a later reading
// replaces a guess from an earlier one. The QR code outranks the text for number and date, whereas
// a negative keyword in any reading outranks the QR code: that row has one and must still return
// three empty fields.
TEST(InvoiceInfoExtractorTest, SeveralReadingsAndQrCode) {
    // Gives the values expected below: number 33207675, amount before tax 46.62 and date 20190508,
    // returned as 2019年05月08日 unless the text spells the same day in another way. The result is
    // dereferenced at once, so the payload has to stay one that parse_payload accepts.
    const InvoiceQrFields qr = *InvoiceQrCode::parse_payload(
        QStringLiteral("01,10,012001800311,33207675,46.62,20190508,76939056883466677916,E1BD,"));
    struct {
        const char* name;
        QStringList readings;
        bool with_qr;
        bool is_invoice;
        QString number;
        QString date;
        // The QR amount excludes tax, so it cannot be the total. It selects the right row instead:
        // with 6.08 beside 46.62 the total is 52.70, not the 52.79 read. If the row says 46.61,
        // the sum 52.69 would also be one digit off 52.79, but the row contradicts the QR code and
        // so must not change the total.
        const char* amount;  // nullptr: absent
    } cases[] = {
        {"later reading fills only what the first left open",
         {u8("增值税普通发票\n开票日期：2020年12月11日\n（小写）¥75.00"), u8("发票号码\n90466354\n（小写）¥76.00")},
         false,
         true,
         u8("90466354"),
         u8("2020年12月11日"),
         "75.00"},
        {"a total the first reading only guesses gives way to one a later reading confirms",
         {u8("增值税普通发票\n金额 ¥380.86\n¥323.27"), u8("增值税普通发票\n合计 ¥323.27 ¥42.03")},
         false,
         true,
         {},
         {},
         "365.30"},
        {"every reading guesses: an amount and tax one reading shows, another prints added up",
         {u8("增值税普通发票\n“电子计算机\"键盘 380.86\n-57.59\n¥323.27 42.03"), u8("增值税普通发票\n2.03\n平365.30")},
         false,
         true,
         {},
         {},
         "365.30"},
        {"two sums printed across the readings: no choice, the first guess stands",
         {u8("增值税普通发票\n380.86\n¥323.27 42.03\n100.00 6.00"), u8("增值税普通发票\n365.30\n106.00")},
         false,
         true,
         {},
         {},
         "380.86"},
        {"a first reading that reads nothing but zeros guesses nothing: the next one's guess stands",
         {u8("增值税普通发票\n000.00"), u8("增值税普通发票\n¥1000.00")},
         false,
         true,
         {},
         {},
         "1000.00"},
        {"two guesses: the first reading's stands",
         {u8("增值税普通发票\n¥380.86"), u8("增值税普通发票\n¥990.00")},
         false,
         true,
         {},
         {},
         "380.86"},
        {"a date as printed in a later reading outweighs a scattered one in an earlier",
         {u8("增值税普通发票\n开票日期: 2020 咎12月14日"), u8("增值税普通发票\n开票日期: 2020年12月11日")},
         false,
         true,
         {},
         u8("2020年12月11日"),
         nullptr},
        {"the same damaged line in two readings is one line, no agreement",
         {u8("增值税普通发票\n开票日期: 2021 下 04 虽 28 上捉"), u8("增值税普通发票\n开票日期: 2021 下 04 虽 28 上捉")},
         false,
         true,
         {},
         {},
         nullptr},
        {"bare parts two readings show alike",
         {u8("增值税普通发票\n开票日期: 2021 下 04 虽 28 上捉"), u8("增值税普通发票\n开票日期: 2021  中04 28 有")},
         false,
         true,
         {},
         u8("2021年04月28日"),
         nullptr},
        {"keyword in the second reading only",
         {u8("模糊不清"), u8("发票号码：12345678")},
         false,
         true,
         u8("12345678"),
         {},
         nullptr},
        {"negative keyword in any reading", {u8("发票号码：12345678"), u8("行程报销单")}, true, false, {}, {}, nullptr},
        {"QR code alone makes an invoice", {u8("模糊不清")}, true, true, u8("33207675"), u8("2019年05月08日"), nullptr},
        {"a reading the QR code alone made an invoice's still gives the total",
         {u8("模糊不清 ¥9.60\n价税 相合 （小写）¥52.70")},
         true,
         true,
         u8("33207675"),
         u8("2019年05月08日"),
         "52.70"},
        {"QR number beats a misread one; the printed spelling of the same date stays",
         {u8("发票号码：33207676\n开票日期：2019-05-08")},
         true,
         true,
         u8("33207675"),
         u8("2019-05-08"),
         nullptr},
        {"a different date gives way to the QR code's",
         {u8("发票号码：33207675\n开票日期：2019年06月08日")},
         true,
         true,
         u8("33207675"),
         u8("2019年05月08日"),
         nullptr},
        {"QR amount before tax plus the tax beside it beats a misread total",
         {u8("增值税电子普通发票\n合计    #46.62    #6.08\n价税合计（大写）伍拾贰圆柒角 （小写）¥52.79")},
         true,
         true,
         u8("33207675"),
         u8("2019年05月08日"),
         "52.70"},
        {"sum row that contradicts the QR amount leaves the total alone",
         {u8("增值税电子普通发票\n合计 ¥46.61 ¥6.08\n（小写）¥52.79")},
         true,
         true,
         u8("33207675"),
         u8("2019年05月08日"),
         "52.79"},
        {"without a QR code, amount plus tax mends one misread digit of the total",
         {u8("增值税电子普通发票\n合计 ¥46.62 ¥6.08\n（小写）¥52.79")},
         false,
         true,
         {},
         {},
         "52.70"},
    };
    const InvoiceInfoExtractor extractor;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The overload for several readings takes the QR fields as an optional, and std::nullopt
        // stands for a page without a code. The file name has no keyword and no digits, so the
        // result rests on the readings and the code alone.
        const InvoiceInfo info =
            extractor.extract(c.readings, QStringLiteral("scan.png"), c.with_qr ? std::optional(qr) : std::nullopt);
        EXPECT_EQ(info.is_invoice, c.is_invoice);
        EXPECT_EQ(info.invoice_number, c.number);
        EXPECT_EQ(info.issue_date, c.date);
        // Both sides are optionals, so one comparison covers the absent total as well as the
        // value.
        EXPECT_EQ(info.total_amount, c.amount ? Money::parse(QString::fromLatin1(c.amount)) : std::nullopt);
    }
}
