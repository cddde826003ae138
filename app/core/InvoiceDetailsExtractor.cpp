#include "InvoiceDetailsExtractor.h"

#include <QRegularExpression>

#include <array>
#include <functional>

namespace velumo {

namespace {

const QString WS = QStringLiteral("[\\s\\x{00A0}\\x{3000}]");
const QRegularExpression LINE_BREAK(QStringLiteral("\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{2028}\\x{2029}]"));

// Titles from the most to the least specific; spaces inside a title are dropped first
// (OCR and some text layers space out large characters).
const std::array<QRegularExpression, 3> TYPE_PATTERNS = {
    QRegularExpression(
        QStringLiteral("电子发票[（(](?:增值税专用发票|普通发票|铁路电子客票|航空运输电子客票行程单)[）)]")),
    QRegularExpression(QStringLiteral("增值税电子(?:普通|专用)发票(?:[（(]通行费[）)])?")),
    QRegularExpression(QStringLiteral("增值税(?:普通|专用)发票(?:[（(](?:通行费|卷票)[）)])?")),
};

const QRegularExpression CODE_PATTERN(QStringLiteral("发票代码[:：]*((?:[0-9]{12}|[0-9]{10}))(?![0-9])"));

// A side prefix (full label, or the lone character of a vertical "购买方信息" column),
// then the label and a colon. The colon is required: table headers such as 项目名称 have none.
const QString SIDE = QStringLiteral("(购买方|购方|买方|销售方|销方|卖方|购|销)?(?:信息)?%1*").arg(WS);
// A name ends at white space or where the next label starts (OCR drops the gap before
// the seller's "销 名称" on the buyer's line).
const QRegularExpression NAME_PATTERN(
    QStringLiteral("%1名%2*称%2*[:：]%2*((?:(?![购销]?名%2*称|纳税人识别号|统一社会信用代码)[^\\s:：])+)")
        .arg(SIDE, WS));
const QRegularExpression TAX_ID_PATTERN(
    QStringLiteral("%1(?:统一社会信用代码%2*/%2*纳税人识别号|纳税人识别号|统一社会信用代码)%2*[:：]%2*"
                   "([0-9A-Z]{15,20})(?![0-9A-Z])")
        .arg(SIDE, WS));
// Where a name runs into the next label without a gap.
const QRegularExpression NAME_END(QStringLiteral("(?:纳税人识别号|统一社会信用代码|地址|开户行|电话).*$"));
const QRegularExpression HAS_LETTER(QStringLiteral("[\\p{Han}A-Za-z]"));

const QRegularExpression SUM_LABEL(QStringLiteral("合%1*计").arg(WS));
const QRegularExpression MONEY(QStringLiteral("(?:[¥￥]%1*)?(?<![0-9.])([0-9]+\\.[0-9]{2})(?![0-9])").arg(WS));

enum class Side { Unknown, Buyer, Seller };

Side sideOf(const QString& prefix) {
    if (prefix.isEmpty()) return Side::Unknown;
    return prefix.startsWith(u'销') || prefix.startsWith(u'卖') ? Side::Seller : Side::Buyer;
}

// Matches in reading order: labelled ones go to their side, the others take the sides
// left open, buyer first (invoices print the buyer above or left of the seller). A value
// that fails its check still takes its place, so the next one cannot slip into it.
void assign(const QRegularExpression& pattern, const QString& text, QString& buyer, QString& seller,
            const std::function<QString(const QString&)>& clean) {
    std::optional<QString> found_buyer;
    std::optional<QString> found_seller;
    QStringList unlabelled;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString value = clean(match.captured(2));
        switch (sideOf(match.captured(1))) {
        case Side::Buyer:
            if (!found_buyer) found_buyer = value;
            break;
        case Side::Seller:
            if (!found_seller) found_seller = value;
            break;
        case Side::Unknown: unlabelled.append(value); break;
        }
    }
    for (const QString& value : unlabelled) {
        if (!found_buyer)
            found_buyer = value;
        else if (!found_seller)
            found_seller = value;
    }
    if (buyer.isEmpty()) buyer = found_buyer.value_or(QString());
    if (seller.isEmpty()) seller = found_seller.value_or(QString());
}

QString cleanName(const QString& raw) {
    QString value = raw;
    value.remove(NAME_END);
    // Text glued after a company's name belongs to the next column (备注, 密码区).
    const qsizetype company = value.lastIndexOf(QStringLiteral("公司"));
    if (company >= 0 && !value.mid(company).contains(u'）') && !value.mid(company).contains(u')'))
        value.truncate(company + 2);
    if (value.size() < 2 || !HAS_LETTER.match(value).hasMatch()) return {};
    return value;
}

// An 18-character unified social credit code carries a check character; OCR confusions
// (O for 0, I for 1) fail it. Older taxpayer numbers have none and are taken as read.
QString checkedTaxId(const QString& id) {
    if (id.size() != 18) return id;
    static const QString CHARS = QStringLiteral("0123456789ABCDEFGHJKLMNPQRTUWXY");
    static const std::array<int, 17> WEIGHTS = {1, 3, 9, 27, 19, 26, 16, 17, 20, 29, 25, 13, 8, 24, 10, 30, 28};
    int sum = 0;
    for (qsizetype i = 0; i < 17; ++i) {
        const qsizetype value = CHARS.indexOf(id[i]);
        if (value < 0) return {};
        sum += int(value) * WEIGHTS[size_t(i)];
    }
    const int check = (31 - sum % 31) % 31;
    return id[17] == CHARS[check] ? id : QString();
}

}  // namespace

