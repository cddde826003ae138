// Writes the invoice-like test documents into tests/fixtures/invoices: PDFs drawn with
// the WenQuanYi Zen Hei font and images rendered from the same drawing.
//
//   make_invoice_fixtures OUTPUT_DIR
//   make_invoice_fixtures --held-out COUNT SEED OUTPUT_DIR [FONT_FILE]
//   make_invoice_fixtures --held-out-scans COUNT SEED OUTPUT_DIR [FONT_FILE]
//   make_invoice_fixtures --held-out-close COUNT SEED OUTPUT_DIR [FONT_FILE]
//   make_invoice_fixtures --held-out-sealed COUNT SEED OUTPUT_DIR [FONT_FILE]
//   make_invoice_fixtures --held-out-varied COUNT SEED OUTPUT_DIR [FONT_FILE]
//
// The second form writes COUNT phone photos under conditions drawn at random from SEED
// (page, ink, resolution, framing, turn, perspective, surface, light, blur, noise, JPEG
// quality) with a truth.txt beside them: a check that recognition holds on photos no rule
// was written for. They are not fixtures. FONT_FILE draws them in another typeface (a
// Song face, as real invoices print), so the check does not hang on one font's glyphs.
// The third writes scans so: pages laid askew on a flatbed, in colour or black and white; the
// fourth photos taken so close that the page fills the frame, no table around it; the fifth the
// second's photos with the seller's seal stamped on each page; the sixth the second's photos
// with other invoices of the same layouts on them, their values drawn at random.
//
// Every document is drawn by one routine in millimetres, so a PDF and the images made
// from it carry the same text at the same place.

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <numbers>
#include <vector>

namespace {

const QString FONT_FILE = QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc");
constexpr double PAGE_WIDTH_MM = 240.0;
constexpr double PAGE_HEIGHT_MM = 140.0;

struct TextLine {
    double x_mm;
    double y_mm;  // baseline
    double size_mm;
    QString text;
};

struct Document {
    QString stem;
    QList<TextLine> lines;
};

QString g_family;

// The words a printed form carries before any value is filled in. On paper they are in the
// form's colour and the values in black, so a photo shows two inks on one line.
const QStringList FORM_WORDS = [] {
    QStringList words{QStringLiteral("发票代码："),
                      QStringLiteral("发票号码："),
                      QStringLiteral("开票日期："),
                      QStringLiteral("机器编号："),
                      QStringLiteral("购买方名称："),
                      QStringLiteral("销售方名称："),
                      QStringLiteral("购买方信息"),
                      QStringLiteral("名称："),
                      QStringLiteral("名        称："),
                      QStringLiteral("纳税人识别号："),
                      QStringLiteral("统一社会信用代码/纳税人识别号："),
                      QStringLiteral("货物或应税劳务名称"),
                      QStringLiteral("货物或应税劳务、服务名称"),
                      QStringLiteral("项目名称"),
                      QStringLiteral("项目"),
                      QStringLiteral("单价"),
                      QStringLiteral("数量"),
                      QStringLiteral("金额"),
                      QStringLiteral("金  额"),
                      QStringLiteral("税率"),
                      QStringLiteral("税额"),
                      QStringLiteral("合计"),
                      QStringLiteral("合        计"),
                      QStringLiteral("价税合计（大写）"),
                      QStringLiteral("（小写）"),
                      QStringLiteral("开票人："),
                      QStringLiteral("№")};
    // Longest first, so 价税合计（大写） is one word and not 合计 inside it.
    std::stable_sort(words.begin(), words.end(),
                     [](const QString& a, const QString& b) { return a.size() > b.size(); });
    return words;
}();
// Single characters that are form words only when they stand alone: 年 inside a date is a value.
const QStringList FORM_LINES{QStringLiteral("购"), QStringLiteral("销"), QStringLiteral("年"), QStringLiteral("月"),
                             QStringLiteral("日")};

// A line cut into runs of form words (true) and values (false).
QList<QPair<QString, bool>> formRuns(const TextLine& line) {
    // The title is part of the form.
    if (line.size_mm >= 6 || FORM_LINES.contains(line.text)) return {{line.text, true}};
    QList<QPair<QString, bool>> runs;
    QString value;
    for (qsizetype i = 0; i < line.text.size();) {
        const QStringView rest = QStringView(line.text).mid(i);
        const auto word =
            std::find_if(FORM_WORDS.begin(), FORM_WORDS.end(), [&](const QString& w) { return rest.startsWith(w); });
        if (word == FORM_WORDS.end()) {
            value += line.text[i++];
            continue;
        }
        if (!value.isEmpty()) runs.append({value, false});
        value.clear();
        runs.append({*word, true});
        i += word->size();
    }
    if (!value.isEmpty()) runs.append({value, false});
    return runs;
}

// Draws one document with the painter's unit being one device pixel at `dots_per_mm`.
// With a valid `form_ink` it is drawn as printed on a coloured form: frame, rules and
// labels in that ink, values in black. Without one, everything is black.
void draw(QPainter& painter, const Document& document, double dots_per_mm, const QColor& form_ink = QColor()) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const bool printed = form_ink.isValid();
    QPen frame(printed ? form_ink : QColor(Qt::black));
    frame.setWidthF(0.3 * dots_per_mm);
    painter.setPen(frame);
    painter.drawRect(QRectF(10 * dots_per_mm, 30 * dots_per_mm, 220 * dots_per_mm, 95 * dots_per_mm));
    if (printed) {
        // The form's inner rules: below the parties, above and below the 价税合计 row; they
        // fall between the text lines of every layout drawn here.
        QPen rule(form_ink);
        rule.setWidthF(0.2 * dots_per_mm);
        painter.setPen(rule);
        for (const double y : {49.0, 88.0, 100.5})
            painter.drawLine(QPointF(10 * dots_per_mm, y * dots_per_mm), QPointF(230 * dots_per_mm, y * dots_per_mm));
    }
    for (const TextLine& line : document.lines) {
        QFont font(g_family);
        font.setPixelSize(qMax(1, qRound(line.size_mm * dots_per_mm)));
        painter.setFont(font);
        const QPointF at(line.x_mm * dots_per_mm, line.y_mm * dots_per_mm);
        if (!printed) {
            painter.drawText(at, line.text);
            continue;
        }
        const QFontMetricsF metrics(font);
        double x = at.x();
        for (const auto& [text, is_form] : formRuns(line)) {
            painter.setPen(is_form ? form_ink : QColor(Qt::black));
            painter.drawText(QPointF(x, at.y()), text);
            x += metrics.horizontalAdvance(text);
        }
    }
}

QList<TextLine> body(const QString& title, const QList<TextLine>& fields, double title_x_mm = 70) {
    QList<TextLine> lines{{title_x_mm, 18, 7, title}};
    lines += fields;
    return lines;
}

