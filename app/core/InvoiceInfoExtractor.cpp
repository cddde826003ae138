#include "InvoiceInfoExtractor.h"

#include <QDate>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cstdlib>

namespace velumo {

namespace {

// Unicode White_Space, spelled out so the set does not depend on the engine's tables.
const QString WS = QStringLiteral(
    "[\\x{0009}-\\x{000D}\\x{0020}\\x{0085}\\x{00A0}\\x{1680}\\x{2000}-\\x{200A}"
    "\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}]");
const QString SEP = QStringLiteral("(?:[\\x{FF1A}:]|%1)*").arg(WS);
// A year is never the tail of a longer run of digits (OCR's "20149年" holds no date).
const QString DATE = QStringLiteral("(?<![0-9])[0-9]{4}[-/][0-9]{2}[-/][0-9]{2}");
// Printed dates often carry white space around 年, 月 and 日; it is dropped from the value.
const QString CN_DATE = QStringLiteral("(?<![0-9])[0-9]{4}%1*年%1*[0-9]{2}%1*月%1*[0-9]{2}%1*日").arg(WS);
// Some data layers print the date without 年/月/日: "2019 05 08".
// Month and day are checked: OCR noise such as "2019 68 15" is no date.
const QString SPACED_DATE =
    QStringLiteral("(?<![0-9])([0-9]{4})%1+(0[1-9]|1[0-2])%1+(0[1-9]|[12][0-9]|3[01])(?![0-9])").arg(WS);
const QString DATE_OPTIONAL_TIME = QStringLiteral("%1(?:%2+[0-9]{2}:[0-9]{2})?").arg(DATE, WS);
const QString NUMBER_8_20 = QStringLiteral("[0-9]{8,20}");

// Line boundaries of the label search: \n \r \r\n VT FF FS GS RS NEL LS PS.
const QRegularExpression LINE_BOUNDARY(
    QStringLiteral("\\r\\n|[\\n\\r\\x{000B}\\x{000C}\\x{001C}-\\x{001E}\\x{0085}\\x{2028}\\x{2029}]"));

// Stem patterns: any Unicode decimal digit counts.
const QRegularExpression STEM_NUMBER_PATTERN(QStringLiteral("(?<!\\p{Nd})\\p{Nd}{8,20}(?!\\p{Nd})"));
const QRegularExpression STEM_DATE_PATTERN(
    QStringLiteral("(?<!\\p{Nd})(20\\p{Nd}{2})([01]\\p{Nd})([0-3]\\p{Nd})(?:\\p{Nd}{6})?(?!\\p{Nd})"));
const QRegularExpression STEM_AMOUNT_PATTERN(QStringLiteral("发票金额([0-9]+\\.[0-9]{2})元"));

const QRegularExpression WS_RUN(WS + QLatin1Char('+'));
const QRegularExpression NUMERO_PATTERN(QStringLiteral("(?:№|N[oO]\\.?)%1(?<![0-9])([0-9]{8,20})").arg(SEP));
// Between an item's columns (amount, rate, tax): white space, and specks read as marks
// ("2000.00。， 13% 260.00", "943.40 ”6% ”56.60").
const QString ITEM_GAP = QStringLiteral("(?:%1|[。，、,.·:：;；'\"‘’“”|])*").arg(WS);
// Far beyond any invoice's items: no total, and no sum that could overflow.
constexpr long long MAX_ITEMS_CENTS = 100'000'000'000'000'000;

QString compactChineseDate(QString date) {
    if (date.contains(u'年')) date.remove(WS_RUN);
    return date;
}

struct DateParts {
    int year;
    int month;
    int day;
};

// Year, month and day of a recognised date in any of its spellings.
std::optional<DateParts> dateParts(const QString& date) {
    static const QRegularExpression PARTS(QStringLiteral("^([0-9]{4})[^0-9]+([0-9]{1,2})[^0-9]+([0-9]{1,2})(?![0-9])"));
    const QRegularExpressionMatch match = PARTS.match(date);
    if (!match.hasMatch()) return std::nullopt;
    return DateParts{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

// OCR turns digits into others ("2012年10月15日" into "2612年16月15日", "2021年" into
// "3021年"): a date that cannot be is no date, and the search goes on.
QString firstPlausibleDate(const QRegularExpression& pattern, const QString& text) {
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        if (const QString date = it.next().captured(1); InvoiceInfoExtractor::plausible_date(date)) return date;
    return {};
}

// OCR scatters stray marks around a spaced date's parts and misreads 年 among them
// ("2020  咎12月11日", "2020年12 -月:11日"). On the label's line, a year, a month and a
// day of two digits each, apart by a few such marks with 年 or 月 among them, still make
// the date, written as invoices print it. The day must end at 日: a line damaged to its
// end ("2024年06月15自目" for the 18th) misreads its digits too.
QString scatteredIssueDate(const QString& text) {
    static const QRegularExpression SCATTERED(
        QStringLiteral(
            "开票日期[^\\n]{0,12}?(?<![0-9])((?:19|20)[0-9]{2})([^0-9\\n]{1,4})(0[1-9]|1[0-2])([^0-9\\n]{1,4})"
            "(0[1-9]|[12][0-9]|3[01])%1*日")
            .arg(WS));
    for (auto it = SCATTERED.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString gaps = match.captured(2) + match.captured(4);
        if (!gaps.contains(u'年') && !gaps.contains(u'月')) continue;
        return QStringLiteral("%1年%2月%3日").arg(match.captured(1), match.captured(3), match.captured(5));
    }
    return {};
}

// A spaced form prints 年, 月 and 日 apart from the digits, lighter, and OCR may misread
// them all ("2021  下 04 虽 28 上捉"). Three runs of digits on the label's line, shaped like a
// year, a month and a day, then make the date only when two lines read apart (a second
// look from the label's end and from its start, or two readings) show the same one: one
// damaged line alone misreads its digits too.
QString agreedBareDate(const QStringList& texts) {
    static const QRegularExpression BARE(
        QStringLiteral("开票日期[^\\n]{0,12}?(?<![0-9])((?:19|20)[0-9]{2})[^0-9\\n]{1,4}(0[1-9]|1[0-2])[^0-9\\n]{1,4}"
                       "(0[1-9]|[12][0-9]|3[01])(?![0-9])"));
    QHash<QString, QSet<QString>> lines_by_date;
    for (const QString& text : texts)
        for (auto it = BARE.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const qsizetype line_start = text.lastIndexOf(u'\n', match.capturedStart()) + 1;
            const qsizetype line_end = text.indexOf(u'\n', match.capturedStart());
            lines_by_date[QStringLiteral("%1年%2月%3日").arg(match.captured(1), match.captured(2), match.captured(3))]
                .insert(text.mid(line_start, line_end < 0 ? -1 : line_end - line_start).simplified());
        }
    QString agreed;
    for (auto it = lines_by_date.cbegin(); it != lines_by_date.cend(); ++it) {
        if (it.value().size() < 2) continue;
        if (!agreed.isEmpty()) return {};  // lines that agree on two dates settle none
        agreed = it.key();
    }
    return agreed;
}

QString firstCapture(const QRegularExpression& pattern, const QString& text, int group = 1) {
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() ? match.captured(group) : QString();
}

}  // namespace

const QStringList InvoiceInfoExtractor::NEGATIVE_HINT_PATTERNS = {QStringLiteral("行程报销单"),
                                                                  QStringLiteral("报销单"), QStringLiteral("报销凭证")};

const QStringList InvoiceInfoExtractor::LISTING_HINT_PATTERNS = {QStringLiteral("汇总单"), QStringLiteral("汇总表"),
                                                                 QStringLiteral("行程单")};

const QStringList InvoiceInfoExtractor::LISTING_HINT_EXCEPTIONS = {QStringLiteral("电子客票行程单")};

const QStringList InvoiceInfoExtractor::POSITIVE_HINT_PATTERNS = {
    QStringLiteral("电子发票"), QStringLiteral("全电发票"), QStringLiteral("数电发票"), QStringLiteral("普通发票"),
    QStringLiteral("专用发票"), QStringLiteral("增值税"),   QStringLiteral("发票号码"), QStringLiteral("发票代码"),
    QStringLiteral("开票日期"), QStringLiteral("开票时间")};

const QRegularExpression InvoiceInfoExtractor::TRANSPORT_PATTERN(
    QStringLiteral("开票时间%1(%2)%3+发票号码%1(%4)").arg(SEP, DATE_OPTIONAL_TIME, WS, NUMBER_8_20));
const QRegularExpression InvoiceInfoExtractor::INVOICE_NUMBER_PATTERN(
    QStringLiteral("发票号码%1(%2)").arg(SEP, NUMBER_8_20));
const QRegularExpression InvoiceInfoExtractor::ISSUE_DATE_PATTERN(
    QStringLiteral("开票日期%1(%2|%3)").arg(SEP, CN_DATE, DATE));
const QRegularExpression InvoiceInfoExtractor::ISSUE_TIME_PATTERN(
    QStringLiteral("开票时间%1(%2)").arg(SEP, DATE_OPTIONAL_TIME));
const QRegularExpression InvoiceInfoExtractor::SMALL_TOTAL_PATTERN(
    QStringLiteral("小写%1*[)）]?%1*(?:[¥￥]%1*)?([0-9]+\\.[0-9]{2})").arg(WS));
// Digits that run on after the cents make a longer number read with a point in it (a machine
// number, "49909960.4613"), no amount; one digit more can be a mark read as a digit.
const QRegularExpression InvoiceInfoExtractor::MONEY_PATTERN(
    QStringLiteral("(?:[¥￥]%1*)?([0-9]+\\.[0-9]{2})(?![0-9]{2})").arg(WS));

QString InvoiceInfoExtractor::_normalize_text(const QString& text) {
    QString normalized = text;
    normalized.replace(QChar(0x00A0), QLatin1Char(' '));
    normalized.replace(QChar(0x3000), QLatin1Char(' '));
    return normalized;
}

QString InvoiceInfoExtractor::_file_stem(const QString& file_path) {
    const QString name = QFileInfo(file_path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A leading or trailing dot is part of the name, not an extension separator.
    if (dot > 0 && dot < name.size() - 1) return name.left(dot);
    return name;
}

bool InvoiceInfoExtractor::is_invoice_document(const QString& text, const QString& file_path) const {
    return _classify_normalized(_normalize_text(text), _file_stem(file_path));
}

bool InvoiceInfoExtractor::_has_negative_hint(const QString& combined) {
    for (const QString& keyword : NEGATIVE_HINT_PATTERNS)
        if (combined.contains(keyword)) return true;
    QString without_exceptions = combined;
    for (const QString& exception : LISTING_HINT_EXCEPTIONS) without_exceptions.remove(exception);
    for (const QString& keyword : LISTING_HINT_PATTERNS)
        if (without_exceptions.contains(keyword)) return true;
    return false;
}

bool InvoiceInfoExtractor::_classify_normalized(const QString& normalized_text, const QString& stem) {
    const QString combined = stem + QLatin1Char('\n') + normalized_text;
    if (_has_negative_hint(combined)) return false;
    for (const QString& keyword : POSITIVE_HINT_PATTERNS)
        if (combined.contains(keyword)) return true;
    return false;
}

InvoiceInfo InvoiceInfoExtractor::extract(const QString& text, const QString& file_path) const {
    return extract(QStringList{text}, file_path, std::nullopt);
}

bool InvoiceInfoExtractor::plausible_date(const QString& date) {
    const std::optional<DateParts> parts = dateParts(date);
    return !parts || (parts->month >= 1 && parts->month <= 12 && parts->day >= 1 && parts->day <= 31 &&
                      parts->year <= QDate::currentDate().year() + 1);
}

bool InvoiceInfoExtractor::is_complete(const InvoiceInfo& info) {
    return info.is_invoice && !info.invoice_number.isEmpty() && !info.issue_date.isEmpty() &&
           info.total_amount.has_value();
}

bool InvoiceInfoExtractor::finds_any_field(const QString& text) {
    const QString anonymous = QStringLiteral("x");
    return !_extract_invoice_number(text, anonymous).isEmpty() || !_extract_issue_date(text, anonymous).isEmpty() ||
           _extract_total_amount(text, anonymous).has_value();
}

InvoiceInfo InvoiceInfoExtractor::extract(const QStringList& readings, const QString& file_path,
                                          const std::optional<InvoiceQrFields>& qr, bool shown_elsewhere) const {
    const QString stem = _file_stem(file_path);
    QStringList normalized;
    for (const QString& reading : readings) {
        normalized.append(_normalize_text(reading));
        if (_has_negative_hint(stem + QLatin1Char('\n') + normalized.last())) return {};
    }
    InvoiceInfo info;
    // With a QR code the page is an invoice already: a reading too poor to show an
    // invoice's words (a photo's) still gives the fields it holds.
    const bool every_reading = qr.has_value() || shown_elsewhere;
    info.is_invoice = every_reading;
    // A total one reading only guesses gives way to one another reading confirms.
    std::optional<Money> guess;
    QStringList invoice_texts;
    for (const QString& text : normalized) {
        if (!every_reading && !_classify_normalized(text, stem)) continue;
        info.is_invoice = true;
        invoice_texts.append(text);
        if (info.invoice_number.isEmpty()) info.invoice_number = _extract_invoice_number(text, stem);
        if (info.issue_date.isEmpty()) info.issue_date = _extract_issue_date(text, stem);
        if (!info.total_amount) {
            bool guessed = false;
            const std::optional<Money> total =
                _extract_total_amount(text, stem, qr ? qr->amount_before_tax : std::nullopt, &guessed);
            if (!guessed)
                info.total_amount = total;
            else if (!guess)
                guess = total;
        }
    }
    if (!info.is_invoice) return {};
    // Every reading only guesses: an amount and its tax one reading shows and another prints
    // added up confirm each other.
    if (!info.total_amount && invoice_texts.size() > 1)
        info.total_amount = _one_sum_printed(invoice_texts, qr ? qr->amount_before_tax : std::nullopt);
    if (!info.total_amount) info.total_amount = guess;
    // Only when no reading shows the date as printed: a clean reading outweighs a scattered one.
    for (const QString& text : invoice_texts) {
        if (!info.issue_date.isEmpty()) break;
        info.issue_date = scatteredIssueDate(text);
    }
    if (info.issue_date.isEmpty()) info.issue_date = agreedBareDate(invoice_texts);
    if (!qr) return info;
    info.invoice_number = qr->invoice_number;
    if (!_same_date(info.issue_date, *qr)) info.issue_date = qr->issue_date();
    if (qr->amount_before_tax)
        for (const QString& text : normalized)
            if (std::optional<Money> total = _total_from_sum_row(text, *qr->amount_before_tax)) {
                info.total_amount = total;
                break;
            }
    return info;
}

bool InvoiceInfoExtractor::_same_date(const QString& date, const InvoiceQrFields& qr) {
    const std::optional<DateParts> parts = dateParts(date);
    return parts && parts->year == qr.year && parts->month == qr.month && parts->day == qr.day;
}

QList<Money> InvoiceInfoExtractor::amounts_in(const QString& text, qsizetype from) {
    QList<Money> amounts;
    for (auto it = MONEY_PATTERN.globalMatch(text, from); it.hasNext();)
        if (std::optional<Money> amount = Money::parse(it.next().capturedView(1))) amounts.append(*amount);
    return amounts;
}

namespace {

// The amounts of a 合计 row, after its label; none on the (价)税合计 line, whose first
// character OCR loses or misreads (优税合计, 份税合计).
QList<Money> sumRowAmounts(const QString& line) {
    const qsizetype label = line.indexOf(QStringLiteral("合计"));
    if (label < 0 || line.contains(QStringLiteral("税合计"))) return {};
    return InvoiceInfoExtractor::amounts_in(line, label);
}

// A second amount at most 17 % of the first can be its tax.
bool plausibleTax(const Money& amount, const Money& tax) {
    Money hundred_taxes, seventeen_amounts;
    for (int i = 0; i < 100; ++i) hundred_taxes += tax;
    for (int i = 0; i < 17; ++i) seventeen_amounts += amount;
    return hundred_taxes <= seventeen_amounts;
}

// The amount and tax of a line add up to `total` with the tax's first digit back: a Song
// face's "¥" swallows the digit beside it in the 合计 row too ("¥42.03" read "#2.03").
bool addsUpWithTaxFirstDigitLost(const Money& amount, const Money& tax, const Money& total) {
    const QString digits = tax.toString();
    for (char digit = '1'; digit <= '9'; ++digit)
        if (const std::optional<Money> whole = Money::parse(QLatin1Char(digit) + digits);
            whole && plausibleTax(amount, *whole) && amount + *whole == total)
            return true;
    return false;
}

// Same number of digits, one of them different: what OCR makes of one misread digit.
bool one_digit_apart(const Money& a, const Money& b) {
    const QString x = a.toString();
    const QString y = b.toString();
    if (x.size() != y.size()) return false;
    int differing = 0;
    for (qsizetype i = 0; i < x.size(); ++i) differing += x[i] != y[i];
    return differing == 1;
}

// The same digits with one more: what OCR makes of a lost digit (a Song face's "¥2260.00"
// read "¥260.00", the digit beside the yen sign gone).
bool one_digit_lost(const Money& whole, const Money& read) {
    const QString x = whole.toString();
    const QString y = read.toString();
    if (x.size() != y.size() + 1) return false;
    for (qsizetype i = 0; i < x.size(); ++i)
        if (QString(x).remove(i, 1) == y) return true;
    return false;
}

// Whether `digits` read `read` with one more digit before it.
bool withFirstDigitMore(QStringView digits, QStringView read) {
    return digits.size() == read.size() + 1 && digits.endsWith(read);
}

// The one amount that reads `read` with one more digit before it (the digit OCR lost beside
// "¥"); nothing when none or several do.
std::optional<Money> oneWithFirstDigitMore(const QList<Money>& amounts, QStringView read) {
    QList<Money> longer;
    for (const Money& amount : amounts)
        if (withFirstDigitMore(amount.toString(), read) && !longer.contains(amount)) longer.append(amount);
    if (longer.size() != 1) return std::nullopt;
    return longer.first();
}

// Signed cents of "-51.37" or "2000.00", at most 13 digits before the point (as an item
// line is matched), so that multiplied by a rate they stay inside 64 bits.
std::optional<long long> signedCents(QStringView amount) {
    const bool negative = amount.startsWith(u'-');
    const QStringView digits = amount.mid(negative ? 1 : 0);
    bool ok = false;
    const long long cents = digits.toString().remove(u'.').toLongLong(&ok);
    if (!ok) return std::nullopt;
    return negative ? -cents : cents;
}

// The items' amounts and taxes added up: each item line that prints an amount, its tax
// rate and its tax ("2000.00 13% 260.00", a discount "-57.59 13% -7.49") counts when the
// tax is the amount at that rate to the cent, which no misread digit keeps. Specks between
// the columns read as marks ("2000.00。， 13% 260.00", "943.40 ”6% ”56.60").
std::optional<Money> itemsTotal(const QString& text) {
    static const QString AMOUNT = QStringLiteral("(-?[0-9]{1,13}\\.[0-9]{2})");
    static const QRegularExpression ITEM(QStringLiteral("(?<![0-9.])") + AMOUNT + ITEM_GAP +
                                         QStringLiteral("([0-9]{1,2})%") + ITEM_GAP + QStringLiteral("[¥￥]?") +
                                         AMOUNT + QStringLiteral("(?![0-9])"));
    long long total = 0;
    bool any = false;
    for (auto it = ITEM.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch item = it.next();
        const std::optional<long long> amount = signedCents(item.capturedView(1));
        const std::optional<long long> tax = signedCents(item.capturedView(3));
        const long long rate = item.captured(2).toLongLong();
        if (!amount || !tax || rate > 17 || (*amount < 0) != (*tax < 0)) continue;
        if (std::llabs(*amount * rate - *tax * 100) > 100) continue;
        total += *amount + *tax;
        any = true;
        if (std::llabs(total) > MAX_ITEMS_CENTS) return std::nullopt;
    }
    if (!any || total <= 0) return std::nullopt;
    return Money::fromCents(static_cast<unsigned long long>(total));
}

}  // namespace

std::optional<Money> InvoiceInfoExtractor::_amount_on_total_line(const QString& text) {
    // With 税合计 lost too, the line is known by its amount in words, which ends in 元整, or in
    // 角 or 分 a few characters after 元 (some misread): only "（小写）" (read as a few marks, or
    // lost) stands between the words and the total.
    static const QRegularExpression AFTER_WORDS(
        QStringLiteral("[元圆](?:[整正]|[^\\s0-9.]{0,4}[角分])\\s*(?:[^\\s0-9.]{1,4}\\s*){0,2}?"
                       "(?:[¥￥]\\s*)?([0-9]+\\.[0-9]{2})(?![0-9])"));
    for (const QString& line : text.split(LINE_BOUNDARY)) {
        const qsizetype label = line.indexOf(QStringLiteral("税合计"));
        if (label < 0) continue;
        const QList<Money> amounts = amounts_in(line, label);
        if (!amounts.isEmpty() && amounts.last() != Money()) return amounts.last();
    }
    for (const QString& line : text.split(LINE_BOUNDARY))
        if (const QRegularExpressionMatch words = AFTER_WORDS.match(line); words.hasMatch())
            if (std::optional<Money> total = Money::parse(words.capturedView(1)); total && *total != Money())
                return total;
    return std::nullopt;
}

std::optional<Money> InvoiceInfoExtractor::_sum_row_total(const QString& text, const std::optional<Money>& known_net) {
    for (const QString& line : text.split(LINE_BOUNDARY)) {
        const QList<Money> amounts = sumRowAmounts(line);
        if (amounts.size() != 2 || amounts[0] == Money() || !plausibleTax(amounts[0], amounts[1])) continue;
        if (known_net && amounts[0] != *known_net) continue;
        return amounts[0] + amounts[1];
    }
    return std::nullopt;
}

std::optional<Money> InvoiceInfoExtractor::_total_from_sum_row(const QString& text, const Money& net) {
    for (const QString& line : text.split(LINE_BOUNDARY))
        if (const QList<Money> amounts = sumRowAmounts(line); amounts.size() == 2 && amounts[0] == net)
            return net + amounts[1];
    return std::nullopt;
}

QList<Money> InvoiceInfoExtractor::_sums_of_amount_and_tax(const QString& text, const std::optional<Money>& known_net) {
    // A line with exactly two amounts, the second at most 17 % of the first, is an amount
    // and its tax (the sum row, or an item): their sum is what the total should be.
    QList<Money> sums;
    for (const QString& line : text.split(LINE_BOUNDARY)) {
        const QList<Money> amounts = amounts_in(line);
        if (amounts.size() != 2 || amounts[1] == Money() || amounts[1] >= amounts[0]) continue;
        if (!plausibleTax(amounts[0], amounts[1])) continue;
        // A row whose amount the QR code contradicts is misread itself.
        if (known_net && amounts[0] != *known_net) continue;
        if (const Money sum = amounts[0] + amounts[1]; !sums.contains(sum)) sums.append(sum);
    }
    if (const std::optional<Money> items = itemsTotal(text); items && !sums.contains(*items)) sums.append(*items);
    return sums;
}

std::optional<Money> InvoiceInfoExtractor::_one_sum_printed(const QStringList& texts,
                                                            const std::optional<Money>& known_net) {
    QList<Money> sums;
    QList<Money> printed;
    for (const QString& text : texts) {
        for (const Money& sum : _sums_of_amount_and_tax(text, known_net))
            if (!sums.contains(sum)) sums.append(sum);
        printed += amounts_in(text);
    }
    std::optional<Money> confirmed;
    for (const Money& sum : sums) {
        if (!printed.contains(sum)) continue;
        if (confirmed) return std::nullopt;
        confirmed = sum;
    }
    return confirmed;
}

Money InvoiceInfoExtractor::_checked_total(const QString& text, const Money& total,
                                           const std::optional<Money>& known_net) {
    const QList<Money> sums = _sums_of_amount_and_tax(text, known_net);
    if (sums.contains(total)) return total;  // confirmed
    // Confirmed too by an amount and tax whose tax lost its first digit: their sum is then one
    // digit off the total, and no mend.
    for (const QString& line : text.split(LINE_BOUNDARY))
        if (const QList<Money> amounts = amounts_in(line); amounts.size() == 2 && amounts[1] < amounts[0] &&
                                                           (!known_net || amounts[0] == *known_net) &&
                                                           addsUpWithTaxFirstDigitLost(amounts[0], amounts[1], total))
            return total;
    // Unconfirmed, and exactly one amount-plus-tax is the total with one digit misread:
    // the digit is taken from the sum (2510.00 read for 2610.00 = 2432.91 + 177.09); failing
    // that, exactly one is the total with a digit lost (260.00 read for 2260.00).
    for (const auto& apart : {&one_digit_apart, &one_digit_lost}) {
        QList<Money> near;
        for (const Money& sum : sums)
            if (apart(sum, total)) near.append(sum);
        if (!near.isEmpty()) return near.size() == 1 ? near.first() : total;
    }
    // A digit more, mostly a mark beside the yen sign read as one ("¥42543.00"), is taken
    // back only by the 合计 row or by all items added up, each at its rate: one item's amount
    // and tax can be the total less a digit.
    if (const std::optional<Money> row = _sum_row_total(text, known_net); row && one_digit_lost(total, *row))
        return *row;
    if (const std::optional<Money> items = itemsTotal(text); items && one_digit_lost(total, *items)) return *items;
    return total;
}

bool InvoiceInfoExtractor::total_adds_up(const QString& text, const Money& total) {
    return _sums_of_amount_and_tax(text, std::nullopt).contains(total) || amount_in_words(text) == total;
}

namespace {

constexpr int TAX_RATES[] = {1, 3, 5, 6, 9, 10, 11, 13, 16, 17};
// A tax of a few cents is a cent either way of too many amounts.
constexpr long long MIN_TAX_CENTS = 10;
// Amounts far beyond any invoice are left out, so that a rate times them stays inside 64 bits.
constexpr long long MAX_CENTS = 100'000'000'000'000;

// The cents of each amount printed in `texts`, once (see MAX_CENTS).
QList<long long> printedCents(const QStringList& texts) {
    QList<long long> printed;
    for (const QString& text : texts)
        for (const Money& amount : InvoiceInfoExtractor::amounts_in(text))
            if (const std::optional<long long> cents = signedCents(amount.toString());
                cents && *cents > 0 && *cents < MAX_CENTS && !printed.contains(*cents))
                printed.append(*cents);
    return printed;
}

// `net`'s tax at `rate` %, rounded half up to the cent.
long long taxAt(long long net, int rate) { return (net * rate + 50) / 100; }

// The totals `net` makes with its tax at each rate, a cent either way where items' taxes were
// each rounded; none with a tax of a few cents.
QList<long long> totalsAtRates(long long net) {
    QList<long long> totals;
    for (const int rate : TAX_RATES)
        if (const long long tax = taxAt(net, rate); tax >= MIN_TAX_CENTS)
            totals << net + tax - 1 << net + tax << net + tax + 1;
    return totals;
}

// The items a text shows with their taxes, each as often as it shows it: a line's amount,
// its rate and its tax count when the tax is the amount at a rate invoices charge, to the cent
// either way. The rate is often misread ("13%" as "135", "3%" as "35%", "9%" as "9%%", lost
// in marks): it only has to begin with that rate's digits, and a rate lost altogether leaves
// the tax to show it exactly (rounded half up, at least MIN_TAX_CENTS).
QHash<std::pair<long long, long long>, int> itemsWithTaxes(const QString& text) {
    static const QRegularExpression AMOUNT(QStringLiteral("(?<![0-9.])-?[0-9]{1,13}\\.[0-9]{2}(?![0-9])"));
    static const QRegularExpression ITEM(QStringLiteral("(-?[0-9]{1,13}\\.[0-9]{2})") + ITEM_GAP +
                                         QStringLiteral("([0-9]{1,3}[%％]*|[%％]+)") + ITEM_GAP +
                                         QStringLiteral("[¥￥]?(-?[0-9]{1,13}\\.[0-9]{2})(?![0-9])"));
    QHash<std::pair<long long, long long>, int> items;
    for (const QString& line : text.split(LINE_BOUNDARY)) {
        qsizetype from = 0;
        for (QRegularExpressionMatch start = AMOUNT.match(line, from); start.hasMatch();
             start = AMOUNT.match(line, from)) {
            from = start.capturedEnd();
            const QRegularExpressionMatch item =
                ITEM.match(line, start.capturedStart(), QRegularExpression::NormalMatch,
                           QRegularExpression::AnchorAtOffsetMatchOption);
            if (!item.hasMatch()) continue;
            const std::optional<long long> amount = signedCents(item.capturedView(1));
            const std::optional<long long> tax = signedCents(item.capturedView(3));
            if (!amount || !tax || *amount == 0 || (*amount < 0) != (*tax < 0)) continue;
            QString rate_read = item.captured(2);
            rate_read.remove(u'%').remove(u'％');
            const bool taxed = std::any_of(std::begin(TAX_RATES), std::end(TAX_RATES), [&](int rate) {
                if (rate_read.isEmpty())
                    return std::llabs(*tax) >= MIN_TAX_CENTS && taxAt(std::llabs(*amount), rate) == std::llabs(*tax);
                return rate_read.startsWith(QString::number(rate)) && std::llabs(*amount * rate - *tax * 100) <= 100;
            });
            if (!taxed) continue;
            ++items[{*amount, *tax}];
            from = item.capturedEnd();
        }
    }
    return items;
}

}  // namespace

QList<Money> InvoiceInfoExtractor::totals_at_tax_rate(const QStringList& texts) {
    const QList<long long> printed = printedCents(texts);
    QList<Money> totals;
    for (const long long net : printed)
        for (const long long total : totalsAtRates(net))
            if (const Money amount = Money::fromCents(static_cast<unsigned long long>(total));
                printed.contains(total) && !totals.contains(amount))
                totals.append(amount);
    return totals;
}

std::optional<Money> InvoiceInfoExtractor::total_of_amount_and_tax_at_rate(const QStringList& texts,
                                                                           const std::optional<Money>& read) {
    const QList<long long> printed = printedCents(texts);
    // Zero where nothing was read: no amount before tax is zero.
    const long long read_cents = read ? signedCents(read->toString()).value_or(0) : 0;
    QList<long long> totals;
    QList<long long> taxes;
    bool read_before_tax = false;
    for (const long long net : printed)
        for (const int rate : TAX_RATES)
            // A tax whose digits lead the amount's is the amount itself misread ("14.56" for
            // 1456.31, its point lost), whatever rate it seems to be at.
            if (const long long tax = taxAt(net, rate); tax >= MIN_TAX_CENTS && printed.contains(tax) &&
                                                        !QString::number(net).startsWith(QString::number(tax))) {
                if (!totals.contains(net + tax)) totals.append(net + tax);
                taxes.append(tax);
                read_before_tax = read_before_tax || net == read_cents;
            }
    if (totals.size() != 1) return std::nullopt;
    const Money total = Money::fromCents(static_cast<unsigned long long>(totals.first()));
    // The total read is the amount before tax, guessed as the largest amount: its tax makes it.
    if (read_before_tax) return total;
    if (printed.contains(totals.first())) return std::nullopt;
    // Printed with its first digits lost (beside "¥", under a seal: "65.30" for 365.30), it is
    // read too; not by its tax, which a total of a round amount before tax ends in.
    const QString digits = total.toString();
    const bool read_short = std::any_of(printed.cbegin(), printed.cend(), [&](const long long cents) {
        const QString shown = Money::fromCents(static_cast<unsigned long long>(cents)).toString();
        const qsizetype lost = digits.size() - shown.size();
        return lost >= 1 && lost <= 2 && digits.endsWith(shown) && !taxes.contains(cents);
    });
    if (read && !read_short && !one_digit_apart(total, *read) && !one_digit_lost(total, *read) &&
        !one_digit_lost(*read, total))
        return std::nullopt;
    return total;
}

namespace {

// The one total, in cents, that `price` less `discount` makes as an amount before tax at a
// rate invoices charge, `printed` holding that total (a cent either way) or its tax.
std::optional<long long> totalAfterDiscount(const QList<long long>& printed, long long price, long long discount) {
    if (price >= MAX_CENTS || price <= discount) return std::nullopt;
    const long long net = price - discount;
    QList<long long> totals;
    const auto add = [&totals](long long total) {
        if (!totals.contains(total)) totals.append(total);
    };
    for (const long long total : totalsAtRates(net))
        if (printed.contains(total)) add(total);
    for (const int rate : TAX_RATES)
        if (const long long tax = taxAt(net, rate); tax >= MIN_TAX_CENTS && printed.contains(tax)) add(net + tax);
    if (totals.size() != 1) return std::nullopt;
    return totals.first();
}

}  // namespace

std::optional<Money> InvoiceInfoExtractor::total_after_discount(const QStringList& texts, const Money& price,
                                                                const Money& discount) {
    const std::optional<long long> price_cents = signedCents(price.toString());
    const std::optional<long long> discount_cents = signedCents(discount.toString());
    if (!price_cents || !discount_cents) return std::nullopt;
    const std::optional<long long> total = totalAfterDiscount(printedCents(texts), *price_cents, *discount_cents);
    if (!total) return std::nullopt;
    return Money::fromCents(static_cast<unsigned long long>(*total));
}

std::optional<Money> InvoiceInfoExtractor::total_after_discount_a_digit_off(const QStringList& texts, const Money& read,
                                                                            const Money& discount) {
    const std::optional<long long> discount_cents = signedCents(discount.toString());
    if (!discount_cents) return std::nullopt;
    const QList<long long> printed = printedCents(texts);
    std::optional<long long> found;
    for (const long long price : printed)
        if (const std::optional<long long> total = totalAfterDiscount(printed, price, *discount_cents);
            total && total != found) {
            if (found) return std::nullopt;
            found = total;
        }
    if (!found) return std::nullopt;
    const Money total = Money::fromCents(static_cast<unsigned long long>(*found));
    if (!one_digit_apart(total, read)) return std::nullopt;
    return total;
}

std::optional<Money> InvoiceInfoExtractor::total_holding_tax(const QStringList& texts, const Money& read) {
    const std::optional<long long> read_cents = signedCents(read.toString());
    if (!read_cents) return std::nullopt;
    const QList<long long> printed = printedCents(texts);
    std::optional<long long> found;
    for (const long long total : printed) {
        const bool read_without_first_digit =
            first_digit_more(Money::fromCents(static_cast<unsigned long long>(total)), read);
        for (const long long tax : printed) {
            if (tax < MIN_TAX_CENTS || tax >= total || (tax != *read_cents && !read_without_first_digit)) continue;
            for (const int rate : TAX_RATES)
                if (taxAt(total - tax, rate) == tax) {
                    if (found && *found != total) return std::nullopt;
                    found = total;
                }
        }
    }
    if (!found) return std::nullopt;
    return Money::fromCents(static_cast<unsigned long long>(*found));
}

std::optional<Money> InvoiceInfoExtractor::total_at_rate_with_five_read_as_three(const QStringList& texts,
                                                                                 const Money& read) {
    const QString digits = read.toString();
    QList<long long> with_five;
    for (qsizetype at = 0; at < digits.size(); ++at)
        if (digits.at(at) == u'3')
            if (const std::optional<long long> cents = signedCents(QString(digits).replace(at, 1, u'5')))
                with_five.append(*cents);
    if (with_five.isEmpty()) return std::nullopt;
    std::optional<long long> found;
    for (const long long net : printedCents(texts))
        for (const long long total : totalsAtRates(net))
            if (with_five.contains(total)) {
                if (found && *found != total) return std::nullopt;
                found = total;
            }
    if (!found) return std::nullopt;
    return Money::fromCents(static_cast<unsigned long long>(*found));
}

std::optional<Money> InvoiceInfoExtractor::total_items_make(const QStringList& texts) {
    QHash<std::pair<long long, long long>, int> items;
    for (const QString& text : texts) {
        const QHash<std::pair<long long, long long>, int> shown = itemsWithTaxes(text);
        for (auto it = shown.cbegin(); it != shown.cend(); ++it)
            items[it.key()] = std::max(items.value(it.key()), it.value());
    }
    long long sum = 0;
    for (auto it = items.cbegin(); it != items.cend(); ++it) {
        const long long item = it.key().first + it.key().second;
        if (item != 0 && it.value() > MAX_ITEMS_CENTS / std::llabs(item)) return std::nullopt;
        sum += item * it.value();
        if (std::llabs(sum) > MAX_ITEMS_CENTS) return std::nullopt;
    }
    if (sum <= 0) return std::nullopt;
    const Money total = Money::fromCents(static_cast<unsigned long long>(sum));
    const QString digits = total.toString();
    // Where the total is printed: after 小写, or last on the 价税合计 line; as read, first zeros
    // and all.
    static const QRegularExpression AMOUNT(QStringLiteral("(?<![0-9.])[0-9]+\\.[0-9]{2}(?![0-9])"));
    for (const QString& text : texts) {
        QStringList reads;
        for (auto it = SMALL_TOTAL_PATTERN.globalMatch(text); it.hasNext();) reads.append(it.next().captured(1));
        for (const QString& line : text.split(LINE_BOUNDARY)) {
            const qsizetype label = line.indexOf(QStringLiteral("税合计"));
            if (label < 0) continue;
            QString last;
            for (auto it = AMOUNT.globalMatch(line, label); it.hasNext();) last = it.next().captured(0);
            if (!last.isEmpty()) reads.append(last);
        }
        for (const QString& read : reads) {
            const qsizetype lost = digits.size() - read.size();
            if (read == digits || (lost >= 1 && lost <= 2 && digits.endsWith(read)) || withFirstDigitMore(read, digits))
                return total;
        }
    }
    return std::nullopt;
}

bool InvoiceInfoExtractor::digit_more_inside(const Money& longer, const Money& read) {
    return one_digit_lost(longer, read) && !first_digit_more(longer, read);
}

bool InvoiceInfoExtractor::first_digit_more(const Money& longer, const Money& read) {
    return withFirstDigitMore(longer.toString(), read.toString());
}

std::optional<Money> InvoiceInfoExtractor::total_read_again(const QString& text, const Money& total) {
    // Words read there name it whole: with a digit the total lost, or without the first
    // digit it has (the "¥" beside it read as one: "92543.00" beside 贰仟伍佰肆拾叁元), and
    // when they name it as read nothing was lost, whatever the digits read there ("22543.00").
    // Or else only a first digit counts: one more inside the amount is a mark OCR added
    // ("735.00" for 75.00).
    if (const std::optional<Money> in_words = amount_in_words(text)) {
        if (*in_words == total) return std::nullopt;
        if (one_digit_lost(*in_words, total) || first_digit_more(total, *in_words)) return in_words;
    }
    return oneWithFirstDigitMore(amounts_in(text), total.toString());
}

std::optional<Money> InvoiceInfoExtractor::total_with_first_digit_back(const QStringList& texts, const Money& total) {
    // Not a sum: a "¥" misread as a digit puts one before an amount of the 合计 row as well.
    QList<Money> candidates;
    for (const QString& text : texts)
        if (const std::optional<Money> in_words = amount_in_words(text)) candidates.append(*in_words);
    return oneWithFirstDigitMore(candidates, total.toString());
}

QString InvoiceInfoExtractor::_extract_invoice_number(const QString& text, const QString& stem) {
    if (QString value = firstCapture(TRANSPORT_PATTERN, text, 2); !value.isEmpty()) return value;
    if (QString value = firstCapture(INVOICE_NUMBER_PATTERN, text); !value.isEmpty()) return value;
    // Below its label the buyer's and seller's taxpayer codes follow, of 15 to 20 digits or of
    // digits and letters ("91440300MA5F123452"): a run on such a code's line, or among
    // letters, is none of the number's, nor is a longer run's tail.
    static const QRegularExpression TAX_ID_LINE(QStringLiteral("识别号|信用代码"));
    QStringList lines = text.split(LINE_BOUNDARY);
    lines.removeIf([](const QString& line) { return line.contains(TAX_ID_LINE); });
    if (QString value = _extract_value_near_label(lines.join(QLatin1Char('\n')), QStringLiteral("发票号码"),
                                                  QStringLiteral("(?<![0-9A-Za-z])%1(?![A-Za-z])").arg(NUMBER_8_20));
        !value.isEmpty())
        return value;
    // Paper invoices print "№" before the number and no label.
    if (QString value = firstCapture(NUMERO_PATTERN, text); !value.isEmpty()) return value;
    return firstCapture(STEM_NUMBER_PATTERN, stem, 0);
}

QString InvoiceInfoExtractor::_extract_issue_date(const QString& text, const QString& stem) {
    if (QString value = firstCapture(TRANSPORT_PATTERN, text, 1); !value.isEmpty()) return value;
    if (QString value = firstPlausibleDate(ISSUE_DATE_PATTERN, text); !value.isEmpty())
        return compactChineseDate(value);
    if (QString value = firstPlausibleDate(ISSUE_TIME_PATTERN, text); !value.isEmpty()) return value;
    if (QString value = _extract_value_near_label(text, QStringLiteral("开票日期"),
                                                  QStringLiteral("%1|%2").arg(CN_DATE, DATE), plausible_date);
        !value.isEmpty())
        return compactChineseDate(value);
    if (QString value = _extract_value_near_label(text, QStringLiteral("开票时间"), DATE_OPTIONAL_TIME, plausible_date);
        !value.isEmpty())
        return value;
    if (const QRegularExpressionMatch match =
            QRegularExpression(SPACED_DATE)
                .match(_extract_value_near_label(text, QStringLiteral("开票日期"), SPACED_DATE));
        match.hasMatch())
        return match.captured(1) + QLatin1Char('-') + match.captured(2) + QLatin1Char('-') + match.captured(3);
    const QRegularExpressionMatch match = STEM_DATE_PATTERN.match(stem);
    if (!match.hasMatch()) return {};
    return match.captured(1) + QLatin1Char('-') + match.captured(2) + QLatin1Char('-') + match.captured(3);
}

QString InvoiceInfoExtractor::invoice_number_in(const QString& text) {
    return _extract_invoice_number(_normalize_text(text), QString());
}

bool InvoiceInfoExtractor::total_read_where_printed(const QString& text, const Money& total) {
    for (auto it = SMALL_TOTAL_PATTERN.globalMatch(text); it.hasNext();)
        if (Money::parse(it.next().capturedView(1)) == total) return true;
    return amount_in_words(text) == total || _amount_on_total_line(text) == total;
}

namespace {

// The characters OCR reads for those of an amount in words, each above the one it stands for.
const QString WORD_LOOK_ALIKES = QStringLiteral("什任件作仔伯参查");
const QString WORD_MEANT = QStringLiteral("仟仟仟仟仟佰叁壹");

}  // namespace

QString InvoiceInfoExtractor::words_as_meant(QString text) {
    for (QChar& c : text)
        if (const qsizetype alike = WORD_LOOK_ALIKES.indexOf(c); alike >= 0) c = WORD_MEANT.at(alike);
    return text;
}

std::optional<Money> InvoiceInfoExtractor::amount_in_words(const QString& text) {
    // OCR reads some of these characters as others that look alike: read where the words
    // stand, they are those (words_as_meant).
    static const QRegularExpression RUN(
        QStringLiteral("[零壹贰叁肆伍陆柒捌玖拾佰仟万亿圆元角分整正%1]{2,40}").arg(WORD_LOOK_ALIKES));
    static const QString DIGITS = QStringLiteral("零壹贰叁肆伍陆柒捌玖");
    // Invoices stay far below 10^12; refusing more keeps every step inside 64 bits.
    constexpr unsigned long long MAX_BEFORE_YI = 10'000;
    for (auto it = RUN.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // Right after another character (but 大写's 写 or 人民币's 币) the words began earlier
        // and OCR misread their first ones: "吉什贰佰陆拾元整" is 2260.00, not 260.00.
        if (const qsizetype start = match.capturedStart(); start > 0) {
            const QChar before = text.at(start - 1);
            if (before != u'写' && before != u'币' && before.script() == QChar::Script_Han) continue;
        }
        const QString run = words_as_meant(match.captured(0));
        unsigned long long whole = 0, section = 0, digit = 0, cents = 0;
        bool has_digit = false, ended = false, valid = true, in_cents = false;
        int last_cent_unit = 0;
        for (const QChar c : run) {
            if (ended) {
                valid = false;
                break;
            }
            if (const qsizetype d = DIGITS.indexOf(c); d >= 0) {
                digit = static_cast<unsigned long long>(d);
                has_digit = true;
                continue;
            }
            // Only 拾 stands without its digit ("拾元" is ten): a 佰 or 仟 without one, or a 万 or
            // 亿 with nothing before it, lost its first words.
            if ((c == u'佰' || c == u'仟') && !has_digit) valid = false;
            if ((c == u'万' || c == u'亿') && !has_digit && whole == 0 && section == 0) valid = false;
            switch (c.unicode()) {
            case u'拾': section += (has_digit ? digit : 1) * 10; break;
            case u'佰': section += digit * 100; break;
            case u'仟': section += digit * 1000; break;
            case u'万':
                whole += (section + digit) * 10'000;
                section = 0;
                break;
            case u'亿':
                if (whole + section + digit >= MAX_BEFORE_YI) valid = false;
                whole = (whole + section + digit) * 100'000'000;
                section = 0;
                break;
            case u'圆':
            case u'元':
                if (in_cents) valid = false;
                whole += section + digit;
                section = 0;
                in_cents = true;
                break;
            case u'角':
                if (last_cent_unit >= 1) valid = false;
                cents += digit * 10;
                last_cent_unit = 1;
                in_cents = true;
                break;
            case u'分':
                if (last_cent_unit >= 2) valid = false;
                cents += digit;
                last_cent_unit = 2;
                in_cents = true;
                break;
            default: ended = true;  // 整 or 正
            }
            // A unit takes the digit before it; 零 between units holds no value.
            digit = 0;
            has_digit = false;
            if (!valid) break;
        }
        // A digit left over means characters were lost: no amount.
        if (!valid || !in_cents || has_digit) continue;
        const Money amount = Money::fromCents(whole * 100 + cents);
        if (amount != Money()) return amount;
    }
    return std::nullopt;
}

std::optional<Money> InvoiceInfoExtractor::_extract_total_amount(const QString& text, const QString& stem,
                                                                 const std::optional<Money>& known_net, bool* guessed) {
    if (guessed) *guessed = false;
    const QList<Money> printed = amounts_in(text);
    // The amount in words is printed beside the total and OCR reads its characters better
    // than digits: where it names an amount printed in digits, that amount is the total.
    const std::optional<Money> in_words = amount_in_words(text);
    const bool words_confirmed = in_words && printed.contains(*in_words);
    // Discount lines make an item's undiscounted price the largest value; the total
    // is the value after "小写". A total of 0.00 there is a misreading (a tax-free
    // invoice's tax taken for it): the other rules below choose.
    if (const QRegularExpressionMatch match = SMALL_TOTAL_PATTERN.match(text); match.hasMatch()) {
        // A first digit lost beside the yen sign leaves a leading 0 when a 0 followed it
        // ("¥000.00" for 1000.00, "¥050.00" for 1050.00): a sum or the words that read the
        // same with one digit before it are the total.
        if (const QStringView read = match.capturedView(1); read.startsWith(u'0') && read.indexOf(u'.') > 1) {
            QList<Money> candidates = _sums_of_amount_and_tax(text, known_net);
            if (in_words) candidates.append(*in_words);
            if (std::optional<Money> whole = oneWithFirstDigitMore(candidates, read)) return whole;
            // Where none does, an amount printed that makes it at a tax rate, its tax misread
            // or lost ("943.40" and "¥000.00", the 合计 row "到43.40 本6.60").
            if (std::none_of(candidates.cbegin(), candidates.cend(),
                             [&read](const Money& sum) { return withFirstDigitMore(sum.toString(), read); })) {
                QList<Money> at_rates;
                for (const long long net : printedCents({text}))
                    for (const long long total : totalsAtRates(net))
                        at_rates.append(Money::fromCents(static_cast<unsigned long long>(total)));
                if (std::optional<Money> whole = oneWithFirstDigitMore(at_rates, read)) return whole;
            }
        }
        if (std::optional<Money> total = Money::parse(match.capturedView(1)); total && *total != Money()) {
            // Words that are the total read with one more digit keep the digit OCR lost beside
            // the yen sign, where a sum of misread amounts would only guess it.
            if (in_words && one_digit_lost(*in_words, *total)) return in_words;
            const Money checked = _checked_total(text, *total, known_net);
            // Words that name another printed amount only win over a misread digit.
            if (words_confirmed && *in_words != checked && one_digit_apart(*in_words, checked)) return in_words;
            return checked;
        }
    }
    if (words_confirmed) return in_words;
    // OCR broke the "小写" label: the amount on the 价税合计 line is the total, and failing
    // that, the 合计 row's amount plus its tax.
    if (std::optional<Money> total = _amount_on_total_line(text)) return _checked_total(text, *total, known_net);
    if (std::optional<Money> total = _sum_row_total(text, known_net)) {
        // An amount printed on the page that the row makes with its tax's first digit back
        // is the total, when the row's own sum is printed nowhere.
        if (printed.contains(*total)) return total;
        QList<Money> whole;
        for (const QString& line : text.split(LINE_BOUNDARY))
            if (const QList<Money> amounts = sumRowAmounts(line); amounts.size() == 2)
                for (const Money& amount : printed)
                    if (addsUpWithTaxFirstDigitLost(amounts[0], amounts[1], amount) && !whole.contains(amount))
                        whole.append(amount);
        return whole.size() == 1 ? whole.first() : total;
    }
    if (std::optional<Money> total = itemsTotal(text)) return total;
    // Labels lost too ("从信人台计…平365.30", the 合计 row "中 ¥323.27 42.03"): an amount printed
    // on the page that one line's amount and tax add up to is the total, the two reads
    // confirming each other; not when two such amounts are printed.
    if (std::optional<Money> total = _one_sum_printed({text}, known_net)) return total;
    std::optional<Money> largest;
    if (!printed.isEmpty()) largest = *std::max_element(printed.cbegin(), printed.cend());
    // Without a printed total the largest amount is a guess (often the amount before tax);
    // words that read as a whole and are not below it are the total.
    if (in_words && (!largest || *in_words >= *largest)) return in_words;
    if (guessed) *guessed = true;
    // Nothing but zeros read ("¥000.00" for 1000.00, a tax-free line's tax): no total is zero.
    if (largest && *largest != Money()) return largest;
    const QRegularExpressionMatch match = STEM_AMOUNT_PATTERN.match(stem);
    if (match.hasMatch()) return Money::parse(match.capturedView(1));
    return std::nullopt;
}

QString InvoiceInfoExtractor::_extract_value_near_label(const QString& text, const QString& label,
                                                        const QString& value_pattern,
                                                        const std::function<bool(const QString&)>& accept) {
    constexpr qsizetype WINDOW = 80;
    const QRegularExpression value(value_pattern);
    QStringList lines;
    for (const QString& raw : text.split(LINE_BOUNDARY)) {
        const QString line = raw.trimmed();
        if (!line.isEmpty()) lines.append(line);
    }
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!lines[i].contains(label)) continue;
        const qsizetype end = std::min(lines.size(), i + WINDOW);
        for (qsizetype j = i; j < end; ++j) {
            for (auto it = value.globalMatch(lines[j]); it.hasNext();)
                if (QString found = it.next().captured(0); !accept || accept(found)) return found;
        }
    }
    return {};
}

}  // namespace velumo