QString InvoiceDetailsExtractor::_invoice_type(const QString& text) {
    for (const QString& line : text.split(LINE_BREAK)) {
        QString compact = line;
        compact.remove(QRegularExpression(WS));
        for (const QRegularExpression& pattern : TYPE_PATTERNS)
            if (const QRegularExpressionMatch match = pattern.match(compact); match.hasMatch())
                return match.captured(0);
    }
    return {};
}

QString InvoiceDetailsExtractor::_invoice_code(const QString& text) {
    QString compact = text;
    compact.remove(QRegularExpression(WS));
    const QRegularExpressionMatch match = CODE_PATTERN.match(compact);
    return match.hasMatch() ? match.captured(1) : QString();
}

void InvoiceDetailsExtractor::_read_parties(const QString& text, InvoiceDetails& details) {
    assign(NAME_PATTERN, text, details.buyer_name, details.seller_name, cleanName);
    assign(TAX_ID_PATTERN, text, details.buyer_tax_id, details.seller_tax_id, checkedTaxId);
}

void InvoiceDetailsExtractor::_read_amounts(const QString& text, const std::optional<Money>& total,
                                            const std::optional<Money>& qr_net, InvoiceDetails& details) {
    if (details.amount_before_tax && details.tax_amount) return;
    for (const QString& line : text.split(LINE_BREAK)) {
        const QRegularExpressionMatch label = SUM_LABEL.match(line);
        if (!label.hasMatch() || line.left(label.capturedStart()).contains(QStringLiteral("价税"))) continue;
        QList<Money> amounts;
        for (auto it = MONEY.globalMatch(line, label.capturedEnd()); it.hasNext();)
            if (std::optional<Money> amount = Money::parse(it.next().capturedView(1))) amounts.append(*amount);
        if (amounts.size() != 2) continue;
        const Money& net = amounts[0];
        const Money& tax = amounts[1];
        // Both must agree with the total; without one, the QR code's net amount must agree.
        const bool checked = total ? net + tax == *total : (qr_net && *qr_net == net);
        if (!checked || (qr_net && *qr_net != net)) continue;
        details.amount_before_tax = net;
        details.tax_amount = tax;
        return;
    }
}

InvoiceDetails InvoiceDetailsExtractor::extract(const QStringList& readings, const std::optional<Money>& total,
                                                const std::optional<InvoiceQrFields>& qr) {
    InvoiceDetails details;
    const std::optional<Money> qr_net = qr ? qr->amount_before_tax : std::nullopt;
    for (const QString& text : readings) {
        if (details.invoice_type.isEmpty()) details.invoice_type = _invoice_type(text);
        if (details.invoice_code.isEmpty()) details.invoice_code = _invoice_code(text);
        _read_parties(text, details);
        _read_amounts(text, total, qr_net, details);
    }
    if (qr && details.invoice_code.isEmpty()) details.invoice_code = qr->invoice_code;
    // OCR reads the large title poorly; the code's kind names it surely.
    if (qr && details.invoice_type.isEmpty()) details.invoice_type = qr->invoice_type();
    // The QR code states the amount before tax outright; with no tax row to read, the
    // tax is known only when the amount already equals the total.
    if (qr_net && !details.amount_before_tax) {
        details.amount_before_tax = qr_net;
        if (total && *total == *qr_net) details.tax_amount = Money();
    }
    return details;
}

}  // namespace velumo