QList<Document> documents() {
    return {
        {QStringLiteral("einvoice_ordinary"),
         body(QStringLiteral("增值税电子普通发票"),
              {{150, 30 - 18, 3.5, QStringLiteral("发票代码：044031900111")},
               {150, 30 - 12, 3.5, QStringLiteral("发票号码：12345678")},
               {150, 30 - 6, 3.5, QStringLiteral("开票日期：2023年05月12日")},
               {14, 40, 3.5, QStringLiteral("购买方名称：示例科技有限公司")},
               {14, 55, 3.5, QStringLiteral("货物或应税劳务名称    数量    单价    金额    税率    税额")},
               {14, 65, 3.5, QStringLiteral("办公用品    2    50.00    100.00    13%    13.00")},
               {14, 80, 3.5, QStringLiteral("合计    ¥100.00    ¥13.00")},
               {14, 95, 3.5, QStringLiteral("价税合计（大写）壹佰壹拾叁元整    （小写）¥113.00")},
               {14, 115, 3.5, QStringLiteral("销售方名称：示例商贸有限公司")}})},
        {QStringLiteral("einvoice_digital"),
         body(QStringLiteral("电子发票（增值税专用发票）"),
              {{140, 30 - 12, 3.5, QStringLiteral("发票号码：23442000000012345678")},
               {140, 30 - 6, 3.5, QStringLiteral("开票日期：2023年11月02日")},
               {14, 40, 3.5, QStringLiteral("购买方信息  名称：示例科技有限公司")},
               {14, 55, 3.5, QStringLiteral("项目名称    单价    数量    金额    税率    税额")},
               {14, 65, 3.5, QStringLiteral("技术服务费    2000.00    1    2000.00    13%    260.00")},
               {14, 80, 3.5, QStringLiteral("合计    ¥2000.00    ¥260.00")},
               {14, 95, 3.5, QStringLiteral("价税合计（大写）贰仟贰佰陆拾元整    （小写）¥2260.00")},
               {14, 115, 3.5, QStringLiteral("开票人：王芳")}},
              // The long title stays clear of the number, as on a real invoice.
              40)},
        // A fully digital invoice with the buyer and the seller side by side, as issued
        // since 2023: each block starts with the lone character of its vertical heading.
        {QStringLiteral("einvoice_digital_parties"),
         body(QStringLiteral("电子发票（普通发票）"),
              {{140, 30 - 12, 3.5, QStringLiteral("发票号码：24312000000098765432")},
               {140, 30 - 6, 3.5, QStringLiteral("开票日期：2024年06月18日")},
               {12, 38, 3.5, QStringLiteral("购")},
               {17, 38, 3.5, QStringLiteral("名称：示例科技有限公司")},
               {120, 38, 3.5, QStringLiteral("销")},
               {125, 38, 3.5, QStringLiteral("名称：示例物业管理有限公司")},
               {17, 45, 3.0, QStringLiteral("统一社会信用代码/纳税人识别号：91440300MA5F123452")},
               {125, 45, 3.0, QStringLiteral("统一社会信用代码/纳税人识别号：91110105MA01ABCD7M")},
               {14, 58, 3.5, QStringLiteral("项目名称    单价    数量    金额    税率    税额")},
               {14, 66, 3.5, QStringLiteral("*物业管理*物业服务费    943.40    1    943.40    6%    56.60")},
               {14, 80, 3.5, QStringLiteral("合计    ¥943.40    ¥56.60")},
               {14, 95, 3.5, QStringLiteral("价税合计（大写）壹仟元整    （小写）¥1000.00")},
               {14, 115, 3.5, QStringLiteral("开票人：李明")}},
              40)},
        {QStringLiteral("transport_ticket"),
         body(QStringLiteral("电子发票（铁路电子客票）"),
              {{14, 40, 3.5, QStringLiteral("开票时间：2024-01-15 08:30  发票号码：24119000000123456789")},
               {14, 55, 3.5, QStringLiteral("上海虹桥站  G123  北京南站")},
               {14, 65, 3.5, QStringLiteral("2024年01月20日 09:00开  05车12A号  二等座")},
               {14, 80, 3.5, QStringLiteral("票价：¥553.00")},
               {14, 95, 3.5, QStringLiteral("电子客票号：E123456789")}})},
        {QStringLiteral("reimbursement_form"),
         body(QStringLiteral("行程报销单"),
              {{14, 40, 3.5, QStringLiteral("申请日期：2024-02-01  行程时间：2024-01-28至2024-01-30")},
               {14, 55, 3.5, QStringLiteral("序号    车型    上车时间    起点    终点    金额")},
               {14, 65, 3.5, QStringLiteral("1    快车    2024-01-28 09:12    公司    机场    86.50")},
               {14, 75, 3.5, QStringLiteral("2    快车    2024-01-30 18:40    机场    公司    92.30")},
               {14, 95, 3.5, QStringLiteral("合计：178.80元")}})},
        {QStringLiteral("non_invoice"),
         body(QStringLiteral("会议通知"),
              {{14, 40, 3.5, QStringLiteral("各部门：")},
               {14, 55, 3.5, QStringLiteral("定于2024年03月05日下午两点在三楼会议室召开季度总结会。")},
               {14, 65, 3.5, QStringLiteral("请各部门负责人准时参加。会务费标准 120.00 元。")},
               {14, 95, 3.5, QStringLiteral("行政部")}})},
    };
}

// An old-style invoice as its issuing software writes it: first the template (every
// label, the 年/月/日 of the date, the "（小写）" of the total), then the data layer
// (every value, in another order). The date digits sit between the template's 年/月/日.
struct OldStyle {
    QString stem;
    QString title;
    QString code;
    QString number;
    QString year, month, day;
    QString machine;
    QString taxpayer;
    QList<QPair<QString, QString>> items;  // name, amount (discount lines negative)
    QString net, tax, total;
    QString currency;                          // before the total; may be empty
    QString words = QStringLiteral("零元整");  // the total in words
};

Document oldStyle(const OldStyle& d) {
    const double s = 3.2;
    QList<TextLine> lines{{70, 18, 7, d.title},
                          {150, 10, s, QStringLiteral("机器编号：")},
                          {150, 15, s, QStringLiteral("发票代码：")},
                          {150, 20, s, QStringLiteral("发票号码：")},
                          {150, 25, s, QStringLiteral("开票日期：")},
                          {188, 25, s, QStringLiteral("年")},
                          {200, 25, s, QStringLiteral("月")},
                          {212, 25, s, QStringLiteral("日")},
                          {14, 38, s, QStringLiteral("名        称：")},
                          {14, 44, s, QStringLiteral("纳税人识别号：")},
                          {14, 55, s, QStringLiteral("货物或应税劳务、服务名称")},
                          {140, 55, s, QStringLiteral("金  额")},
                          {190, 55, s, QStringLiteral("税额")},
                          {14, 95, s, QStringLiteral("合        计")},
                          {14, 105, s, QStringLiteral("价税合计（大写）")},
                          {150, 105, s, QStringLiteral("（小写）")},
                          {14, 118, s, QStringLiteral("销售方名称：")}};
    // Data layer: values drawn after all labels, slightly off the labels' baselines.
    lines += {{168, 25.4, s, d.year},    {193, 25.4, s, d.month},
              {205, 25.4, s, d.day},     {168, 20.3, s, d.number},
              {168, 15.3, s, d.code},    {168, 10.3, s, d.machine},
              {40, 44.3, s, d.taxpayer}, {40, 38.3, s, QStringLiteral("示例科技有限公司")}};
    double y = 63;
    for (const auto& [name, amount] : d.items) {
        lines += {{14, y, s, name}, {140, y, s, amount}};
        y += 7;
    }
    lines += {{140, 95.3, s, QStringLiteral("¥") + d.net},
              {190, 95.3, s, QStringLiteral("¥") + d.tax},
              {165, 105.3, s, d.currency + d.total},
              {45, 105.3, s, d.words},
              {45, 118.3, s, QStringLiteral("示例餐饮管理有限公司")}};
    return {d.stem, lines};
}

QList<Document> oldStyleDocuments() {
    return {
        oldStyle({QStringLiteral("oldstyle_ordinary_discount"),
                  QStringLiteral("增值税电子普通发票"),
                  QStringLiteral("061002001211"),
                  QStringLiteral("90466354"),
                  QStringLiteral("2020"),
                  QStringLiteral("12"),
                  QStringLiteral("11"),
                  QStringLiteral("499099604613"),
                  QStringLiteral("9161013158312345"),
                  {{QStringLiteral("*餐饮服务*餐费"), QStringLiteral("122.12")},
                   {QStringLiteral("*餐饮服务*餐费"), QStringLiteral("-51.37")}},
                  QStringLiteral("70.75"),
                  QStringLiteral("4.25"),
                  QStringLiteral("75.00"),
                  QStringLiteral("¥")}),
        oldStyle({QStringLiteral("oldstyle_special_discount"),
                  QStringLiteral("增值税电子专用发票"),
                  QStringLiteral("032001900311"),
                  QStringLiteral("44556677"),
                  QStringLiteral("2021"),
                  QStringLiteral("04"),
                  QStringLiteral("28"),
                  QStringLiteral("661616313070"),
                  QStringLiteral("9132058274961234"),
                  {{QStringLiteral("*电子计算机*键盘"), QStringLiteral("380.86")},
                   {QStringLiteral("*电子计算机*键盘"), QStringLiteral("-57.59")}},
                  QStringLiteral("323.27"),
                  QStringLiteral("42.03"),
                  QStringLiteral("365.30"),
                  QStringLiteral("￥")}),
        oldStyle({QStringLiteral("oldstyle_no_currency"),
                  QStringLiteral("增值税电子普通发票"),
                  QStringLiteral("044031900111"),
                  QStringLiteral("01934570"),
                  QStringLiteral("2022"),
                  QStringLiteral("07"),
                  QStringLiteral("03"),
                  QStringLiteral("661910532451"),
                  QStringLiteral("9144030071526789"),
                  {{QStringLiteral("*日用杂品*纸巾"), QStringLiteral("23.20")},
                   {QStringLiteral("*日用杂品*纸巾"), QStringLiteral("-0.08")}},
                  QStringLiteral("20.46"),
                  QStringLiteral("2.66"),
                  QStringLiteral("23.12"),
                  QString()}),
    };
}

// Goods at 13 % and a service at 6 % on one invoice: 合计 holds the summed amount and tax,
// and the total is their sum, not any line's.
Document twoTaxRates() {
    return {QStringLiteral("einvoice_two_tax_rates"),
            body(QStringLiteral("电子发票（普通发票）"),
                 {{140, 30 - 12, 3.5, QStringLiteral("发票号码：25442000000031415926")},
                  {140, 30 - 6, 3.5, QStringLiteral("开票日期：2025年03月14日")},
                  {12, 38, 3.5, QStringLiteral("购")},
                  {17, 38, 3.5, QStringLiteral("名称：示例科技有限公司")},
                  {120, 38, 3.5, QStringLiteral("销")},
                  {125, 38, 3.5, QStringLiteral("名称：示例办公设备有限公司")},
                  {17, 45, 3.0, QStringLiteral("统一社会信用代码/纳税人识别号：91440300MA5F123452")},
                  {125, 45, 3.0, QStringLiteral("统一社会信用代码/纳税人识别号：91440101MA9W2R6T3C")},
                  {14, 58, 3.5, QStringLiteral("项目名称    单价    数量    金额    税率    税额")},
                  {14, 66, 3.5, QStringLiteral("*办公设备*激光打印机    1500.00    1    1500.00    13%    195.00")},
                  {14, 73, 3.5, QStringLiteral("*信息技术服务*软件维护费    800.00    1    800.00    6%    48.00")},
                  {14, 83, 3.5, QStringLiteral("合计    ¥2300.00    ¥243.00")},
                  {14, 95, 3.5, QStringLiteral("价税合计（大写）贰仟伍佰肆拾叁元整    （小写）¥2543.00")},
                  {14, 115, 3.5, QStringLiteral("开票人：张伟")}},
                 40)};
}

// A page and what it shows (number|date|total).
struct Invoice {
    Document document;
    QString truth;
};

// An amount in cents as printed: "1234.50".
QString yuan(qint64 cents) {
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(std::abs(cents) / 100)
        .arg(std::abs(cents) % 100, 2, 10, QLatin1Char('0'));
}

// An amount of at least one yuan in words, as the 价税合计 row prints it: 壹仟零伍元叁角,
// 贰万元整.
QString inWords(qint64 cents, QChar yuan_sign) {
    static const QString DIGITS = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
    static const std::array<QString, 4> PLACES{QString(), QStringLiteral("拾"), QStringLiteral("佰"),
                                               QStringLiteral("仟")};
    static const std::array<QString, 3> GROUPS{QString(), QStringLiteral("万"), QStringLiteral("亿")};
    qint64 whole = cents / 100;
    std::vector<int> groups;
    for (; whole > 0; whole /= 10'000) groups.push_back(int(whole % 10'000));
    QString words;
    bool zero = false;  // a 零 owed before the next digit
    for (size_t g = groups.size(); g-- > 0;) {
        const int group = groups[g];
        if (group == 0) {
            zero = !words.isEmpty();
            continue;
        }
        for (int place = 3; place >= 0; --place) {
            const int digit = group / int(std::pow(10, place)) % 10;
            if (digit == 0) {
                zero = zero || (!words.isEmpty() && group % int(std::pow(10, place)) != 0);
                continue;
            }
            if (zero) words += DIGITS.at(0);
            zero = false;
            words += DIGITS.at(digit) + PLACES[size_t(place)];
        }
        words += GROUPS[g];
        zero = group % 10 == 0 && g > 0;
    }
    words += yuan_sign;
    const int jiao = int(cents / 10 % 10), fen = int(cents % 10);
    if (jiao == 0 && fen == 0) return words + QStringLiteral("整");
    if (jiao > 0)
        words += DIGITS.at(jiao) + QStringLiteral("角");
    else
        words += DIGITS.at(0);
    if (fen > 0) words += DIGITS.at(fen) + QStringLiteral("分");
    return words;
}

// A page of the layout of the page `stem` names, its values drawn from `random`: number,
// date, parties, one to three items at prices from a few yuan to tens of thousands, the tax at
// the rate such items bear, the sums and the total in figures and in words.
Invoice variedLike(const QString& stem, QRandomGenerator& random) {
    const auto digits = [&random](int count) {
        QString run;
        for (int i = 0; i < count; ++i) run += QChar(u'0' + random.bounded(10));
        return run;
    };
    const auto pick = [&random](const auto& list) { return list[size_t(random.bounded(int(list.size())))]; };
    struct Item {
        QString name;
        int rate;  // per cent
    };
    static const std::array ITEMS{Item{QStringLiteral("*办公用品*打印纸"), 13},
                                  Item{QStringLiteral("*餐饮服务*餐费"), 6},
                                  Item{QStringLiteral("*信息技术服务*软件服务费"), 6},
                                  Item{QStringLiteral("*运输服务*客运服务费"), 9},
                                  Item{QStringLiteral("*电子计算机*显示器"), 13},
                                  Item{QStringLiteral("*日用杂品*纸巾"), 13},
                                  Item{QStringLiteral("*咨询服务*咨询费"), 6},
                                  Item{QStringLiteral("*住宿服务*住宿费"), 6},
                                  Item{QStringLiteral("*建筑服务*工程款"), 9},
                                  Item{QStringLiteral("*劳务*维修费"), 3},
                                  Item{QStringLiteral("*农产品*大米"), 9},
                                  Item{QStringLiteral("*文具*签字笔"), 1}};
    static const std::array COMPANIES{
        QStringLiteral("示例科技有限公司"),     QStringLiteral("示例商贸有限公司"),
        QStringLiteral("示例餐饮管理有限公司"), QStringLiteral("示例物业管理有限公司"),
        QStringLiteral("示例建设工程有限公司"), QStringLiteral("示例信息技术服务有限公司")};
    static const std::array CLERKS{QStringLiteral("王芳"), QStringLiteral("李明"), QStringLiteral("张伟"),
                                   QStringLiteral("刘洋"), QStringLiteral("陈静")};
    const bool digital =
        stem.startsWith(QLatin1String("einvoice_digital")) || stem == QLatin1String("einvoice_two_tax_rates");
    const bool old_style = stem.startsWith(QLatin1String("oldstyle"));
    // Fully digital invoices since 2021, the others from 2017 to 2022.
    const QDate first = digital ? QDate(2021, 12, 1) : QDate(2017, 1, 1);
    const QDate last = digital ? QDate(2026, 12, 31) : QDate(2022, 12, 31);
    const QDate date = first.addDays(random.bounded(qint64(first.daysTo(last) + 1)));
    const QString written = date.toString(QStringLiteral("yyyy年MM月dd日"));
    const QString number = digital ? date.toString(QStringLiteral("yy")) + digits(18) : digits(8);
    const QString code = QStringLiteral("0") + digits(11);
    const QString buyer = pick(COMPANIES), seller = pick(COMPANIES);
    // Prices spread over orders of magnitude, from 2 yuan to 30 000.
    // A third of them are whole yuan.
    const auto price = [&random] {
        const qint64 cents = std::max<qint64>(100, qint64(std::pow(10, 0.3 + 3.9 * random.generateDouble()) * 100));
        return random.bounded(3) == 0 ? cents / 100 * 100 : cents;
    };
    struct Line {
        Item item;
        int quantity;
        qint64 unit, amount, tax;
    };
    const bool two_rates = stem == QLatin1String("einvoice_two_tax_rates");
    QList<Line> lines;
    const int count = two_rates ? 2 : 1 + int(random.bounded(old_style ? 1 : 3));
    for (int i = 0; i < count; ++i) {
        Item item = pick(ITEMS);
        while (two_rates && i == 1 && item.rate == lines.first().item.rate) item = pick(ITEMS);
        const int quantity = random.bounded(3) == 0 ? 2 + int(random.bounded(9)) : 1;
        const qint64 unit = price();
        const qint64 amount = unit * quantity;
        lines.append({item, quantity, unit, amount, (amount * item.rate + 50) / 100});
    }
    qint64 net = 0, tax = 0;
    for (const Line& line : lines) {
        net += line.amount;
        tax += line.tax;
    }
    const qint64 total = net + tax;
    const QChar yuan_sign = random.bounded(3) == 0 ? u'圆' : u'元';
    const QString words = inWords(total, yuan_sign);
    const QString truth = QStringLiteral("%1|%2|%3").arg(number, written, yuan(total));

    if (old_style) {
        // An old-style page: one item, often with its discount on a line of its own.
        const Line& line = lines.first();
        const bool special = stem.contains(QLatin1String("special"));
        QList<QPair<QString, QString>> items{{line.item.name, yuan(line.amount)}};
        qint64 discounted = line.amount;
        if (random.bounded(2) == 0 && line.amount > 200) {
            const qint64 discount = 100 + qint64(random.bounded(int(std::min<qint64>(line.amount / 2, 1'000'000))));
            items.append({line.item.name, yuan(-discount)});
            discounted -= discount;
        }
        const qint64 old_tax = (discounted * line.item.rate + 50) / 100;
        const qint64 old_total = discounted + old_tax;
        const std::array currencies{QStringLiteral("¥"), QStringLiteral("￥"), QString()};
        const OldStyle page{stem,
                            special ? QStringLiteral("增值税电子专用发票") : QStringLiteral("增值税电子普通发票"),
                            code,
                            number,
                            date.toString(QStringLiteral("yyyy")),
                            date.toString(QStringLiteral("MM")),
                            date.toString(QStringLiteral("dd")),
                            digits(12),
                            QStringLiteral("91") + digits(14),
                            items,
                            yuan(discounted),
                            yuan(old_tax),
                            yuan(old_total),
                            pick(currencies),
                            inWords(old_total, yuan_sign)};
        return {oldStyle(page), QStringLiteral("%1|%2|%3").arg(number, written, yuan(old_total))};
    }
    QList<TextLine> fields;
    double y = 58;
    if (digital) {
        fields += {{140, 30 - 12, 3.5, QStringLiteral("发票号码：") + number},
                   {140, 30 - 6, 3.5, QStringLiteral("开票日期：") + written}};
        if (stem == QLatin1String("einvoice_digital")) {
            fields += {{14, 40, 3.5, QStringLiteral("购买方信息  名称：") + buyer}};
            y = 55;
        } else {
            fields += {{12, 38, 3.5, QStringLiteral("购")},
                       {17, 38, 3.5, QStringLiteral("名称：") + buyer},
                       {120, 38, 3.5, QStringLiteral("销")},
                       {125, 38, 3.5, QStringLiteral("名称：") + seller},
                       {17, 45, 3.0, QStringLiteral("统一社会信用代码/纳税人识别号：91") + digits(16)},
                       {125, 45, 3.0, QStringLiteral("统一社会信用代码/纳税人识别号：91") + digits(16)}};
        }
        fields += {{14, y, 3.5, QStringLiteral("项目名称    单价    数量    金额    税率    税额")}};
    } else {
        fields += {{150, 30 - 18, 3.5, QStringLiteral("发票代码：") + code},
                   {150, 30 - 12, 3.5, QStringLiteral("发票号码：") + number},
                   {150, 30 - 6, 3.5, QStringLiteral("开票日期：") + written},
                   {14, 40, 3.5, QStringLiteral("购买方名称：") + buyer},
                   {14, 55, 3.5, QStringLiteral("货物或应税劳务名称    数量    单价    金额    税率    税额")}};
        y = 55;
    }
    for (const Line& line : lines) {
        y += 7;
        const QString quantity = QString::number(line.quantity);
        fields += {{14, y, 3.5,
                    digital ? QStringLiteral("%1    %2    %3    %4    %5%    %6")
                                  .arg(line.item.name, yuan(line.unit), quantity, yuan(line.amount))
                                  .arg(line.item.rate)
                                  .arg(yuan(line.tax))
                            : QStringLiteral("%1    %2    %3    %4    %5%    %6")
                                  .arg(line.item.name, quantity, yuan(line.unit), yuan(line.amount))
                                  .arg(line.item.rate)
                                  .arg(yuan(line.tax))}};
    }
    fields +=
        {{14, 83, 3.5, QStringLiteral("合计    ¥%1    ¥%2").arg(yuan(net), yuan(tax))},
         {14, 95, 3.5, QStringLiteral("价税合计（大写）%1    （小写）¥%2").arg(words, yuan(total))},
         {14, 115, 3.5, digital ? QStringLiteral("开票人：") + pick(CLERKS) : QStringLiteral("销售方名称：") + seller}};
    const QString title = stem == QLatin1String("einvoice_ordinary") ? QStringLiteral("增值税电子普通发票")
                          : stem == QLatin1String("einvoice_digital") ? QStringLiteral("电子发票（增值税专用发票）")
                                                                      : QStringLiteral("电子发票（普通发票）");
    return {{stem, body(title, fields, digital ? 40 : 70)}, truth};
}

// A photo of a printed page: grey table, some blur, JPEG at low quality.
QImage photograph(const QImage& page) {
    QImage canvas(page.width() + page.width() / 5, page.height() + page.height() / 4, QImage::Format_Grayscale8);
    canvas.fill(QColor(150, 150, 150));
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(page.width() / 10, page.height() / 8, page);
    }
    // Scaling down and up again is a cheap, repeatable blur.
    return canvas.scaled(canvas.size() * 0.6, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(canvas.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool writePdf(const QString& path, const Document& document) {
    QPdfWriter writer(path);
    writer.setCreator(QStringLiteral("make_invoice_fixtures"));
    writer.setTitle(document.stem);
    writer.setPageSize(QPageSize(QSizeF(PAGE_WIDTH_MM, PAGE_HEIGHT_MM), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(600);
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    draw(painter, document, 600 / 25.4);
    return painter.end();
}

QImage render(const Document& document, int dpi) {
    const double dots_per_mm = dpi / 25.4;
    QImage image(qRound(PAGE_WIDTH_MM * dots_per_mm), qRound(PAGE_HEIGHT_MM * dots_per_mm), QImage::Format_Grayscale8);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        draw(painter, document, dots_per_mm);
    }
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    return image;
}

// `page` laid on a flatbed scanner `degrees` askew (clockwise as seen): the lid is as white
// as the paper, so no edge shows where the page lies.
QImage laidAskew(const QImage& page, double degrees) {
    const QTransform turn = QTransform().rotate(degrees);
    const QRect bounds = turn.mapRect(QRectF(page.rect())).toAlignedRect().adjusted(-60, -60, 60, 60);
    QImage scan(bounds.size(), page.format());
    scan.fill(Qt::white);
    {
        QPainter painter(&scan);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.translate(-bounds.topLeft());
        painter.setTransform(turn, true);
        painter.drawImage(0, 0, page);
    }
    scan.setDotsPerMeterX(page.dotsPerMeterX());
    scan.setDotsPerMeterY(page.dotsPerMeterY());
    return scan;
}

// Qt always writes a pHYs chunk; a scan without a stored resolution has none.
QByteArray withoutPngResolution(QByteArray png) {
    const qsizetype type = png.indexOf("pHYs");
    if (type >= 4) png.remove(type - 4, 4 + 4 + 9 + 4);
    return png;
}

// A minimal little-endian EXIF block holding only the orientation tag.
QByteArray exifOrientationSegment(quint16 orientation) {
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const char entries[] = {1,
                            0,  // one entry
                            0x12,
                            0x01,
                            3,
                            0,
                            1,
                            0,
                            0,
                            0,  // 0x0112 SHORT count 1
                            char(orientation),
                            0,
                            0,
                            0,  // value
                            0,
                            0,
                            0,
                            0};  // no next IFD
    tiff.append(entries, sizeof(entries));
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(payload.size()) + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    return segment + payload;
}

bool writeImage(const QString& path, const QImage& image, const char* format, int quality = -1,
                const QByteArray& insert_after_soi = {}, bool store_resolution = true) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) return false;
    if (!insert_after_soi.isEmpty()) bytes.insert(2, insert_after_soi);
    if (!store_resolution) bytes = withoutPngResolution(bytes);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Phone photos of printed and displayed invoices. The page is drawn in its printed colours,
// laid on a surface through a perspective, then lit, blurred and noised as a phone camera
// would. Every random choice comes from a fixed seed, so the files repeat byte for byte.

const QColor BROWN_INK(150, 85, 50);
const QColor BLUE_GREY_INK(78, 98, 122);

QImage renderPrinted(const Document& document, double dpi, const QColor& ink) {
    const double dots_per_mm = dpi / 25.4;
    QImage image(qRound(PAGE_WIDTH_MM * dots_per_mm), qRound(PAGE_HEIGHT_MM * dots_per_mm), QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        draw(painter, document, dots_per_mm, ink);
    }
    return image;
}

template <typename F>
void eachPixel(QImage& image, F&& f) {
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) row[x] = f(x, y, row[x]);
    }
}

int channel(double value) { return std::clamp(int(std::lround(value)), 0, 255); }

QRgb scaled(QRgb pixel, double r, double g, double b) {
    return qRgb(channel(qRed(pixel) * r), channel(qGreen(pixel) * g), channel(qBlue(pixel) * b));
}

// Box blur along one row or column; two passes come close enough to a lens's blur.
void blurLine(QRgb* first, int count, qsizetype stride, int radius, std::vector<QRgb>& copy) {
    copy.resize(size_t(count));
    for (int i = 0; i < count; ++i) copy[size_t(i)] = first[i * stride];
    const auto at = [&](int i) { return copy[size_t(std::clamp(i, 0, count - 1))]; };
    const int n = 2 * radius + 1;
    int r = 0, g = 0, b = 0;
    for (int i = -radius; i <= radius; ++i) r += qRed(at(i)), g += qGreen(at(i)), b += qBlue(at(i));
    for (int i = 0; i < count; ++i) {
        first[i * stride] = qRgb((r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n);
        const QRgb out = at(i - radius), in = at(i + radius + 1);
        r += qRed(in) - qRed(out), g += qGreen(in) - qGreen(out), b += qBlue(in) - qBlue(out);
    }
}

QImage blurred(QImage image, int radius, int passes = 2) {
    image = image.convertToFormat(QImage::Format_RGB32);
    if (radius <= 0) return image;
    std::vector<QRgb> copy;
    auto* pixels = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / qsizetype(sizeof(QRgb));
    for (int pass = 0; pass < passes; ++pass) {
        for (int y = 0; y < image.height(); ++y) blurLine(pixels + y * stride, image.width(), 1, radius, copy);
        for (int x = 0; x < image.width(); ++x) blurLine(pixels + x, image.height(), stride, radius, copy);
    }
    return image;
}

// A smooth random field in 0..255: random values on a grid of `cells`, eased between grid
// points so that, unlike a plain bilinear scale-up, the grid does not show.
QImage smoothNoise(QSize size, QSize cells, QRandomGenerator& random) {
    const int gw = cells.width() + 2, gh = cells.height() + 2;
    std::vector<double> grid(size_t(gw) * size_t(gh));
    for (double& v : grid) v = random.generateDouble();
    const auto ease = [](double t) { return t * t * (3 - 2 * t); };
    QImage image(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        const double fy = (y + 0.5) * cells.height() / size.height();
        const int j = int(fy);
        const double ty = ease(fy - j);
        uchar* row = image.scanLine(y);
        for (int x = 0; x < size.width(); ++x) {
            const double fx = (x + 0.5) * cells.width() / size.width();
            const int i = int(fx);
            const double tx = ease(fx - i);
            const auto at = [&](int di, int dj) { return grid[size_t(j + dj) * size_t(gw) + size_t(i + di)]; };
            const double top = at(0, 0) + (at(1, 0) - at(0, 0)) * tx;
            const double bottom = at(0, 1) + (at(1, 1) - at(0, 1)) * tx;
            row[x] = uchar(channel(255 * (top + (bottom - top) * ty)));
        }
    }
    return image;
}

double sample(const QImage& gray, int x, int y) { return gray.constScanLine(y)[x] / 255.0; }

// A soft-edged mask (0..1 in the red channel) of `shape`: drawn and blurred at a quarter of
// the size, which is plenty for edges this soft and keeps 12-megapixel frames quick.
QImage softMask(QSize size, const QPainterPath& shape, int blur_px) {
    QImage small(size / 4, QImage::Format_RGB32);
    small.fill(Qt::black);
    {
        QPainter painter(&small);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(0.25, 0.25);
        painter.fillPath(shape, Qt::white);
    }
    return blurred(small, qMax(1, blur_px / 4), 3).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

enum class Surface { Wood, DarkGrey, Grey };

QImage surface(QSize size, Surface kind, quint32 seed) {
    QRandomGenerator random(seed);
    const QImage broad = smoothNoise(size, {4, 3}, random);
    QImage image(size, QImage::Format_RGB32);
    if (kind != Surface::Wood) {
        // A laminate or a cloth: even, mottled at a few pixels.
        const QImage fine = smoothNoise(size, size / 6, random);
        const double base = kind == Surface::Grey ? 140 : 60;
        eachPixel(image, [&](int x, int y, QRgb) {
            const double v = base * (1 + 0.16 * (sample(broad, x, y) - 0.5) + 0.07 * (sample(fine, x, y) - 0.5));
            return qRgb(channel(v + 1), channel(v), channel(kind == Surface::Grey ? v - 3 : v + 3));
        });
        return image;
    }
    // Boards laid along the frame, each of its own tone, with growth rings that wander and
    // fibres a few pixels thick.
    const QImage warp = smoothNoise(size, {3, 5}, random);
    const QImage fibre = smoothNoise(size, {qMax(1, size.width() / 400), qMax(1, size.height() / 3)}, random);
    const double board = size.height() / 3.3, ring = size.height() / 42.0, offset = board * random.generateDouble();
    std::array<double, 8> tone{}, phase{}, spacing{};
    for (size_t k = 0; k < tone.size(); ++k) {
        tone[k] = 0.85 + 0.25 * random.generateDouble();
        phase[k] = 9 * random.generateDouble();
        spacing[k] = 0.7 + 0.6 * random.generateDouble();
    }
    eachPixel(image, [&](int x, int y, QRgb) {
        const double along = (y + offset) / board;
        const size_t k = size_t(along) % tone.size();
        const double edge = std::min(along - std::floor(along), std::ceil(along) - along) * board;  // px to a seam
        const double t =
            y / (ring * spacing[k]) + 4.0 * sample(warp, x, y) + phase[k] + 0.8 * std::sin(3.0 * x / size.width());
        const double late_wood = std::pow(0.5 + 0.5 * std::sin(2 * std::numbers::pi * t), 5);
        double shade =
            tone[k] * (1 - 0.30 * late_wood + 0.16 * (sample(fibre, x, y) - 0.5) + 0.14 * (sample(broad, x, y) - 0.5));
        if (edge < 3)
            shade *= 0.45;
        else if (edge < 8)
            shade *= 0.85;
        return qRgb(channel(120 * shade), channel(78 * shade), channel(47 * shade));
    });
    return image;
}

// The corners (top-left, top-right, bottom-right, bottom-left of the picture) of a rectangle
// `size` turned by `degrees` about `centre`. The upper part of the frame is farther from
// the camera: it is narrowed towards the centre, by `narrowing` at the topmost corner.
QPolygonF placement(QPointF centre, QSizeF size, double degrees, double narrowing) {
    const double w = size.width() / 2, h = size.height() / 2;
    QTransform turn;
    turn.translate(centre.x(), centre.y()).rotate(degrees);
    QPolygonF quad = turn.map(QPolygonF{{-w, -h}, {w, -h}, {w, h}, {-w, h}});
    double top = quad[0].y(), bottom = quad[0].y();
    for (const QPointF& p : quad) top = qMin(top, p.y()), bottom = qMax(bottom, p.y());
    for (QPointF& p : quad) {
        const double far = (bottom - p.y()) / (bottom - top);
        p.setX(centre.x() + (p.x() - centre.x()) * (1 - narrowing * far));
        p.setY(bottom - (bottom - p.y()) * (1 - narrowing * far / 2));
    }
    return quad;
}

QSizeF pageSize(double width_px) { return {width_px, width_px * PAGE_HEIGHT_MM / PAGE_WIDTH_MM}; }

// Lays `picture` onto `scene` at `quad`; paper lying on a surface casts a soft shadow on it.
void place(QImage& scene, const QImage& picture, const QPolygonF& quad, double shadow = 0.45) {
    if (shadow > 0) {
        const double lift = scene.width() * 0.004;
        QPainterPath outline;
        outline.addPolygon(quad.translated(lift, lift * 1.5));
        const QImage mask = softMask(scene.size(), outline, int(lift * 4));
        eachPixel(scene, [&](int x, int y, QRgb pixel) {
            const double g = 1 - shadow * qRed(mask.pixel(x, y)) / 255.0;
            return scaled(pixel, g, g, g);
        });
    }
    const QPolygonF source{QPointF(0, 0), QPointF(picture.width(), 0), QPointF(picture.width(), picture.height()),
                           QPointF(0, picture.height())};
    QTransform transform;
    QTransform::quadToQuad(source, quad, transform);
    QPainter painter(&scene);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(transform);
    painter.drawImage(0, 0, picture);
}

struct Camera {
    double vignette = 0.18;                       // brightness lost in the corners
    std::array<double, 3> tint{1.0, 0.97, 0.91};  // indoor light is warm, paper looks cream
    double exposure = 0.94;
    int blur = 1;                           // box radius in pixels, two passes
    int noise = 2;                          // sensor noise after the phone's denoising, in grey levels
    std::function<double(int, int)> light;  // extra light falloff or shadow, 1 = none
};

QImage expose(QImage scene, const Camera& camera, quint32 seed) {
    const double cx = scene.width() / 2.0, cy = scene.height() / 2.0, reach = cx * cx + cy * cy;
    eachPixel(scene, [&](int x, int y, QRgb pixel) {
        const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / reach;
        double g = camera.exposure * (1 - camera.vignette * r2);
        if (camera.light) g *= camera.light(x, y);
        return scaled(pixel, g * camera.tint[0], g * camera.tint[1], g * camera.tint[2]);
    });
    scene = blurred(scene, camera.blur);
    if (camera.noise > 0) {
        QRandomGenerator random(seed);
        const int a = camera.noise, span = 2 * a + 1;
        eachPixel(scene, [&](int, int, QRgb pixel) {
            const int luma = random.bounded(span) + random.bounded(span) - 2 * a;
            const int chroma = random.bounded(3) - 1;
            return qRgb(std::clamp(qRed(pixel) + luma + chroma, 0, 255), std::clamp(qGreen(pixel) + luma, 0, 255),
                        std::clamp(qBlue(pixel) + luma - chroma, 0, 255));
        });
    }
    // Phones store 72 dpi, which says nothing about the paper.
    scene.setDotsPerMeterX(2835);
    scene.setDotsPerMeterY(2835);
    return scene;
}

// An oval 发票专用章 as stamped by the seller: the company name along the upper arc, the
// taxpayer number across the middle, 发票专用章 below, in red ink that is uneven and
// lets the print show through.
struct Seal {
    QPointF centre_mm;
    double degrees = 0;
    QString company;
    QString taxpayer;
};

void stamp(QImage& page, double dpi, const Seal& seal, quint32 seed) {
    const double mm = dpi / 25.4;
    const double rx = 20 * mm, ry = 15 * mm;  // a 40 × 30 mm oval
    const int side = int(std::ceil(2.2 * rx));
    QImage layer(side, side, QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.translate(side / 2.0, side / 2.0);
        const QColor red(205, 28, 38);
        QPen ring(red);
        ring.setWidthF(1.1 * mm);
        painter.setPen(ring);
        painter.drawEllipse(QPointF(0, 0), rx - 0.55 * mm, ry - 0.55 * mm);
        painter.setPen(red);
        QFont font(g_family);
        font.setPixelSize(qRound(4.2 * mm));
        painter.setFont(font);
        // Character centres on an oval inside the ring, spread over 220 degrees of the top.
        const double a = rx - 4.0 * mm, b = ry - 4.0 * mm;
        const qsizetype n = seal.company.size();
        for (qsizetype i = 0; i < n; ++i) {
            const double t =
                (-90 + 220.0 * (double(i) / double(qMax<qsizetype>(1, n - 1)) - 0.5)) * std::numbers::pi / 180;
            const double normal = std::atan2(std::sin(t) / b, std::cos(t) / a) * 180 / std::numbers::pi;
            painter.save();
            painter.translate(a * std::cos(t), b * std::sin(t));
            painter.rotate(normal + 90);
            painter.drawText(QRectF(-3 * mm, -3 * mm, 6 * mm, 6 * mm), Qt::AlignCenter, seal.company.mid(i, 1));
            painter.restore();
        }
        font.setPixelSize(qRound(2.4 * mm));
        font.setStretch(QFont::SemiCondensed);
        painter.setFont(font);
        painter.drawText(QRectF(-rx, -1 * mm, 2 * rx, 4 * mm), Qt::AlignCenter, seal.taxpayer);
        font.setPixelSize(qRound(3.8 * mm));
        font.setStretch(QFont::Unstretched);
        painter.setFont(font);
        painter.drawText(QRectF(-rx, 5.2 * mm, 2 * rx, 5 * mm), Qt::AlignCenter, QStringLiteral("发票专用章"));
    }
    QRandomGenerator random(seed);
    const QImage blotches = smoothNoise(layer.size(), {9, 9}, random);
    eachPixel(layer, [&](int x, int y, QRgb pixel) {
        const double ink = 0.55 + 0.45 * sample(blotches, x, y) - 0.12 * random.generateDouble();
        return qRgba(channel(qRed(pixel) * ink), channel(qGreen(pixel) * ink), channel(qBlue(pixel) * ink),
                     channel(qAlpha(pixel) * ink));
    });
    QPainter painter(&page);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Ink multiplies with the print below it: black digits stay black under the red.
    painter.setCompositionMode(QPainter::CompositionMode_Multiply);
    painter.setOpacity(0.9);
    painter.translate(seal.centre_mm * mm);
    painter.rotate(seal.degrees);
    painter.drawImage(QPointF(-side / 2.0, -side / 2.0), layer);
}

// Folding a page in three leaves, at each crease, a thin worn bright line and a soft dark
// band where the paper bends away from the light; the three panels face the light
// differently. The creases run down the page at `creases_mm`, slightly askew.
void fold(QImage& page, double dpi, const std::array<double, 2>& creases_mm, const std::array<double, 3>& panels) {
    const double mm = dpi / 25.4;
    const auto smoothstep = [](double e) { return e <= 0 ? 0.0 : e >= 1 ? 1.0 : e * e * (3 - 2 * e); };
    eachPixel(page, [&](int x, int y, QRgb pixel) {
        const double skew = (y - page.height() / 2.0) * 0.006;
        double gain = panels[0], bright = 0;
        for (size_t i = 0; i < creases_mm.size(); ++i) {
            const double d = (x + skew) / mm - creases_mm[i];  // mm right of the crease
            gain += (panels[i + 1] - panels[i]) * smoothstep((d + 0.6) / 1.2);
            gain *= 1 - 0.17 * std::exp(-std::pow((d - 1.8) / 1.4, 2));
            bright = qMax(bright, std::exp(-std::pow(d / 0.22, 2)));
        }
        const QRgb dimmed = scaled(pixel, gain, gain, gain);
        const auto lift = [&](int c) { return channel(c + (250 - c) * 0.6 * bright); };
        return qRgb(lift(qRed(dimmed)), lift(qGreen(dimmed)), lift(qBlue(dimmed)));
    });
}

// Moiré of a monitor's pixel grid against the camera's: wavy, slightly tilted bands, each
// colour a little out of step, strongest towards one corner.
double moireGain(int x, int y, int width, int height, int colour) {
    const double tilt = 8 * std::numbers::pi / 180;
    const double u = x * std::cos(tilt) + y * std::sin(tilt), v = -x * std::sin(tilt) + y * std::cos(tilt);
    const double phase = 2 * std::numbers::pi * u / 96 + 1.6 * std::sin(v / 300) +
                         0.002 * (u - width / 2.0) * (u - width / 2.0) / width + 0.7 * colour;
    const double strength = 0.03 + 0.10 * std::pow((double(x) / width + double(y) / height) / 2, 1.5);
    const double beat = 0.025 * std::sin(2 * std::numbers::pi * (x * 0.3 + y) / 170 + 0.4 * colour);
    return 1 + strength * std::sin(phase) + beat;
}

bool writePhoto(const QString& path, const QImage& photo, int quality) {
    return writeImage(path, photo, "jpeg", quality);
}

bool writePhotos(const QDir& dir, const Document& ordinary, const Document& digital, const Document& parties,
                 const Document& old_ordinary, const Document& old_special, const Document& paper) {
    bool ok = true;
    {
        // A 12-megapixel phone photo across a wooden desk: 300 dpi page, 4° turn, far edge 8 % narrower.
        const QSize frame(4032, 3024);
        QImage scene = surface(frame, Surface::Wood, 101);
        place(scene, renderPrinted(parties, 300, BROWN_INK), placement({2040, 1540}, pageSize(2520), 4, 0.08));
        ok &= writePhoto(dir.filePath("desk_perspective_12mp.jpg"), expose(scene, Camera{}, 102), 85);
    }
    {
        // Held upright over a landscape invoice: the page is turned a quarter and a bit.
        const QSize frame(3024, 4032);
        QImage scene = surface(frame, Surface::DarkGrey, 201);
        place(scene, renderPrinted(digital, 300, BROWN_INK), placement({1490, 2060}, pageSize(2520), -93, 0.05));
        Camera camera;
        camera.vignette = 0.22;
        ok &= writePhoto(dir.filePath("desk_sideways_12mp.jpg"), expose(scene, camera, 202), 85);
    }
    {
        // The hand and phone shade the upper right, over the number and the date, down to 45 %.
        const QSize frame(2400, 1600);
        QImage scene = surface(frame, Surface::Grey, 301);
        place(scene, renderPrinted(ordinary, 240, BROWN_INK), placement({1200, 810}, pageSize(2200), 1.2, 0.03));
        QPainterPath hand;
        hand.moveTo(1180, -80);
        hand.cubicTo(1140, 480, 1420, 930, 1960, 1020);
        hand.lineTo(2500, 1120);
        hand.lineTo(2500, -80);
        hand.closeSubpath();
        const QImage shade = softMask(frame, hand, 90);
        Camera camera;
        camera.vignette = 0.10;
        camera.light = [&](int x, int y) {
            const double across = 1.04 - 0.16 * (0.7 * x / 2400.0 + 0.3 * y / 1600.0);
            return across * (1 - 0.55 * qRed(shade.pixel(x, y)) / 255.0);
        };
        ok &= writePhoto(dir.filePath("shadow_across.jpg"), expose(scene, camera, 302), 85);
    }
    {
        // The seller's seal stamped across the total: its ring runs through the digits of ￥365.30.
        QImage page = renderPrinted(old_special, 200, BROWN_INK);
        stamp(page, 200,
              {{183, 113.5}, -4, QStringLiteral("示例餐饮管理有限公司"), QStringLiteral("91610131MA6U2X8K5R")}, 401);
        const QSize frame(2000, 1500);
        QImage scene = surface(frame, Surface::Grey, 402);
        place(scene, page, placement({1000, 760}, pageSize(1760), -1.5, 0.05));
        ok &= writePhoto(dir.filePath("seal_over_total.jpg"), expose(scene, Camera{}, 403), 80);
    }
    {
        // The invoice open in a viewer on a monitor, photographed: lifted blacks, a blue
        // cast, the monitor's bezel around it and moiré across it.
        QImage screen(1920, 1200, QImage::Format_RGB32);
        screen.fill(QColor(66, 68, 72));
        {
            QPainter painter(&screen);
            painter.fillRect(0, 0, 1920, 44, QColor(46, 48, 52));
            const QImage page = renderPrinted(old_ordinary, 1500 / PAGE_WIDTH_MM * 25.4, BROWN_INK);
            painter.drawImage((1920 - page.width()) / 2, 44 + (1156 - page.height()) / 2, page);
        }
        eachPixel(screen, [](int, int, QRgb p) {
            return qRgb(30 + qRed(p) * 82 / 100, 30 + qGreen(p) * 82 / 100, 30 + qBlue(p) * 82 / 100);
        });
        const QSize frame(1800, 1350);
        QImage scene(frame, QImage::Format_RGB32);
        scene.fill(QColor(20, 20, 22));
        place(scene, screen, placement({905, 690}, {1770, 1106}, 0.8, 0.03), 0);
        eachPixel(scene, [&](int x, int y, QRgb p) {
            return scaled(p, moireGain(x, y, frame.width(), frame.height(), 0),
                          moireGain(x, y, frame.width(), frame.height(), 1),
                          moireGain(x, y, frame.width(), frame.height(), 2));
        });
        Camera camera;
        camera.tint = {0.88, 0.96, 1.08};
        camera.exposure = 1.0;
        camera.vignette = 0.12;
        ok &= writePhoto(dir.filePath("screen_moire.jpg"), expose(scene, camera, 501), 85);
    }
    {
        // A paper invoice that was folded in three to fit a wallet; the second crease crosses the number.
        QImage page = renderPrinted(paper, 200, BLUE_GREY_INK);
        fold(page, 200, {80, 160}, {0.97, 0.88, 0.94});
        const QSize frame(2200, 1650);
        QImage scene = surface(frame, Surface::Wood, 601);
        place(scene, page, placement({1100, 830}, pageSize(1880), 2, 0.05));
        ok &= writePhoto(dir.filePath("creased_paper.jpg"), expose(scene, Camera{}, 602), 85);
    }
    {
        const QSize frame(2400, 1800);
        QImage scene = surface(frame, Surface::Grey, 701);
        place(scene, renderPrinted(twoTaxRates(), 220, BROWN_INK), placement({1190, 930}, pageSize(1960), -3, 0.12));
        ok &= writePhoto(dir.filePath("two_tax_rates_photo.jpg"), expose(scene, Camera{}, 702), 85);
    }
    {
        // Held upright over a landscape invoice from further away, the page turned a quarter
        // counter-clockwise: Chinese text leaves the orientation model unsure which way it lies.
        const QSize frame(2268, 3024);
        QImage scene = surface(frame, Surface::Grey, 801);
        place(scene, renderPrinted(twoTaxRates(), 200, BROWN_INK), placement({1120, 1530}, pageSize(1900), -92, 0.04));
        ok &= writePhoto(dir.filePath("sideways_far.jpg"), expose(scene, Camera{}, 802), 80);
    }
    {
        // A soft photo (the camera focused short of the page) on a wooden desk: the form's light
        // brown labels blur into the paper and OCR misreads or loses them.
        const QSize frame(3072, 2304);
        QImage scene = surface(frame, Surface::Wood, 901);
        place(scene, renderPrinted(ordinary, 200, BROWN_INK), placement({1530, 1160}, pageSize(1900), 3, 0.06));
        Camera camera;
        camera.blur = 2;
        camera.noise = 3;
        ok &= writePhoto(dir.filePath("soft_focus.jpg"), expose(scene, camera, 902), 68);
    }
    {
        // Taken from arm's length with the focus on the table: a small page, every edge soft,
        // the header's light brown labels and small values smeared into the paper.
        const QSize frame(1800, 1350);
        QImage scene = surface(frame, Surface::Grey, 1001);
        place(scene, renderPrinted(old_ordinary, 200, BROWN_INK), placement({890, 690}, pageSize(1560), -2, 0.05));
        Camera camera;
        camera.blur = 1;
        camera.noise = 3;
        camera.vignette = 0.12;
        ok &= writePhoto(dir.filePath("far_out_of_focus.jpg"), expose(scene, camera, 1002), 74);
    }
    {
        // A small photo (the page is not looked for in one) of a page lying 9° askew on a table.
        const QSize frame(1500, 1125);
        QImage scene = surface(frame, Surface::Grey, 1101);
        place(scene, renderPrinted(digital, 220, BROWN_INK), placement({750, 560}, pageSize(1180), 9, 0.03));
        ok &= writePhoto(dir.filePath("small_photo_askew.jpg"), expose(scene, Camera{}, 1102), 88);
    }
    {
        // What a chat app shows before the picture is opened: the page scaled down to 760 pixels.
        const QImage thumbnail = renderPrinted(digital, 300, BROWN_INK).scaledToWidth(760, Qt::SmoothTransformation);
        ok &= writeImage(dir.filePath("small_rendering.png"), thumbnail.convertToFormat(QImage::Format_RGB888), "png",
                         -1, {}, false);
    }
    return ok;
}

// Photos under random conditions, and what each shows (file|number|date|total), for
// checking recognition on pictures nobody looked at while writing its rules.
struct Shown {
    const Document* document;
    QColor ink;
    QString truth;
};

// Writes `count` pictures under conditions drawn at random from `seed`, each of a page
// `shown` holds, and truth.txt beside them. `picture` writes one, returning its name, or
// nothing when writing failed.
using Between = std::function<double(double, double)>;
// `truth` starts as the shown page's and is the written picture's after.
using Picture = std::function<QString(const Shown&, int, const Between&, QRandomGenerator&, QString& truth)>;

bool writeHeldOutSet(const QDir& dir, const QList<Shown>& shown, int count, quint32 seed, const Picture& picture) {
    QRandomGenerator random(seed);
    const Between between = [&random](double low, double high) { return low + (high - low) * random.generateDouble(); };
    QStringList truth;
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        const Shown& what = shown[int(random.bounded(qsizetype(shown.size())))];
        QString shows = what.truth;
        const QString name = picture(what, i, between, random, shows);
        ok &= !name.isEmpty();
        truth.append(name + QLatin1Char('|') + shows);
    }
    QFile file(dir.filePath(QStringLiteral("truth.txt")));
    ok &= file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
          file.write((truth.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()) > 0;
    return ok;
}

// The seller's seal somewhere over the lower right of the page, where sellers stamp it: over
// the seller's name, the 备注 box or the total.
void stampSomewhere(QImage& page, double dpi, QRandomGenerator& random) {
    static const std::array companies{QStringLiteral("示例餐饮管理有限公司"), QStringLiteral("示例科技有限公司"),
                                      QStringLiteral("示例商贸有限公司"), QStringLiteral("示例信息技术服务有限公司")};
    QString taxpayer = QStringLiteral("91");
    static const QString SIGNS = QStringLiteral("0123456789ABCDEFGHJKLMNPQRTUWXY");
    while (taxpayer.size() < 18) taxpayer += SIGNS.at(int(random.bounded(qsizetype(SIGNS.size()))));
    const auto between = [&random](double low, double high) { return low + (high - low) * random.generateDouble(); };
    const QPointF centre(between(130, 215), between(82, 125));
    stamp(page, dpi, {centre, between(-20, 20), companies[size_t(random.bounded(int(companies.size())))], taxpayer},
          random.generate());
}

// `close`: taken from so near that the page fills the frame and runs off its edges a little,
// with no table around it to find the page by. `sealed`: each page carries its seller's seal,
// drawn from a generator of its own, so the photos are those of the same seed unsealed.
// `varied`: each page is of the shown page's layout, its values drawn from a generator of
// their own, so the photos are those of the same seed with other invoices on them.
bool writeHeldOut(const QDir& dir, const QList<Shown>& shown, int count, quint32 seed, bool close = false,
                  bool sealed = false, bool varied = false) {
    QRandomGenerator seals(seed ^ 0x5ea15ea1u);
    QRandomGenerator values(seed ^ 0x7a1e5u);
    return writeHeldOutSet(
        dir, shown, count, seed,
        [&](const Shown& what, int i, const Between& between, QRandomGenerator& random, QString& truth) {
            const bool blue = random.bounded(3) == 0;
            const double dpi = between(170, 300);
            const Invoice invoice = varied ? variedLike(what.document->stem, values) : Invoice{*what.document, truth};
            if (varied) truth = invoice.truth;
            QImage page = renderPrinted(invoice.document, dpi, blue ? BLUE_GREY_INK : what.ink);
            if (sealed) stampSomewhere(page, dpi, seals);
            const bool portrait = random.bounded(5) == 0;
            const int long_side = int(between(1700, 4032));
            const QSize frame = portrait ? QSize(long_side * 3 / 4, long_side) : QSize(long_side, long_side * 3 / 4);
            const Surface kind = std::array{Surface::Wood, Surface::DarkGrey, Surface::Grey}[size_t(random.bounded(3))];
            QImage scene = surface(frame, kind, random.generate());
            const double across =
                (portrait ? frame.height() : frame.width()) * (close ? between(1.02, 1.12) : between(0.6, 0.9));
            const double degrees = (portrait ? (random.bounded(2) ? 90 : -90) : 0) + between(-5, 5);
            const QPointF centre(frame.width() * between(0.46, 0.54), frame.height() * between(0.46, 0.54));
            place(scene, page, placement(centre, pageSize(across), degrees, between(0, 0.12)));
            Camera camera;
            camera.vignette = between(0.05, 0.25);
            camera.exposure = between(0.82, 1.0);
            camera.blur = int(random.bounded(3));
            camera.noise = 1 + int(random.bounded(4));
            if (random.bounded(3) == 0) {
                // A soft shadow over part of the page, from a side drawn at random.
                const double dark = between(0.2, 0.5), edge = between(0.3, 0.7);
                const bool vertical = random.bounded(2);
                camera.light = [=](int x, int y) {
                    const double t = vertical ? double(x) / frame.width() : double(y) / frame.height();
                    return 1 - dark / (1 + std::exp(-(t - edge) * 18));
                };
            }
            const QString name = QStringLiteral("held_out_%1.jpg").arg(i, 2, 10, QLatin1Char('0'));
            return writePhoto(dir.filePath(name), expose(scene, camera, random.generate()), int(between(60, 92)))
                       ? name
                       : QString();
        });
}

// Scans under random conditions, as writeHeldOut writes photos: each page laid askew on a
// flatbed (some on their side), scanned in colour at 150 to 300 dpi, or in black and white.
bool writeHeldOutScans(const QDir& dir, const QList<Shown>& shown, int count, quint32 seed) {
    return writeHeldOutSet(
        dir, shown, count, seed,
        [&](const Shown& what, int i, const Between& between, QRandomGenerator& random, QString&) {
            const double dpi = between(150, 300);
            const QImage page = renderPrinted(*what.document, dpi, random.bounded(3) == 0 ? BLUE_GREY_INK : what.ink);
            const double degrees = (random.bounded(5) == 0 ? (random.bounded(2) ? 90 : -90) : 0) + between(-12, 12);
            Camera scanner;
            scanner.vignette = 0;
            scanner.tint = {1.0, 1.0, 1.0};
            scanner.exposure = between(0.92, 1.0);
            scanner.blur = int(random.bounded(2));
            scanner.noise = 1 + int(random.bounded(2));
            QImage scan = expose(laidAskew(page, degrees), scanner, random.generate());
            const bool black_and_white = random.bounded(4) == 0;
            if (black_and_white) {
                scan = scan.convertToFormat(QImage::Format_Grayscale8);
                const int threshold = int(between(120, 170));
                for (int y = 0; y < scan.height(); ++y) {
                    uchar* line = scan.scanLine(y);
                    for (int x = 0; x < scan.width(); ++x) line[x] = line[x] < threshold ? 0 : 255;
                }
            }
            scan.setDotsPerMeterX(qRound(dpi / 0.0254));
            scan.setDotsPerMeterY(qRound(dpi / 0.0254));
            const QString name = QStringLiteral("held_out_scan_%1.%2")
                                     .arg(i, 2, 10, QLatin1Char('0'))
                                     .arg(black_and_white ? "png" : "jpg");
            const bool written = black_and_white ? writeImage(dir.filePath(name), scan, "png")
                                                 : writeImage(dir.filePath(name), scan, "jpeg", int(between(70, 95)));
            return written ? name : QString();
        });
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const bool scans = (argc == 5 || argc == 6) && qstrcmp(argv[1], "--held-out-scans") == 0;
    const bool close = (argc == 5 || argc == 6) && qstrcmp(argv[1], "--held-out-close") == 0;
    const bool sealed = (argc == 5 || argc == 6) && qstrcmp(argv[1], "--held-out-sealed") == 0;
    const bool varied = (argc == 5 || argc == 6) && qstrcmp(argv[1], "--held-out-varied") == 0;
    const bool held_out =
        scans || close || sealed || varied || ((argc == 5 || argc == 6) && qstrcmp(argv[1], "--held-out") == 0);
    if (argc != 2 && !held_out) {
        std::fprintf(stderr,
                     "usage: make_invoice_fixtures OUTPUT_DIR\n"
                     "       make_invoice_fixtures --held-out COUNT SEED OUTPUT_DIR [FONT_FILE]\n"
                     "       make_invoice_fixtures --held-out-scans COUNT SEED OUTPUT_DIR [FONT_FILE]\n"
                     "       make_invoice_fixtures --held-out-close COUNT SEED OUTPUT_DIR [FONT_FILE]\n"
                     "       make_invoice_fixtures --held-out-sealed COUNT SEED OUTPUT_DIR [FONT_FILE]\n"
                     "       make_invoice_fixtures --held-out-varied COUNT SEED OUTPUT_DIR [FONT_FILE]\n");
        return 2;
    }
    const QString font_file = argc == 6 ? QString::fromLocal8Bit(argv[5]) : FONT_FILE;
    const int font_id = QFontDatabase::addApplicationFont(font_file);
    if (font_id < 0) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(font_file));
        return 1;
    }
    g_family = QFontDatabase::applicationFontFamilies(font_id).value(0);
    const QDir out(QString::fromLocal8Bit(argv[held_out ? 4 : 1]));
    if (!out.mkpath(QStringLiteral("."))) return 1;
    if (held_out) {
        const QList<Document> all = documents();
        const QList<Document> layered = oldStyleDocuments();
        const Document two_rates = twoTaxRates();
        const QList<Shown> shown{
            {&all[0], BROWN_INK, QStringLiteral("12345678|2023年05月12日|113.00")},
            {&all[1], BROWN_INK, QStringLiteral("23442000000012345678|2023年11月02日|2260.00")},
            {&all[2], BROWN_INK, QStringLiteral("24312000000098765432|2024年06月18日|1000.00")},
            {&layered[0], BROWN_INK, QStringLiteral("90466354|2020年12月11日|75.00")},
            {&layered[1], BROWN_INK, QStringLiteral("44556677|2021年04月28日|365.30")},
            {&two_rates, BROWN_INK, QStringLiteral("25442000000031415926|2025年03月14日|2543.00")}};
        const int count = std::clamp(QByteArray(argv[2]).toInt(), 1, 99);
        const quint32 seed = QByteArray(argv[3]).toUInt();
        const bool written = scans ? writeHeldOutScans(out, shown, count, seed)
                                   : writeHeldOut(out, shown, count, seed, close, sealed, varied);
        return written ? 0 : 1;
    }

    bool ok = true;
    const QList<Document> all = documents();
    for (const Document& document : all) ok &= writePdf(out.filePath(document.stem + ".pdf"), document);

    const Document& ordinary = all[0];
    const Document& digital = all[1];
    const Document& parties = all[2];
    const Document& transport = all[3];
    // Images users drop: a clean 300 dpi scan, a 150 dpi scan without a stored
    // resolution, a JPEG saved under a .png name, and photos turned sideways.
    ok &= writeImage(out.filePath("einvoice_ordinary_300dpi.png"), render(ordinary, 300), "png");
    ok &= writeImage(out.filePath("einvoice_ordinary_150dpi_nodpi.png"), render(ordinary, 150), "png", -1, {}, false);
    ok &= writeImage(out.filePath("einvoice_digital_150dpi.jpg"), render(digital, 150), "jpeg", 85);
    ok &= writeImage(out.filePath("transport_ticket_jpeg_data.png"), render(transport, 200), "jpeg", 85);
    ok &= writeImage(out.filePath("einvoice_digital_parties_300dpi.png"), render(parties, 300), "png");
    const QImage upright = render(digital, 300);
    ok &=
        writeImage(out.filePath("einvoice_digital_rotated90.png"), upright.transformed(QTransform().rotate(90)), "png");
    // Scanned askew: a few degrees one way, and on its side some more degrees the other.
    ok &=
        writeImage(out.filePath("einvoice_digital_parties_askew.jpg"), laidAskew(render(parties, 300), 6), "jpeg", 85);
    ok &= writeImage(out.filePath("einvoice_ordinary_askew_sideways.jpg"), laidAskew(render(ordinary, 200), -101),
                     "jpeg", 85);
    // A rendering saved with its paper transparent, stored as black: only the alpha shows the print.
    {
        const QImage page = render(digital, 150);
        QImage clear(page.size(), QImage::Format_ARGB32);
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) clear.setPixel(x, y, qRgba(0, 0, 0, 255 - page.constScanLine(y)[x]));
        clear.setDotsPerMeterX(page.dotsPerMeterX());
        clear.setDotsPerMeterY(page.dotsPerMeterY());
        ok &= writeImage(out.filePath("einvoice_digital_transparent.png"), clear, "png");
    }
    // Pixels stored turned by 90 degrees clockwise; orientation 8 tells viewers to turn them back.
    ok &= writeImage(out.filePath("einvoice_digital_exif_orientation.jpg"),
                     upright.transformed(QTransform().rotate(90)), "jpeg", 80, exifOrientationSegment(8));

    // Old-style layered invoices and photos of them; a paper invoice shows "№" only.
    const QList<Document> layered = oldStyleDocuments();
    for (const Document& document : layered) ok &= writePdf(out.filePath(document.stem + ".pdf"), document);
    Document paper{QStringLiteral("paper_numero"),
                   body(QStringLiteral("增值税普通发票"),
                        {{150, 30 - 12, 3.5, QStringLiteral("№ 41108527")},
                         {150, 30 - 6, 3.5, QStringLiteral("开票日期：2019年03月19日")},
                         {14, 55, 3.5, QStringLiteral("项目    金额    税额")},
                         {14, 65, 3.5, QStringLiteral("*食品*饮料    115.00    -2.80")},
                         {14, 95, 3.5, QStringLiteral("价税合计（大写）壹佰壹拾贰元贰角    （小写）¥112.20")}})};
    ok &= writeImage(out.filePath("paper_numero_photo.jpg"), photograph(render(paper, 200)), "jpeg", 35);
    ok &= writeImage(out.filePath("oldstyle_ordinary_photo.jpg"), photograph(render(layered[0], 200)), "jpeg", 35);
    ok &= writeImage(out.filePath("oldstyle_special_photo_rotated90.jpg"),
                     photograph(render(layered[1], 200)).transformed(QTransform().rotate(90)), "jpeg", 35);
    ok &= writeImage(out.filePath("oldstyle_no_currency_screenshot_small.png"), render(layered[2], 100), "png");

    // Phone photos of the documents above, with their colours, seals, shadows and creases.
    ok &= out.mkpath(QStringLiteral("photos")) && writePhotos(QDir(out.filePath(QStringLiteral("photos"))), ordinary,
                                                              digital, parties, layered[0], layered[1], paper);
    if (!ok) {
        std::fprintf(stderr, "writing the fixtures failed\n");
        return 1;
    }
    return 0;
}
