#include "ImageParser.h"

#include "ImageHeaderReader.h"
#include "InvoiceDetailsExtractor.h"
#include "InvoiceQrCode.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace velumo {

std::pair<double, double> ImageParser::_resolve_resolution(std::optional<double> dpi_x, std::optional<double> dpi_y) {
    auto orDefault = [](double value) { return value == 0.0 ? DEFAULT_DPI : value; };
    if (dpi_x && dpi_y) return {orDefault(*dpi_x), orDefault(*dpi_y)};
    if (dpi_x || dpi_y) {
        const double single = orDefault(dpi_x ? *dpi_x : *dpi_y);
        return {single, single};
    }
    return {DEFAULT_DPI, DEFAULT_DPI};
}

PageSize ImageParser::_page_size(int width_px, int height_px, std::pair<double, double> dpi) {
    return {width_px * 72.0 / std::max(dpi.first, 1.0), height_px * 72.0 / std::max(dpi.second, 1.0)};
}

namespace {

// Labels of the fields a second look reads again, as OCR spells them: the first
// character of 开票日期 is kept, the second often misread (开条, 开时, 开虹), or one other
// character is misread.
const QString DATE_LABEL_TEXT = QStringLiteral("开.?日期|开票日|[^\\s0-9]票日期|开票[^\\s0-9]期");
// The date's label itself: the number is printed right above it.
const QRegularExpression DATE_LABEL_ONLY(DATE_LABEL_TEXT);
// A year before 年 stands where the label did when OCR lost the label itself, and so does an
// invoice's year before a mark or two, a month and 月 when 年 was misread too ("2023秆1月02失"),
// or a month, a mark and a day when 月 was as well ("2024征06着34行").
const QRegularExpression DATE_LABEL(
    DATE_LABEL_TEXT +
    QStringLiteral("|(?<![0-9])(?=[0-9]{4}\\s*年|20[0-9]{2}\\s*[^\\s0-9.,:：，。]{1,2}\\s*[0-9]{1,2}\\s*"
                   "(?:月|[^\\s0-9.,:：，。]\\s*[0-9]{1,2}))"));
// The total's row: its labels, or where its amount in words ends when OCR misread them all
// ("位稳合让“款培零元整").
const QRegularExpression TOTAL_LABEL(QStringLiteral("税合计|[(（]?小写[)）]?|[元圆]整"));
// The number's label with one character misread; 发票代码 and 客票号码 are labels of their own.
const QString NUMBER_LABEL_ONE_OFF =
    QStringLiteral("[^\\s0-9客]票号码|发[^\\s0-9]号码|发票[^\\s0-9代]码|发票号[^\\s0-9码]");
// Between a label and its value (a Song face's full-width colon reads as a comma).
const QString LABEL_SEPARATOR = QStringLiteral("\\s*[:：;；,，]*\\s*");
// What follows a label before a number of an invoice number's length.
const QString NUMBER_AFTER_LABEL = LABEL_SEPARATOR + QStringLiteral("([0-9]{20}|[0-9]{8})(?![0-9])");
// A number of an invoice number's length beside its label, read right or a character off, or
// as 发票号 or 号码 alone: the labels a reading of the page is trusted to show it beside.
const QRegularExpression NUMBER_BESIDE_LABEL(
    QStringLiteral("(?:发票号码|%1|发票号|号码)%2").arg(NUMBER_LABEL_ONE_OFF, NUMBER_AFTER_LABEL));
// Where a number stands: its label, or the "№" of a paper invoice as OCR reads it. 发票号
// or 号码 alone before a number of an invoice number's length stands for the label too.
const QRegularExpression NUMBER_LABEL(
    QStringLiteral("发票号码|票号码|%1|发票号(?=%2)|号码(?=%2)|№|(?<![A-Za-z])(?:N[oOao0°º]|Mo)(?![A-Za-z])")
        .arg(NUMBER_LABEL_ONE_OFF, NUMBER_AFTER_LABEL));

// Whether a reading holds the total where it is printed (see InvoiceInfoExtractor::total_read_where_printed).
bool readWherePrinted(const QStringList& readings, const Money& total) {
    return std::any_of(readings.cbegin(), readings.cend(), [&total](const QString& reading) {
        return InvoiceInfoExtractor::total_read_where_printed(reading, total);
    });
}

// Invoice numbers have 8 digits (with a 10- or 12-digit code) or 20 (fully digital
// invoices); any other length is a digit OCR added or lost.
bool plausibleNumber(const QString& number) { return number.size() == 8 || number.size() == 20; }

// A fully digital invoice's number: 20 digits, and nothing else on an invoice has 20.
const QRegularExpression FULLY_DIGITAL_NUMBER(QStringLiteral("(?<![0-9])[0-9]{20}(?![0-9])"));
// Fully digital invoices are issued since 2021: their numbers lead with 21 or a later year.
constexpr int FIRST_DIGITAL_YEAR = 21;

// The last two digits of the year `date` begins with (24 for 2024年…); "" without one.
QString yearDigits(const QString& date) {
    static const QRegularExpression YEAR(QStringLiteral("^[0-9]{2}([0-9]{2})"));
    return YEAR.match(date).captured(1);
}

// A fully digital invoice's number is led by the last two digits of its year (24… for
// 2024). With its label lost, such a run is the number.
QString yearLedNumber(const QStringList& readings, const QString& issue_date) {
    const QString year = yearDigits(issue_date);
    if (year.isEmpty()) return {};
    for (const QString& reading : readings)
        for (auto it = FULLY_DIGITAL_NUMBER.globalMatch(reading); it.hasNext();)
            if (const QString run = it.next().captured(0); run.startsWith(year)) return run;
    return {};
}

// A number the readings show beside its label read a character or two off (号码 alone, 发票号,
// 发票届码): the same labels a second look trusts. 发票代码 before 8 digits is one too: a
// code has 10 or 12.
QString numberBesideMisreadLabel(const QStringList& readings) {
    static const QRegularExpression BESIDE_LABEL(QStringLiteral("(?:%1|发票号|号码|发票代码(?=%2[0-9]{8}(?![0-9])))%3")
                                                     .arg(NUMBER_LABEL_ONE_OFF, LABEL_SEPARATOR, NUMBER_AFTER_LABEL));
    for (const QString& reading : readings)
        if (const QRegularExpressionMatch match = BESIDE_LABEL.match(reading); match.hasMatch())
            return match.captured(1);
    return {};
}

// Whether a fully digital invoice's `number` is led by another year than `issue_date`'s
// (see yearLedNumber); not when the date is unknown.
bool yearSaysOther(const QString& number, const QString& issue_date) {
    const QString year = yearDigits(issue_date);
    return !year.isEmpty() && !number.startsWith(year);
}

// Which of a fully digital invoice's two reads of its year, its number's first two digits and
// its date's, is read better where they are one digit apart: a 5 rather than a 3 (a Song
// face's 5 reads as 3 in both, and no face's 3 as 5), and a year such invoices are issued in
// rather than one before them ("2004年" beside 24…). Neither where they agree or are further apart.
enum class BetterYear { NUMBER, DATE, NEITHER };
BetterYear betterYearRead(const QString& number, const QString& issue_date) {
    const QString date_year = yearDigits(issue_date);
    if (number.size() != 20 || date_year.isEmpty()) return BetterYear::NEITHER;
    const QString number_year = number.left(2);
    if (number_year == date_year) return BetterYear::NEITHER;
    const qsizetype at = number_year.at(0) != date_year.at(0) ? 0 : 1;
    if (number_year.at(1 - at) != date_year.at(1 - at)) return BetterYear::NEITHER;
    const QChar in_number = number_year.at(at), in_date = date_year.at(at);
    if (in_number == u'5' && in_date == u'3') return BetterYear::NUMBER;
    if (in_date == u'5' && in_number == u'3') return BetterYear::DATE;
    const bool number_issued = number_year.toInt() >= FIRST_DIGITAL_YEAR,
               date_issued = date_year.toInt() >= FIRST_DIGITAL_YEAR;
    if (number_issued == date_issued) return BetterYear::NEITHER;
    return number_issued ? BetterYear::NUMBER : BetterYear::DATE;
}

// An electronic invoice dated in the 2000s, when none was issued then: a Song face's 2 read as
// 0 in its year ("2001年04月28日" for 2021). Its year in the 2020s instead, unless that lies
// ahead; "" when the date is of another decade or the page shows no electronic invoice's title
// (an old paper invoice can be of any year).
QString eInvoiceYearFromTheTwenties(const QString& date, const QStringList& readings) {
    static const QRegularExpression IN_THE_2000S(QStringLiteral("^200[0-9]年"));
    static const QRegularExpression E_INVOICE_TITLE(QStringLiteral("电子(?:普通|专用)?发票"));
    if (!IN_THE_2000S.match(date).hasMatch()) return {};
    if (std::none_of(readings.cbegin(), readings.cend(),
                     [](const QString& reading) { return E_INVOICE_TITLE.match(reading).hasMatch(); }))
        return {};
    QString mended = date;
    mended[2] = u'2';
    if (mended.left(4).toInt() > QDate::currentDate().year()) return {};
    return mended;
}

// Whether the readings show `number` only as the start or end of a longer run of digits
// (OCR added a digit, and the first 20 were taken); not when they do not show it at all.
bool cutFromLongerRun(const QStringList& readings, const QString& number) {
    const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    bool shown = false;
    for (const QString& reading : readings)
        for (qsizetype at = reading.indexOf(number); at >= 0; at = reading.indexOf(number, at + 1)) {
            const qsizetype end = at + number.size();
            if ((at == 0 || !digit(reading.at(at - 1))) && (end == reading.size() || !digit(reading.at(end))))
                return false;
            shown = true;
        }
    return shown;
}

// The key counted most often and how often; none when another is counted as often.
std::optional<std::pair<QString, int>> countedMost(const QHash<QString, int>& counts) {
    std::optional<std::pair<QString, int>> most;
    bool tied = false;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (most && it.value() == most->second) tied = true;
        if (most && it.value() <= most->second) continue;
        most = std::pair{it.key(), it.value()};
        tied = false;
    }
    return tied ? std::nullopt : most;
}

// The number two or more readings show right after its label, read right or a character
// off ("发标号码", "发票合码"), when no other number is shown so as often and `chosen` less often.
QString numberShownBesideLabel(const QStringList& readings, const QString& chosen) {
    static const QRegularExpression BESIDE_LABEL(
        QStringLiteral("(?:发票号码|%1)%2").arg(NUMBER_LABEL_ONE_OFF, NUMBER_AFTER_LABEL));
    QHash<QString, int> shown;
    for (const QString& reading : readings) {
        QSet<QString> in_reading;
        for (auto it = BESIDE_LABEL.globalMatch(reading); it.hasNext();) in_reading.insert(it.next().captured(1));
        for (const QString& number : in_reading) ++shown[number];
    }
    const std::optional<std::pair<QString, int>> most = countedMost(shown);
    return most && most->second >= 2 && most->second > shown.value(chosen) ? most->first : QString();
}

// The number is printed right above the date on every invoice: a line the readings (or the
// header look) show there, ending in 8 digits, holds it when its label is lost (read into
// the large title beside it, or damaged past knowing). The date's line is known by its year
// and 年 alone: the rest of a soft date reads damaged ("2021年.04二月2日"). Given the date,
// its year standing alone marks the line too, where the 年 printed apart and lighter was lost
// ("2021    04 28"). 20 digits there must be led by the year (see yearLedNumber).
QString numberAboveDate(const QStringList& readings, const QString& issue_date = QString()) {
    static const QRegularExpression DATE_LINE(QStringLiteral("(?<![0-9])(?:19|20)[0-9]{2}\\s*年"));
    static const QRegularExpression NUMBER_AT_END(QStringLiteral("(?<![0-9])([0-9]{8})\\s*$"));
    static const QRegularExpression YEAR(QStringLiteral("^[0-9]{4}"));
    const QString year = YEAR.match(issue_date).captured(0);
    const QRegularExpression year_apart(QStringLiteral("(?<![0-9])%1(?![0-9])").arg(year));
    for (const QString& reading : readings) {
        const QStringList lines = reading.split(QLatin1Char('\n'));
        for (qsizetype i = 1; i < lines.size(); ++i)
            if (DATE_LINE.match(lines.at(i)).hasMatch() ||
                (!year.isEmpty() && year_apart.match(lines.at(i)).hasMatch()))
                if (const QRegularExpressionMatch number = NUMBER_AT_END.match(lines.at(i - 1)); number.hasMatch())
                    return number.captured(1);
    }
    return {};
}

// The header read on its own holds the number and the date and nothing else like them,
// though its labels come out damaged ("发票号克", "发各吴码", "素日期"): 8 or 20 digits count
// as the number when two of the label's four characters stand in the few before them (a
// code has 10 or 12 digits, a machine number 12, and a taxpayer number runs on in
// letters), and a whole date there is the issue date.
QString numberInHeader(const QString& header) {
    static const QRegularExpression RUN(
        QStringLiteral("([^\\n]{0,8}?)%1(?<![0-9])([0-9]{20}|[0-9]{8})(?![0-9A-Za-z])").arg(LABEL_SEPARATOR));
    for (auto it = RUN.globalMatch(header); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const QString before = match.captured(1);
        constexpr QStringView LABEL = u"发票号码";
        const auto shown =
            std::count_if(LABEL.cbegin(), LABEL.cend(), [&before](QChar c) { return before.contains(c); });
        if (shown >= 2) return match.captured(2);
    }
    return {};
}

// Whether a date may be taken with its 日 read as something else.
enum class DayMark { SHOWN, MAY_BE_LOST };

QString dateWithMarksDamaged(const QString& text, DayMark day_mark = DayMark::SHOWN) {
    // The header's print is small, and its marks read damaged more often than its digits
    // ("2021  全04 月28 日", "2024乍06月18日", "2021年04二月28二日"): a few stray marks stand
    // between the parts, 年 or 月 among them, and one may stand before 日, which still ends the
    // day (a line damaged to its end misreads its digits too). Two of the three marks show
    // the date: where 日 may be lost ("2020年12月11 具", "2021年04月28-旦"), 年 and 月 both stand
    // and no digit follows the day's two.
    static const QString GAP = QStringLiteral("\\s*(?:[^0-9\\s]\\s*){1,3}");
    static const QRegularExpression DATE(
        QStringLiteral("(?<![0-9])((?:19|20)[0-9]{2})(%1)(0[1-9]|1[0-2])(%1)(0[1-9]|[12][0-9]|3[01])"
                       "(?:(\\s*(?:[^0-9\\s]\\s*)?日)|(?!\\s*[0-9]))")
            .arg(GAP));
    for (auto it = DATE.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        const bool day_shown = match.hasCaptured(6);
        if (!day_shown && day_mark == DayMark::SHOWN) continue;
        const int marks =
            int(match.captured(2).contains(u'年')) + int(match.captured(4).contains(u'月')) + int(day_shown);
        if (marks < 2) continue;
        return QStringLiteral("%1年%2月%3日").arg(match.captured(1), match.captured(3), match.captured(5));
    }
    return {};
}

// The total as read beside 小写, before any mend: the first reading's that shows one.
std::optional<Money> totalBesideSmall(const QStringList& readings) {
    for (const QString& reading : readings)
        if (const QRegularExpressionMatch match = InvoiceInfoExtractor::SMALL_TOTAL_PATTERN.match(reading);
            match.hasMatch()) {
            const std::optional<Money> total = Money::parse(match.capturedView(1));
            return total && *total != Money() ? total : std::nullopt;
        }
    return std::nullopt;
}

// The Latin model reads a yen sign it cannot place as a digit ("¥365.30" as "3365.30"): of
// its readings only the amounts it read after a yen sign count.
QStringList amountsAfterYen(const QStringList& lines) {
    static const QRegularExpression AFTER_YEN(QStringLiteral("[¥￥]\\s*[0-9]+\\.[0-9]{2}(?![0-9])"));
    QStringList amounts;
    for (const QString& line : lines)
        for (auto it = AFTER_YEN.globalMatch(line); it.hasNext();) amounts.append(it.next().captured(0));
    return amounts;
}

// How many of `texts` show `amount`.
qsizetype textsShowing(const QStringList& texts, const Money& amount) {
    return std::count_if(texts.cbegin(), texts.cend(), [&amount](const QString& text) {
        return InvoiceInfoExtractor::amounts_in(text).contains(amount);
    });
}

// Whether `whole` is `read` with a first digit more that a "¥" can be read as.
bool yenShapedFirstDigit(const Money& whole, const Money& read) {
    const QString digits = whole.toString();
    return (digits.startsWith(u'9') || digits.startsWith(u'4')) && InvoiceInfoExtractor::first_digit_more(whole, read);
}

// How many years before an invoice's date its code's batch can have been printed.
constexpr int OLDEST_CODE_YEARS = 9;

// A page can lie three other ways round.
constexpr int MAX_TURNS = 3;

const QRegularExpression WHOLE_DATE(
    QStringLiteral("(?<![0-9])([0-9]{4})\\s*年\\s*[0-9]{1,2}\\s*月\\s*[0-9]{1,2}\\s*日"));

// An invoice whose words OCR all misread by a character still shows itself: the number's
// label one character off before a number of an invoice number's length, and a date
// written out or a total beside 小写.
bool showsMisreadInvoice(const QString& text) {
    static const QRegularExpression BESIDE_LABEL_ONE_OFF(
        QStringLiteral("(?:%1)%2").arg(NUMBER_LABEL_ONE_OFF, NUMBER_AFTER_LABEL));
    return BESIDE_LABEL_ONE_OFF.match(text).hasMatch() &&
           (WHOLE_DATE.match(text).hasMatch() || InvoiceInfoExtractor::SMALL_TOTAL_PATTERN.match(text).hasMatch());
}

// A fully digital invoice shows itself by its number and date alone, every label and word
// misread: 20 digits led by the last two of the year of a date written out (see yearLedNumber).
bool showsDigitalInvoiceNumber(const QString& text) {
    const QRegularExpressionMatch date = WHOLE_DATE.match(text);
    return date.hasMatch() && !yearLedNumber({text}, date.captured(1)).isEmpty();
}

// An invoice of the older forms shows itself by its header alone, every label misread: its
// code (12 digits led by 0 or 1 for the tax office, or 10), its number of 8 digits, and its
// date, written out or apart by white space. A code begins with its province's two digits (after
// the office's digit) and holds the year its batch was printed (digits 6 and 7 of 12, 5 and 6 of
// 10), which is the date's year or one a few years before.
bool showsOlderFormHeader(const QString& text) {
    static const QString PROVINCE = QStringLiteral("(?:1[1-5]|2[1-3]|3[1-7]|4[1-6]|5[0-4]|6[1-5])");
    static const QRegularExpression CODE(
        QStringLiteral("(?<![0-9])(?:[01]%1[0-9]{2}([0-9]{2})[0-9]{5}|%1[0-9]{2}([0-9]{2})[0-9]{4})(?![0-9])")
            .arg(PROVINCE));
    static const QRegularExpression NUMBER(QStringLiteral("(?<![0-9])[0-9]{8}(?![0-9])"));
    static const QRegularExpression DATE(
        QStringLiteral("(?<![0-9])20([0-9]{2})(?:\\s*年\\s*|\\h+)[01]?[0-9](?:\\s*月\\s*|\\h+)[0-3]?[0-9](?![0-9])"));
    const QRegularExpressionMatch date = DATE.match(text);
    if (!date.hasMatch() || !NUMBER.match(text).hasMatch()) return false;
    const int year = date.captured(1).toInt();
    for (auto it = CODE.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch code = it.next();
        const int printed = (code.hasCaptured(1) ? code.captured(1) : code.captured(2)).toInt();
        if (printed <= year && year - printed <= OLDEST_CODE_YEARS) return true;
    }
    return false;
}

// Whether the readings show a fully digital invoice's number and none led by `date`'s year.
bool numberSaysOtherYear(const QStringList& readings, const QString& date) {
    return yearLedNumber(readings, date).isEmpty() &&
           std::any_of(readings.cbegin(), readings.cend(),
                       [](const QString& reading) { return FULLY_DIGITAL_NUMBER.match(reading).hasMatch(); });
}

// `date` in the dashed form (the extractor's for a date printed as "2020 12 11") written with
// 年, 月 and 日, when a reading shows it so, apart by white space, and none in the dashed form
// itself; "" otherwise (a date taken from the file name keeps its form).
QString withMarksPutBack(const QString& date, const QStringList& readings) {
    static const QRegularExpression DASHED(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const QRegularExpressionMatch match = DASHED.match(date);
    if (!match.hasMatch()) return {};
    const QRegularExpression spaced(QStringLiteral("(?<![0-9])%1\\s+%2\\s+%3(?![0-9])")
                                        .arg(match.captured(1), match.captured(2), match.captured(3)));
    const auto shows = [&readings](const auto& found) {
        return std::any_of(readings.cbegin(), readings.cend(), found);
    };
    if (shows([&date](const QString& text) { return text.contains(date); }) ||
        !shows([&spaced](const QString& text) { return spaced.match(text).hasMatch(); }))
        return {};
    return QStringLiteral("%1年%2月%3日").arg(match.captured(1), match.captured(2), match.captured(3));
}

// A date as recognition writes it, its year, month and day in groups.
const QRegularExpression WRITTEN_DATE(QStringLiteral("^([0-9]{4})年([0-9]{2})月([0-9]{2})日$"));

// A date row's year, month and day. Printed months and days have two digits. The year's 0
// may read as a letter o, a part may read with letters ("年ol 月" for 04), and a stray mark
// may stand beside 年 or 月 ("年.12下月511日"): the look places the marks itself.
const QRegularExpression CUT_DATE(
    QStringLiteral("(?<![0-9])((?:19|20)[0-9oO]{2}|2[oO][0-9]{2})\\s*年[^0-9A-Za-z\\s]?\\s*([0-9A-Za-z]{1,3})\\s*"
                   "[^0-9A-Za-z\\s]?月\\s*[^0-9A-Za-z\\s]?\\s*([0-9A-Za-z]{1,3})\\s*日"));

// `date` with its month or day as more of the lines the readings show it on read it: each
// line that shows the date's year before 年 and a month or day whole (two digits within range)
// counts once for it, and a part more lines read otherwise than as taken, and no other part as
// often, is theirs ("2020年32月31日" beside "2020年32月11日马" and "2020年32月11日因"); "" when
// nothing changes. The first reading's date is taken first, however few lines agree with it.
QString dateMostLinesShow(const QString& date, const QStringList& readings) {
    const QRegularExpressionMatch taken = WRITTEN_DATE.match(date);
    if (!taken.hasMatch()) return {};
    QSet<QString> lines;
    for (const QString& reading : readings)
        for (const QString& line : reading.split(QLatin1Char('\n'))) lines.insert(line.trimmed());
    QHash<QString, int> months, days;
    for (const QString& line : lines)
        for (auto it = CUT_DATE.globalMatch(line); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            if (match.captured(1) != taken.captured(1)) continue;
            const auto count = [&match](int group, int last, QHash<QString, int>& counts) {
                bool digits = false;
                const QString part = match.captured(group);
                const int value = part.toInt(&digits);
                if (digits && part.size() == 2 && value >= 1 && value <= last) ++counts[part];
            };
            count(2, 12, months);
            count(3, 31, days);
        }
    const auto most = [](const QHash<QString, int>& counts, const QString& as_taken) {
        const std::optional<std::pair<QString, int>> top = countedMost(counts);
        return top && top->second > counts.value(as_taken) ? top->first : as_taken;
    };
    const QString month = most(months, taken.captured(2)), day = most(days, taken.captured(3));
    if (month == taken.captured(2) && day == taken.captured(3)) return {};
    return QStringLiteral("%1年%2月%3日").arg(taken.captured(1), month, day);
}

// `date` with a digit of its month or day that lines read as 3 and lines read as 4 put back to
// 1: a face whose 1 the camera softened reads it as either ("年32 月31 日" beside "年12 月41
// 日" for 12月11日), and a 3 or a 4 is not read as the other. Every line that shows the date's
// year before 年 counts, a part out of range too; "" when nothing changes.
QString oneReadAsThreeAndFour(const QString& date, const QStringList& readings) {
    static const QRegularExpression TWO_DIGITS(QStringLiteral("^[0-9]{2}$"));
    const QRegularExpressionMatch taken = WRITTEN_DATE.match(date);
    if (!taken.hasMatch()) return {};
    // Per part (month, day) and place, the digits lines read there.
    std::array<std::array<QSet<QChar>, 2>, 2> read;
    for (const QString& reading : readings)
        for (const QString& line : reading.split(QLatin1Char('\n')))
            for (auto it = CUT_DATE.globalMatch(line); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                if (match.captured(1) != taken.captured(1)) continue;
                for (int part = 0; part < 2; ++part)
                    if (const QString digits = match.captured(part + 2); TWO_DIGITS.match(digits).hasMatch())
                        for (int place = 0; place < 2; ++place) read[part][place].insert(digits.at(place));
            }
    std::array<QString, 2> parts{taken.captured(2), taken.captured(3)};
    for (int part = 0; part < 2; ++part)
        for (int place = 0; place < 2; ++place)
            if (const QChar digit = parts[part].at(place); (digit == u'3' || digit == u'4') &&
                                                           read[part][place].contains(u'3') &&
                                                           read[part][place].contains(u'4'))
                parts[part][place] = u'1';
    if (parts[0] == taken.captured(2) && parts[1] == taken.captured(3)) return {};
    return QStringLiteral("%1年%2月%3日").arg(taken.captured(1), parts[0], parts[1]);
}

// A spaced date whose marks the readings lost altogether, the label with them: a line of a
// year, a month and a day and nothing else, apart by white space ("2020         12    11"),
// when every such line says the same date. A line with any other mark on it misreads its
// digits too ("=      2020        12    31" for the 11th).
QString dateOnALineOfItsOwn(const QStringList& readings) {
    static const QRegularExpression LINE(
        QStringLiteral("^\\h*((?:19|20)[0-9]{2})\\h+(0[1-9]|1[0-2])\\h+(0[1-9]|[12][0-9]|3[01])\\h*$"),
        QRegularExpression::MultilineOption);
    QString date;
    for (const QString& reading : readings)
        for (auto it = LINE.globalMatch(reading); it.hasNext();) {
            const QRegularExpressionMatch match = it.next();
            const QString found =
                QStringLiteral("%1年%2月%3日").arg(match.captured(1), match.captured(2), match.captured(3));
            if (!date.isEmpty() && found != date) return {};
            date = found;
        }
    return date;
}

// The digits the amount in words writes, each at its value.
const QString WORD_DIGITS = QStringLiteral("零壹贰叁肆伍陆柒捌玖");

// The power of ten a unit of the amount in words names (分 -2 to 万 4); none for another character.
std::optional<int> powerOfUnit(QChar unit) {
    static const QString UNITS = QStringLiteral("分角元圆拾佰仟万");
    static const std::array<int, 8> POWERS{-2, -1, 0, 0, 1, 2, 3, 4};
    const qsizetype at = UNITS.indexOf(unit);
    if (at < 0) return std::nullopt;
    return POWERS[size_t(at)];
}

// The amount in words reads in parts where it does not read whole ("乐任伍佰御始盘元束" for
// 贰仟伍佰肆拾叁元整): a digit right before a place (仟, 佰, 拾, 元 or 圆, 角, 分, or what OCR
// takes for them) is that place of the total, and a Song face's digits are misread far more
// often than these characters. A total read with that one place otherwise is it with that
// digit; not when two reads of a place disagree, nor on a line with 万 or 亿, whose places run
// on. A unit no lower than the one right before its digit is another misread ("任伍什" for
// 仟伍佰): it names no place.
std::optional<Money> totalWithPlacesInWords(const QStringList& readings, const Money& total) {
    static const QRegularExpression PLACE(QStringLiteral("([壹贰叁肆伍陆柒捌玖])\\s*([仟佰拾元圆角分])"));
    QHash<int, int> places;  // a power of ten: its digit
    for (const QString& reading : readings)
        for (const QString& read : reading.split(QLatin1Char('\n'))) {
            if (!read.contains(u'元') && !read.contains(u'圆') && !read.contains(u'整')) continue;
            if (read.contains(u'万') || read.contains(u'亿')) continue;
            const QString line = InvoiceInfoExtractor::words_as_meant(read);
            for (auto it = PLACE.globalMatch(line); it.hasNext();) {
                const QRegularExpressionMatch match = it.next();
                const int power = *powerOfUnit(match.capturedView(2).front());
                const QStringView before = QStringView(line).left(match.capturedStart()).trimmed();
                if (const std::optional<int> unit_before = before.isEmpty() ? std::nullopt : powerOfUnit(before.back());
                    unit_before && *unit_before <= power)
                    continue;
                const int value = int(WORD_DIGITS.indexOf(match.capturedView(1).front()));
                if (places.contains(power) && places.value(power) != value) return std::nullopt;
                places.insert(power, value);
            }
        }
    QString digits = total.toString();
    const qsizetype units = digits.indexOf(u'.');
    if (places.isEmpty() || units < 0) return std::nullopt;
    int changed = 0;
    for (auto it = places.cbegin(); it != places.cend(); ++it) {
        const qsizetype at = it.key() >= 0 ? units - 1 - it.key() : units - it.key();
        if (at < 0) return std::nullopt;  // the total lost that place: which digits it lost is unknown
        const QChar digit = QChar(u'0' + it.value());
        if (digits.at(at) == digit) continue;
        digits[at] = digit;
        ++changed;
    }
    if (changed != 1) return std::nullopt;
    return Money::parse(digits);
}

// A "¥" read as a 4 or a 9 before the total ("42543.00" beside 小写 for ¥2543.00), where the
// amount in words reads too damaged to name it ("惑什伍佰哇拾参元整"): their first place, right
// after 大写, is one fewer than the total's digits (仟 before a total of five), and the places
// they read name the total without its first digit, two at least and none otherwise. The total
// without that digit; none where a reading shows "¥" before the total as read, whose first
// digit is then a digit.
std::optional<Money> totalWithoutYenReadAsDigit(const QStringList& readings, const Money& total) {
    static const QRegularExpression FIRST_PLACE(QStringLiteral("大写\\s*[)）】]?\\s*\\S?\\s*([仟佰拾])"));
    static const QRegularExpression PLACE(QStringLiteral("([壹贰叁肆伍陆柒捌玖])\\s*([仟佰拾元圆])"));
    const QString digits = total.toString();
    const qsizetype units = digits.indexOf(u'.');
    if (units < 2 || !(digits.startsWith(u'4') || digits.startsWith(u'9')) || digits.at(1) == u'0') return std::nullopt;
    const QString without = digits.mid(1);
    const QRegularExpression after_yen(QStringLiteral("[¥￥]\\s*%1(?![0-9])").arg(QRegularExpression::escape(digits)));
    if (std::any_of(readings.cbegin(), readings.cend(),
                    [&after_yen](const QString& reading) { return after_yen.match(reading).hasMatch(); }))
        return std::nullopt;
    for (const QString& reading : readings)
        for (const QString& line : InvoiceInfoExtractor::words_as_meant(reading).split(QLatin1Char('\n'))) {
            const QRegularExpressionMatch first = FIRST_PLACE.match(line);
            if (!first.hasMatch() || *powerOfUnit(first.capturedView(1).front()) + 2 != units) continue;
            int agreed = 0;
            bool disagreed = false;
            for (auto it = PLACE.globalMatch(line, first.capturedStart(1) - 1); it.hasNext();) {
                const QRegularExpressionMatch place = it.next();
                const qsizetype at = units - 2 - *powerOfUnit(place.capturedView(2).front());
                if (at >= 0 && without.at(at) == QChar(u'0' + int(WORD_DIGITS.indexOf(place.capturedView(1).front()))))
                    ++agreed;
                else
                    disagreed = true;
            }
            if (agreed >= 2 && !disagreed) return Money::parse(without);
        }
    return std::nullopt;
}

// The place the amount in words begins at, right after 大写 (2 for 佰): their first digit is
// often misread, their first place far less. None where two readings begin them at different
// places.
std::optional<int> wordsFirstPlace(const QStringList& readings) {
    static const QRegularExpression FIRST_PLACE(QStringLiteral("大写\\s*[)）】]?\\s*\\S?\\s*([万仟佰拾])"));
    std::optional<int> first;
    for (const QString& reading : readings)
        for (const QString& line : InvoiceInfoExtractor::words_as_meant(reading).split(QLatin1Char('\n')))
            if (const QRegularExpressionMatch match = FIRST_PLACE.match(line); match.hasMatch()) {
                const int power = *powerOfUnit(match.capturedView(1).front());
                if (first && *first != power) return std::nullopt;
                first = power;
            }
    return first;
}

// How many digits a total has before its point.
qsizetype wholeDigits(const Money& total) { return total.toString().indexOf(u'.'); }

// A printed digit the Chinese model reads as another, where the Latin model reads it as printed:
// a Song face's 5 read as 3, a Kai face's 9 read as 0.
struct LookAlike {
    QChar as_read;
    QChar printed;
};
constexpr LookAlike FIVE_READ_AS_THREE{u'3', u'5'};
constexpr LookAlike NINE_READ_AS_ZERO{u'0', u'9'};

// The run of as many digits as `as_read` among `read`'s digits that is closest to it, and how
// many digits it is off, the printed digit of `not_counted` where `as_read` has its look-alike
// not counted; none more than `off_allowed` off.
std::optional<std::pair<QString, int>> closestRun(const QString& read, const QString& as_read, int off_allowed,
                                                  std::optional<LookAlike> not_counted = std::nullopt) {
    QString run;
    for (const QChar c : read)
        if (c >= u'0' && c <= u'9') run += c;
    std::optional<std::pair<QString, int>> closest;
    for (qsizetype at = 0; at + as_read.size() <= run.size(); ++at) {
        const QStringView window = QStringView(run).mid(at, as_read.size());
        int off = 0;
        for (qsizetype i = 0; i < as_read.size(); ++i)
            if (window[i] != as_read[i] &&
                !(not_counted && as_read[i] == not_counted->as_read && window[i] == not_counted->printed))
                ++off;
        if (off <= off_allowed && (!closest || off < closest->second)) closest = std::pair{window.toString(), off};
    }
    return closest;
}

// The number that two or more of the Latin model's reads of `as_read` show, each read
// counting as its run of as many digits closest to what was read, when it is a digit or two
// off it (one for a number of eight), none of them a 1 or a 3 as read, and no other number, nor
// `as_read`, is shown as often; "" otherwise.
QString numberLatinReadsAgreeOn(const QString& as_read, const QStringList& reads) {
    const qsizetype length = as_read.size();
    const int off_allowed = length >= 20 ? 2 : 1;
    QHash<QString, int> shown;
    for (const QString& read : reads)
        if (const auto closest = closestRun(read, as_read, off_allowed)) ++shown[closest->first];
    const std::optional<std::pair<QString, int>> most = countedMost(shown);
    if (!most || most->second < 2 || most->first == as_read) return {};
    // The Latin model misreads a 1 or a 3 itself ("81415926" for 31415926 in two reads): those
    // as read stand.
    for (qsizetype i = 0; i < length; ++i)
        if (most->first.at(i) != as_read.at(i) && (as_read.at(i) == u'1' || as_read.at(i) == u'3')) return {};
    return most->first;
}

// A look at a line misreads digits too ("12945078" where the page reads 12345678, a digit put
// in that moves the rest along): a number that no reading of the page shows gives way to the
// one number of its length that a reading shows beside its label, read right or a character
// or two off. One digit apart, the look stands: it reads the line alone, at the size the
// model reads best; so does a look that reads 5s where the page reads 3s (a Song face's 5
// reads as 3 in every reading of the page alike).
QString numberPageReadingsShowInstead(const QStringList& readings, const QString& chosen) {
    static const QRegularExpression RUN(QStringLiteral("(?<![0-9])([0-9]{20}|[0-9]{8})(?![0-9])"));
    if (!plausibleNumber(chosen)) return {};
    QSet<QString> shown, beside_label;
    for (const QString& reading : readings) {
        for (auto it = RUN.globalMatch(reading); it.hasNext();) shown.insert(it.next().captured(1));
        for (auto it = NUMBER_BESIDE_LABEL.globalMatch(reading); it.hasNext();)
            beside_label.insert(it.next().captured(1));
    }
    if (shown.contains(chosen)) return {};
    QString instead;
    for (const QString& number : beside_label) {
        if (number.size() != chosen.size()) continue;
        const auto off = [&](std::optional<LookAlike> not_counted) {
            return closestRun(chosen, number, int(number.size()), not_counted)->second;
        };
        if (!instead.isEmpty() || off(std::nullopt) < 2 || off(FIVE_READ_AS_THREE) == 0) return {};
        instead = number;
    }
    return instead;
}

// A fully digital invoice's number has 20 digits and nothing on it an 8-digit one: where the
// readings show one 20-digit run led by the date's year (or, with no date read, by a year such
// invoices are issued in), an 8-digit number no reading shows beside its label is a piece of
// another line (a taxpayer number's digits, the run's own end), and the run is the number.
// "" otherwise: two such runs, or the chosen number read beside its label. A number not read
// at all is not taken from such a run: where nothing else read the number, the run is misread.
QString fullyDigitalRunInstead(const QStringList& readings, const QString& chosen, const QString& issue_date) {
    if (chosen.size() != 8) return {};
    const QString year = yearDigits(issue_date);
    const int this_year = QDate::currentDate().year() % 100;
    const auto issued = [this_year](const QString& run) {
        const int led = run.left(2).toInt();
        return led >= FIRST_DIGITAL_YEAR && led <= this_year;
    };
    QSet<QString> runs;
    for (const QString& reading : readings) {
        for (auto it = NUMBER_BESIDE_LABEL.globalMatch(reading); it.hasNext();)
            if (it.next().captured(1) == chosen) return {};
        for (auto it = FULLY_DIGITAL_NUMBER.globalMatch(reading); it.hasNext();)
            if (const QString run = it.next().captured(0); year.isEmpty() ? issued(run) : run.startsWith(year))
                runs.insert(run);
    }
    return runs.size() == 1 ? *runs.cbegin() : QString();
}

// The Chinese model reads a Song face's 5 as 3 in every look ("44536677", "2343.00"), and a
// Kai face's 9 as 0 ("00466354"); the Latin model, seeing digits alone, reads them as printed,
// but misreads a digit itself now and then. Each of its reads of `as_read` (a number, or an
// amount whose point it does not read) is the run of as many digits in it closest to what was
// read, `alike`'s printed digit where its look-alike was read not counted off, and counts only
// a digit or two off (one for a number of eight). A look-alike that more such reads show as
// printed than as read is the printed digit, when one of them reads every other digit as read
// (a lone read a digit off also misreads a 3 as 5: "12545078" for 12345678). The mended text;
// "" when no digit is.
QString lookAlikesMended(const QString& as_read, const QStringList& reads, LookAlike alike) {
    QString digits = as_read;
    const qsizetype point = digits.indexOf(u'.');
    digits.remove(u'.');
    const qsizetype length = digits.size();
    const int off_allowed = length >= 20 ? 2 : 1;
    QList<int> printed(length, 0), as_read_again(length, 0), printed_whole(length, 0);
    for (const QString& read : reads) {
        const auto closest = closestRun(read, digits, off_allowed, alike);
        if (!closest) continue;
        for (qsizetype i = 0; i < length; ++i)
            if (digits[i] == alike.as_read && closest->first[i] == alike.printed) {
                ++printed[i];
                if (closest->second == 0) ++printed_whole[i];
            } else if (digits[i] == alike.as_read && closest->first[i] == alike.as_read) {
                ++as_read_again[i];
            }
    }
    bool mended = false;
    for (qsizetype i = 0; i < length; ++i)
        if (printed[i] > as_read_again[i] && printed_whole[i] > 0) {
            digits[i] = alike.printed;
            mended = true;
        }
    if (!mended) return {};
    if (point >= 0) digits.insert(point, u'.');
    return digits;
}

// The largest discount the readings show: an amount with a minus sign before it ("-51.37"),
// or a tilde, as OCR often reads a short minus ("~51.37").
std::optional<Money> largestDiscount(const QStringList& readings) {
    static const QRegularExpression DISCOUNT(QStringLiteral("(?<![0-9.])[-－—~～]([0-9]+\\.[0-9]{2})(?![0-9])"));
    std::optional<Money> largest;
    for (const QString& reading : readings)
        for (auto it = DISCOUNT.globalMatch(reading); it.hasNext();)
            if (const std::optional<Money> discount = Money::parse(it.next().capturedView(1));
                discount && (!largest || *largest < *discount))
                largest = discount;
    return largest;
}

}  // namespace

InvoiceInfo ImageParser::_recognize(const QString& image_path, InvoiceDetails* details) const {
    const std::optional<InvoiceQrFields> qr = InvoiceQrCode::read_file(image_path);
    // A number and date alone show an invoice only once the page's other images (inked,
    // halved) were read: one may show its words, and its reading is the better one.
    bool number_shows_invoice = false;
    // An older form's header shows an invoice only where the texts give its total too: a poor
    // reading of a page turned the wrong way can show a code, a number and a date, and the
    // right way round can still show the words.
    const auto header_shows_invoice = [this, &number_shows_invoice](const QStringList& texts) {
        if (!number_shows_invoice || std::none_of(texts.cbegin(), texts.cend(), &showsOlderFormHeader)) return false;
        return m_extractor.extract(texts, QString(), std::nullopt, true).total_amount.has_value();
    };
    // Where a reading shows the invoice by its words, only such readings give fields: a
    // reading without them is a poor one.
    const auto extract = [&](const QStringList& texts) {
        const auto by_words = [this, &image_path](const QString& text) {
            return m_extractor.is_invoice_document(text, image_path);
        };
        const bool by_number =
            number_shows_invoice && std::none_of(texts.cbegin(), texts.cend(), by_words) &&
            (std::any_of(texts.cbegin(), texts.cend(), &showsDigitalInvoiceNumber) || header_shows_invoice(texts));
        return m_extractor.extract(texts, image_path, qr,
                                   by_number || std::any_of(texts.cbegin(), texts.cend(), &showsMisreadInvoice));
    };
    QList<OcrRow> rows;
    QStringList readings{m_ocr.extract_text(image_path, &rows)};
    InvoiceInfo info = extract(readings);
    if (!InvoiceInfoExtractor::is_complete(info) || !m_extractor.is_invoice_document(readings.first(), image_path)) {
        // The layout analysis merges some lines away (a label beside a large title);
        // a layout-free reading finds them. A reading in which only the QR code made the
        // page an invoice is a poor one, whatever fields it gave.
        readings.append(m_ocr.extract_scattered_text(image_path, &rows));
        info = extract(readings);
    }
    // Whether texts show an invoice by their words alone, read right or a character off, or,
    // once the page's other images were read, by a fully digital number or an older form's
    // header (a file name or a QR code says nothing about whether the page was read well).
    const auto shows_invoice = [&](const QStringList& texts) {
        return std::any_of(texts.cbegin(), texts.cend(),
                           [&](const QString& text) {
                               return m_extractor.is_invoice_document(text, QString()) || showsMisreadInvoice(text) ||
                                      (number_shows_invoice && showsDigitalInvoiceNumber(text));
                           }) ||
               header_shows_invoice(texts);
    };
    // A reading of another image of the page whose text shows an invoice replaces the
    // readings so far; when incomplete, that image's layout-free reading is added.
    const auto instead_if_invoice = [&](const QString& text, const QList<OcrRow>& text_rows) {
        if (!shows_invoice({text})) return false;
        readings = {text};
        rows = text_rows;
        info = extract(readings);
        if (!InvoiceInfoExtractor::is_complete(info)) {
            readings.append(m_ocr.extract_scattered_text(image_path, &rows));
            info = extract(readings);
        }
        return true;
    };
    // A total not read beside "小写" is the largest amount on the page, which is the amount
    // before tax when OCR lost the printed total; a total of nothing is a misread one (a tax
    // of 0.00 read as the total). Either stays in doubt until text read beside 小写 settles it.
    const auto leaves_total_in_doubt = [&info](const QStringList& lines) {
        const bool beside_label = std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return InvoiceInfoExtractor::SMALL_TOTAL_PATTERN.match(line).hasMatch();
        });
        return !beside_label || !info.total_amount || *info.total_amount == Money();
    };
    // A blurred photo is read sharpened, which brings out soft print but also a seal's ring
    // or a screen's moiré: when its readings leave a field out or the total in doubt, the
    // page as it was is read too, and what it adds counts.
    if (info.is_invoice && (!InvoiceInfoExtractor::is_complete(info) || leaves_total_in_doubt(readings))) {
        QList<OcrRow> plain_rows;
        if (const QString plain = m_ocr.extract_unsharpened_text(image_path, &plain_rows); !plain.isEmpty()) {
            readings.append(plain);
            rows += plain_rows;
            info = extract(readings);
        }
    }
    // Whether some reading so far adds up to `amount` (an amount and its tax, or the words).
    const auto confirmed = [&readings](const Money& amount) {
        return std::any_of(readings.cbegin(), readings.cend(), [&amount](const QString& reading) {
            return InvoiceInfoExtractor::total_adds_up(reading, amount);
        });
    };
    // The seller's seal is often stamped over the total, and its ring and characters break
    // the digits: when the readings leave the total in doubt, or nothing on the page adds up
    // to it, the page is read again with its red ink lightened, and what it adds counts.
    if (info.is_invoice && (leaves_total_in_doubt(readings) || !confirmed(*info.total_amount))) {
        QList<OcrRow> red_rows;
        if (const QString red = m_ocr.extract_red_lightened_text(image_path, &red_rows); !red.isEmpty()) {
            readings.append(red);
            rows += red_rows;
            info = extract(readings);
        }
    }
    // A soft page enlarged to the size the model likes can read as nothing where the same
    // image at half its size reads: read so, it counts when its text shows an invoice.
    const auto reduced_shows_invoice = [&] {
        QList<OcrRow> reduced_rows;
        const QString reduced = m_ocr.extract_reduced_text(image_path, &reduced_rows);
        return instead_if_invoice(reduced, reduced_rows);
    };
    // Faint print (a form's light brown labels) blurred by the camera reads as nothing: the
    // prepared image is read again with its ink brought to full weight, and counts when its
    // text shows an invoice.
    if (!info.is_invoice) {
        QList<OcrRow> inked_rows;
        const QString inked = m_ocr.extract_inked_text(image_path, &inked_rows);
        instead_if_invoice(inked, inked_rows);
    }
    if (!info.is_invoice) reduced_shows_invoice();
    number_shows_invoice = true;
    if (!info.is_invoice && shows_invoice(readings)) info = extract(readings);
    if (!info.is_invoice) {
        // Preparing a photo can go wrong (a table taken for the page, light evened out
        // badly): rather than give up, the photo is read once more as taken, and from then
        // on only that reading counts.
        QList<OcrRow> taken_rows;
        if (const QString taken = m_ocr.extract_text_as_taken(image_path, &taken_rows); !taken.isEmpty()) {
            readings = {taken};
            rows = taken_rows;
            info = extract(readings);
        }
    }
    // A page whose text shows no invoice may lie on its side or upside down where the
    // orientation model was unsure: it is read turned the other ways round, and the first way
    // whose text shows an invoice is the page's. Fields read off such a page count only when
    // something else makes it an invoice: a page on its side reads as specks, and a speck can
    // look like an amount.
    const bool shows_fields = std::any_of(readings.cbegin(), readings.cend(), &InvoiceInfoExtractor::finds_any_field);
    const auto turned_shows_invoice = [&] {
        bool shown = false;
        for (int attempt = 0; attempt < MAX_TURNS && !shown; ++attempt) {
            QList<OcrRow> turned_rows;
            const QString turned = m_ocr.extract_turned_text(image_path, attempt, &turned_rows);
            shown = instead_if_invoice(turned, turned_rows) || reduced_shows_invoice();
        }
        if (!shown) m_ocr.undo_turns(image_path);
        return shown;
    };
    if (!shows_invoice(readings) && (!shows_fields || !info.is_invoice) && !turned_shows_invoice()) {
        // A dark band of table that the page's outline left along an edge can throw the
        // layout analysis of every reading so far: a clear page reads as specks. The page
        // is read once more that way round, halved and turned, with the band painted paper.
        QList<OcrRow> cleared_rows;
        const QString cleared = m_ocr.extract_text_without_edges(image_path, &cleared_rows);
        if (!cleared.isEmpty() && !instead_if_invoice(cleared, cleared_rows) && !reduced_shows_invoice())
            turned_shows_invoice();
    }
    bool total_doubtful = leaves_total_in_doubt(readings);
    const bool total_beside_label = !total_doubtful;
    // A field still missing, or a total only guessed, is looked at again where its label
    // stands, line by line: first each line whole, then, for what that did not give, in pieces.
    const QStringList page_readings = readings;
    // The date's line as the looks at it read it, where its marks read better than in the
    // readings of the page ("2020年12月1日" beside "2020   笠12月1日").
    QList<OcrRow> date_look_rows;
    const std::optional<Money> discount = largestDiscount(page_readings);
    for (const ImageOcr::Look look :
         {ImageOcr::Look::WHOLE_LINE, ImageOcr::Look::IN_PIECES, ImageOcr::Look::PAPER_CLEARED}) {
        // The harder looks are spent only on a total not read where it is printed.
        if (look != ImageOcr::Look::WHOLE_LINE && info.total_amount && readWherePrinted(readings, *info.total_amount))
            total_doubtful = false;
        if (!info.is_invoice || (!info.issue_date.isEmpty() && !total_doubtful)) break;
        QStringList again;
        if (info.issue_date.isEmpty())
            again += m_ocr.read_again_after_label(image_path, rows, DATE_LABEL, QStringLiteral("开票日期:"), look,
                                                  &date_look_rows);
        if (total_doubtful)
            again += m_ocr.read_again_after_label(image_path, rows, TOTAL_LABEL, QStringLiteral("价税合计"), look);
        if (again.isEmpty()) continue;
        // The total read beside 小写 in a look at its line alone and where it is printed in a
        // reading of the page: two reads agree, which outweighs a sum whose amount or tax may
        // be misread itself.
        std::optional<Money> agreed;
        if (const QRegularExpressionMatch looked_total =
                InvoiceInfoExtractor::SMALL_TOTAL_PATTERN.match(again.join(QLatin1Char('\n')));
            looked_total.hasMatch())
            if (const std::optional<Money> total = Money::parse(looked_total.capturedView(1));
                total && *total != Money() && readWherePrinted(page_readings, *total))
                agreed = total;
        // Both reads lose the same digit where a Song face's "¥" swallows it: words read
        // that put a first digit before the total keep it.
        if (agreed)
            if (const std::optional<Money> whole =
                    InvoiceInfoExtractor::total_with_first_digit_back(again + page_readings, *agreed))
                agreed = whole;
        // So does a total read before the look that an amount read on the page makes at a tax
        // rate, both printed (a sum alone may add up a 合计 row with a "¥" read as a digit).
        if (agreed && info.total_amount && InvoiceInfoExtractor::first_digit_more(*info.total_amount, *agreed) &&
            InvoiceInfoExtractor::totals_at_tax_rate(page_readings).contains(*info.total_amount))
            agreed = info.total_amount;
        // Before each reading, so a total read beside its label comes before every other
        // amount, and with it, so the page still reads as an invoice in whichever reading
        // made it one.
        const QString looked = again.join(QLatin1Char('\n')) + QLatin1Char('\n');
        for (QString& reading : readings) reading.prepend(looked);
        const InvoiceInfo looked_again = extract(readings);
        // A printed total is never below the amount before tax it was guessed as. On a page
        // with a discount line a guess above the discount can be an item's price before it,
        // and the total below it, but not below the price less the discount. A guess that is
        // the look's total with a digit more inside it is that total with a mark read as a
        // digit ("23543.00" for 2543.00), no amount before tax.
        // Two texts of the looks that show one total outweigh a guess above it (an item's price
        // before a discount no reading shows), unless the guess ends in that total (a Song
        // face's "¥" swallows the same first digits in every look) or is more than twice it (a
        // digit lost inside: "365.30" read "35.23").
        const bool smaller = info.total_amount && looked_again.total_amount &&
                             *looked_again.total_amount < *info.total_amount &&
                             !(discount && *discount < *info.total_amount &&
                               *info.total_amount <= *looked_again.total_amount + *discount) &&
                             !InvoiceInfoExtractor::digit_more_inside(*info.total_amount, *looked_again.total_amount) &&
                             !(textsShowing(again, *looked_again.total_amount) >= 2 &&
                               *info.total_amount <= *looked_again.total_amount + *looked_again.total_amount &&
                               !info.total_amount->toString().endsWith(looked_again.total_amount->toString()));
        const std::optional<Money> guessed = info.total_amount;
        info = looked_again;
        if (smaller) info.total_amount = guessed;
        if (agreed) info.total_amount = agreed;
        total_doubtful = total_doubtful && leaves_total_in_doubt(again);
    }
    // After the looks, whose fields replace those read before them.
    if (info.is_invoice && info.issue_date.isEmpty()) info.issue_date = dateOnALineOfItsOwn(readings);
    // A Song face's "¥" swallows the digit beside it ("¥2260.00" read "¥260.00"). A total read
    // beside 小写 that nothing on the page adds up to is looked at again where it stands, and
    // so is one mended from a sum, whose amounts beside a misread ¥ may have lost their digits
    // too (合计 "到300.00 虽43.00" for ¥2300.00 ¥243.00), and so is one only guessed that the
    // looks at its line read lower beside 小写 ("¥5.00" for ¥75.00). What the look reads as the
    // total as read with its digit back stands instead; the Latin model reads "¥" and the
    // digit after it apart where the Chinese one never does.
    // A total mended to fewer digits than read had a mark read as a digit taken away, and one
    // mended to the total as read with a first digit more has the digit back: a digit lost is
    // not looked for then.
    const std::optional<Money> as_read = totalBesideSmall(readings);
    const bool mended = as_read && info.total_amount && *as_read != *info.total_amount &&
                        as_read->toString().size() <= info.total_amount->toString().size() &&
                        !InvoiceInfoExtractor::first_digit_more(*info.total_amount, *as_read);
    if (info.is_invoice && (total_beside_label || mended) && info.total_amount &&
        (mended || std::none_of(readings.cbegin(), readings.cend(), [&info](const QString& reading) {
             return InvoiceInfoExtractor::total_adds_up(reading, *info.total_amount);
         })))
        for (const ImageOcr::Look look :
             {ImageOcr::Look::WHOLE_LINE, ImageOcr::Look::IN_PIECES, ImageOcr::Look::LATIN}) {
            QStringList again =
                m_ocr.read_again_after_label(image_path, rows, TOTAL_LABEL, QStringLiteral("价税合计"), look);
            if (look == ImageOcr::Look::LATIN) again = amountsAfterYen(again);
            const QString text = again.join(QLatin1Char('\n'));
            const Money& total = mended ? *as_read : *info.total_amount;
            // Words read there that name the total as read say no digit was lost: no other
            // look is needed.
            if (InvoiceInfoExtractor::amount_in_words(text) == total) break;
            if (const std::optional<Money> whole = InvoiceInfoExtractor::total_read_again(text, total)) {
                // The digit more can be the "¥" itself, read as a 9 or a 4 ("¥975.00" for
                // ¥75.00): the Latin model, which reads "¥" apart, reading the total as read
                // after it and never the whole says no digit was lost.
                if (look != ImageOcr::Look::LATIN && yenShapedFirstDigit(*whole, total)) {
                    const QList<Money> latin = InvoiceInfoExtractor::amounts_in(
                        amountsAfterYen(m_ocr.read_again_after_label(image_path, rows, TOTAL_LABEL,
                                                                     QStringLiteral("价税合计"), ImageOcr::Look::LATIN))
                            .join(QLatin1Char('\n')));
                    if (latin.contains(total) && !latin.contains(*whole)) break;
                }
                info.total_amount = whole;
                break;
            }
        }
    // An amount before tax and the total it makes at a rate invoices charge, each read
    // somewhere on the page, confirm each other: where they make one total alone, it outweighs
    // one nothing confirms (a digit misread or added beside ¥, the price before a discount
    // guessed, a total lost), and one only a sum makes when it is read where the total is
    // printed ("¥1000.00" beside 小写, a 合计 row "9943.40 56.60" with its ¥ read as a 9).
    const QList<Money> at_rate =
        info.is_invoice && !qr ? InvoiceInfoExtractor::totals_at_tax_rate(readings) : QList<Money>{};
    if (at_rate.size() == 1 && at_rate.first() != info.total_amount) {
        const Money& total = at_rate.first();
        const bool only_a_sum_makes_it =
            info.total_amount && readWherePrinted(readings, total) && !readWherePrinted(readings, *info.total_amount);
        if (!info.total_amount || !confirmed(*info.total_amount) || only_a_sum_makes_it) info.total_amount = total;
    }
    // An item's price before its discount guessed as the total, the amount after the discount
    // line misread or lost: the price less the discount is the amount before tax, and the one
    // total it makes at a rate, read on the page or made by its tax read there, stands.
    // Failing that, a total one digit off the one total that some price read less the
    // discount makes so is that total misread ("73.00" beside 小写 for 75.00).
    if (info.is_invoice && !qr && discount && info.total_amount && !confirmed(*info.total_amount) &&
        !at_rate.contains(*info.total_amount)) {
        if (std::optional<Money> total =
                InvoiceInfoExtractor::total_after_discount(readings, *info.total_amount, *discount))
            info.total_amount = std::move(total);
        else if (std::optional<Money> off =
                     InvoiceInfoExtractor::total_after_discount_a_digit_off(readings, *info.total_amount, *discount))
            info.total_amount = std::move(off);
    }
    // A total read as its own tax ("42.03" for 365.30), or without its first digit beside "¥"
    // ("5.00" for 75.00), where the amount before tax is lost: the amount printed that holds
    // that tax, or one it is without its first digit, is the total.
    if (info.is_invoice && !qr && info.total_amount && !confirmed(*info.total_amount) &&
        !at_rate.contains(*info.total_amount))
        if (std::optional<Money> total = InvoiceInfoExtractor::total_holding_tax(readings, *info.total_amount))
            info.total_amount = std::move(total);
    // Failing that, an amount and its tax at such a rate, each read anywhere, make a total
    // printed nowhere (its digits misread where it is): it mends a total nothing confirms that
    // is it with one digit misread, lost or added (a Song face's 5 read as 3: "73.00" beside
    // 70.75 and 4.25), or that is that amount before tax itself (guessed as the largest), and
    // stands for a total lost.
    if (info.is_invoice && !qr &&
        (!info.total_amount || (!at_rate.contains(*info.total_amount) && !confirmed(*info.total_amount))))
        if (std::optional<Money> total =
                InvoiceInfoExtractor::total_of_amount_and_tax_at_rate(readings, info.total_amount))
            info.total_amount = std::move(total);
    // A total nothing confirms may have a digit misread that the amount in words, read in
    // parts, shows as printed.
    if (info.is_invoice && info.total_amount && !confirmed(*info.total_amount))
        if (std::optional<Money> total = totalWithPlacesInWords(readings, *info.total_amount))
            info.total_amount = std::move(total);
    // Or a "¥" read as its first digit, which the place the words begin at shows.
    if (info.is_invoice && !qr && info.total_amount && !confirmed(*info.total_amount) &&
        !at_rate.contains(*info.total_amount))
        if (std::optional<Money> total = totalWithoutYenReadAsDigit(readings, *info.total_amount))
            info.total_amount = std::move(total);
    // Or a 5 read as 3, which the Latin model reads where the total stands.
    if (info.is_invoice && !qr && info.total_amount && !confirmed(*info.total_amount))
        if (const QString read = info.total_amount->toString(); read.contains(u'3'))
            if (const QString with_fives =
                    lookAlikesMended(read, m_ocr.read_digits_latin(image_path, rows, read), FIVE_READ_AS_THREE);
                !with_fives.isEmpty())
                if (std::optional<Money> total = Money::parse(with_fives)) info.total_amount = std::move(total);
    // Failing that, such a 5 that an amount read on the page makes at a tax rate shows, where
    // no amount makes the total as read.
    if (info.is_invoice && !qr && info.total_amount && !confirmed(*info.total_amount) &&
        !at_rate.contains(*info.total_amount))
        if (std::optional<Money> total =
                InvoiceInfoExtractor::total_at_rate_with_five_read_as_three(readings, *info.total_amount))
            info.total_amount = std::move(total);
    // The items, each read with its tax at its rate, add up to the total a reading shows where
    // it is printed, or shows there with its first digits lost beside a Song face's "¥"
    // ("¥007.29" for 5007.29): where nothing confirms the total, that one stands, and so it
    // does where only a sum confirms a total that no reading shows where it is printed while one
    // shows another there (the 合计 row's first digits lost beside "¥" too: "¥023.08 ¥3.87" make
    // 26.95 beside "¥076.95"). Where the page shows tax rates and its items do not add up so,
    // an item was misread: the page is read once more inked, for its items alone.
    const auto another_printed = [&readings](const Money& total) {
        return !readWherePrinted(readings, total) &&
               std::any_of(readings.cbegin(), readings.cend(), [](const QString& reading) {
                   return InvoiceInfoExtractor::SMALL_TOTAL_PATTERN.match(reading).hasMatch();
               });
    };
    if (info.is_invoice && !qr &&
        (!info.total_amount || !confirmed(*info.total_amount) || another_printed(*info.total_amount))) {
        static const QRegularExpression TAX_RATE(QStringLiteral("(?<![0-9])[0-9]{1,2}[%％]"));
        std::optional<Money> total = InvoiceInfoExtractor::total_items_make(readings);
        if (!total && std::any_of(readings.cbegin(), readings.cend(),
                                  [](const QString& reading) { return TAX_RATE.match(reading).hasMatch(); }))
            total = InvoiceInfoExtractor::total_items_make(readings +
                                                           QStringList{m_ocr.extract_inked_text_aside(image_path)});
        if (total) info.total_amount = std::move(total);
    }
    // A number of the right length can still be misread: a fully digital invoice's is led by
    // its year, and OCR that adds a digit leaves a run of 21 whose first 20 are taken. Such a
    // number is looked for again like one of the wrong length, and gives way only to one that
    // fits.
    const auto fits = [&](const QString& number) {
        return plausibleNumber(number) && (number.size() != 20 || (!yearSaysOther(number, info.issue_date) &&
                                                                   !cutFromLongerRun(readings, number)));
    };
    const auto take = [&](QString number) {
        if (number.isEmpty() || (plausibleNumber(info.invoice_number) && !fits(number))) return;
        info.invoice_number = std::move(number);
    };
    if (info.is_invoice && !qr && !fits(info.invoice_number)) take(_read_number_again(image_path, rows));
    // A second look reads better, but when it reads no number of the right length either,
    // the one the readings show beside the label stands.
    if (info.is_invoice && !qr && !fits(info.invoice_number)) take(numberBesideMisreadLabel(readings));
    if (info.is_invoice && !qr && !fits(info.invoice_number)) take(numberAboveDate(readings));
    if (info.is_invoice && !qr && !fits(info.invoice_number)) take(yearLedNumber(readings, info.issue_date));
    // A number found only away from its label (on a line after it, by a look above the date)
    // gives way to one that two readings of the page show beside the label (not the looks
    // put before each reading, which would count once per reading): reads that agree
    // outweigh one.
    if (info.is_invoice && !qr)
        if (QString shown = numberShownBesideLabel(page_readings, info.invoice_number); !shown.isEmpty())
            info.invoice_number = std::move(shown);
    if (info.is_invoice && !qr)
        if (QString shown = numberPageReadingsShowInstead(page_readings, info.invoice_number);
            !shown.isEmpty() && fits(shown))
            info.invoice_number = std::move(shown);
    // A soft photo's header (the number and date, small print at the top right) can read as
    // nothing in every reading of the page, and still read on its own.
    QList<OcrRow> header_rows;
    if (info.is_invoice && !qr && (!fits(info.invoice_number) || info.issue_date.isEmpty()))
        if (const QString header = m_ocr.read_header(image_path, &header_rows); !header.isEmpty()) {
            if (!fits(info.invoice_number)) take(numberInHeader(header));
            if (!fits(info.invoice_number)) take(numberAboveDate({header}));
            // Only the header read on its own keeps its digits where its 日 is lost: the
            // page's readings that lose it misread them too.
            if (info.issue_date.isEmpty()) info.issue_date = dateWithMarksDamaged(header, DayMark::MAY_BE_LOST);
        }
    // Failing even that, the line above the date's, known by the date's year alone.
    if (info.is_invoice && !qr && !fits(info.invoice_number)) take(numberAboveDate(readings, info.issue_date));
    if (info.is_invoice && !qr)
        if (QString run = fullyDigitalRunInstead(readings, info.invoice_number, info.issue_date);
            !run.isEmpty() && fits(run))
            info.invoice_number = std::move(run);
    // A number of the right length with a 3 in it may hold a Song face's 5 read as 3 (and a
    // fully digital invoice's then leads with another year: "23442…" for 25442…), and one led
    // by 0 a Kai face's 9 read as 0: the Latin model reads it again where it stands, and a
    // number so mended stands when it fits. Where none is, two of those reads that agree on a
    // number a digit or two off it (one for a number of 8) outweigh it, when that number fits:
    // "24312000000096765432" read in two looks as 24312000000098765432; failing that, a 0 they
    // read as 9 is one.
    if (info.is_invoice && !qr && plausibleNumber(info.invoice_number) &&
        (info.invoice_number.contains(u'3') || info.invoice_number.startsWith(u'0'))) {
        const QStringList latin = m_ocr.read_digits_latin(image_path, rows + header_rows, info.invoice_number);
        if (QString with_fives = lookAlikesMended(info.invoice_number, latin, FIVE_READ_AS_THREE);
            !with_fives.isEmpty() &&
            (fits(with_fives) || (!cutFromLongerRun(readings, with_fives) &&
                                  betterYearRead(with_fives, info.issue_date) == BetterYear::NUMBER)))
            info.invoice_number = std::move(with_fives);
        else if (QString agreed = numberLatinReadsAgreeOn(info.invoice_number, latin);
                 !agreed.isEmpty() && fits(agreed))
            info.invoice_number = std::move(agreed);
        else if (QString with_nines = lookAlikesMended(info.invoice_number, latin, NINE_READ_AS_ZERO);
                 !with_nines.isEmpty() && fits(with_nines))
            info.invoice_number = std::move(with_nines);
    }
    // A date so read holds a year read once, beside parts read again: where a fully digital
    // invoice's number says another year ("2004年0月14日" beside "24312…"), the read that gave
    // it misread its digits, and no date stands.
    if (info.is_invoice && info.issue_date.isEmpty())
        if (QString date = _read_date_parts_again(image_path, header_rows + rows + date_look_rows);
            !numberSaysOtherYear(page_readings + QStringList{info.invoice_number}, date))
            info.issue_date = std::move(date);
    // Failing all that, the readings of the page, whose print can read as damaged as the
    // header's.
    if (info.is_invoice && !qr && info.issue_date.isEmpty())
        for (const QString& reading : readings)
            if (info.issue_date = dateWithMarksDamaged(reading); !info.issue_date.isEmpty()) break;
    // A date whose 年, 月 and 日 every reading lost is printed with them all the same: as read
    // without them it is written with them, not in the dashed form of a date printed so.
    if (info.is_invoice && !info.issue_date.isEmpty())
        if (QString date = withMarksPutBack(info.issue_date, readings); !date.isEmpty())
            info.issue_date = std::move(date);
    // A QR code's date is the date, whatever the lines read.
    if (info.is_invoice && !qr)
        if (QString date = dateMostLinesShow(info.issue_date, readings); !date.isEmpty())
            info.issue_date = std::move(date);
    if (info.is_invoice && !qr)
        if (QString date = oneReadAsThreeAndFour(info.issue_date, readings); !date.isEmpty())
            info.issue_date = std::move(date);
    // A fully digital invoice's number and date each read its year: the one read better mends
    // the other, the date's year taken from the number or the number from a reading led by the
    // date's year.
    if (info.is_invoice && !qr) switch (betterYearRead(info.invoice_number, info.issue_date)) {
        case BetterYear::NUMBER: info.issue_date.replace(2, 2, info.invoice_number.left(2)); break;
        case BetterYear::DATE:
            if (QString number = yearLedNumber(readings, info.issue_date);
                !number.isEmpty() && !cutFromLongerRun(readings, number))
                info.invoice_number = std::move(number);
            break;
        case BetterYear::NEITHER: break;
        }
    if (info.is_invoice && !qr)
        if (QString date = eInvoiceYearFromTheTwenties(info.issue_date, readings); !date.isEmpty())
            info.issue_date = std::move(date);
    // A date's year with a 3 in it may hold a Song face's 5 read as 3 ("2023年03月14日" for
    // 2025): the Latin model reads it again where it stands, and the year so mended stands
    // where no fully digital number says another, and it has come.
    if (const QString year = info.issue_date.left(4); info.is_invoice && !qr && year.contains(u'3'))
        if (const QString with_fives =
                lookAlikesMended(year, m_ocr.read_digits_latin(image_path, rows + header_rows + date_look_rows, year),
                                 FIVE_READ_AS_THREE);
            !with_fives.isEmpty() && with_fives.toInt() <= QDate::currentDate().year())
            if (QString date = with_fives + info.issue_date.mid(4);
                !numberSaysOtherYear(page_readings + QStringList{info.invoice_number}, date))
                info.issue_date = std::move(date);
    // The words' first place bounds the total's digits. A total with more than it allows, that
    // nothing confirms, has a mark read as a digit (a look's "32543.00" where the page read
    // "¥2543.00" beside 小写): the total as read beside 小写 stands where the total ends in it and
    // it has as many digits as the words allow. A total as read beside 小写 or only guessed that
    // the words show short of its first digits is misread, even where a 合计 row adds up to it
    // (its amounts lose their first digits beside their own "¥"). Otherwise the user is asked:
    // which digits are wrong is unknown.
    if (info.is_invoice && !qr && info.total_amount && !at_rate.contains(*info.total_amount))
        if (const std::optional<int> first_place = wordsFirstPlace(readings)) {
            const qsizetype digits = wholeDigits(*info.total_amount);
            if (digits > *first_place + 1 && !confirmed(*info.total_amount)) {
                if (as_read && wholeDigits(*as_read) == *first_place + 1 &&
                    info.total_amount->toString().endsWith(as_read->toString()))
                    info.total_amount = as_read;
                else
                    info.total_amount.reset();
            } else if (digits <= *first_place && (!as_read || *as_read == *info.total_amount)) {
                info.total_amount.reset();
            }
        }
    // Several of the rules above take a date's parts as a damaged line shows them: one that
    // cannot be an invoice's ("2046年06月14日") was misread, and no date stands.
    if (!qr && !info.issue_date.isEmpty() && !InvoiceInfoExtractor::plausible_date(info.issue_date))
        info.issue_date.clear();
    // A page that reads neither its number nor its date was read too badly for a total only
    // guessed to stand: its largest amount, read nowhere the total is printed and made by
    // nothing on the page, is then nearly always a misread run of digits, and a total left out
    // is asked of the user where a wrong one would go into the sum unseen.
    if (info.is_invoice && info.invoice_number.isEmpty() && info.issue_date.isEmpty() && info.total_amount &&
        !total_beside_label && !confirmed(*info.total_amount) && !readWherePrinted(readings, *info.total_amount) &&
        !at_rate.contains(*info.total_amount))
        info.total_amount.reset();
    if (details && info.is_invoice) *details = InvoiceDetailsExtractor::extract(readings, info.total_amount, qr);
    return info;
}

QString ImageParser::_read_number_again(const QString& image_path, const QList<OcrRow>& rows) const {
    // Where a number label stands, then right above the date, where the number stands on
    // every invoice; the first reading of a plausible length wins.
    const QString label = QStringLiteral("发票号码:");
    const auto first_plausible = [](const QStringList& lines) {
        for (const QString& line : lines)
            if (QString number = InvoiceInfoExtractor::invoice_number_in(line); plausibleNumber(number)) return number;
        return QString();
    };
    for (const ImageOcr::Look look : {ImageOcr::Look::WHOLE_LINE, ImageOcr::Look::PAPER_CLEARED})
        if (QString number = first_plausible(m_ocr.read_again_after_label(image_path, rows, NUMBER_LABEL, label, look));
            !number.isEmpty())
            return number;
    return first_plausible(m_ocr.read_line_above_label(image_path, rows, DATE_LABEL_ONLY, label));
}

namespace {

// Rows whose cut date parts are read again: the header's date line and the page's.
constexpr int MAX_DATE_PART_LOOKS = 3;
// A part alone reads best larger than a whole line (measured on soft Song-face photos: "月 11"
// read "月 ji" at the size of the line look, whole at 1.25 to 2.5 times it); it counts when
// two sizes read it alike. Which sizes read a part differs from photo to photo: each pair
// after the first is tried only when those before it gave no date.
const QList<QList<double>> DATE_PART_ENLARGEMENTS{{1.5, 2.0}, {1.25, 1.75}, {1.0, 2.5}};

// A row whose date parts may be looked at: a cut date (see CUT_DATE) whose marks may be
// damaged further, as the look finds the parts by the marks it reads itself. 年 may be misread
// or lost ("2020    华12月1日"), up to two stray marks may stand before the month and one before
// 日, 日 may read as a like character ("12月1 昌"), and the day may be lost ("2020年12月日").
// A Song face's 2 after 20 may read as a letter c ("20c0年12月1日").
const QRegularExpression DATE_ROW_TO_LOOK_AT(QStringLiteral(
    "(?<![0-9])((?:19|20)[0-9oO]{2}|2[oO][0-9]{2}|20c[0-9])\\s*[^0-9A-Za-z\\s]{0,2}\\s*([0-9A-Za-z]{1,3})"
    "\\s*[^0-9A-Za-z\\s]?月\\s*[^0-9A-Za-z\\s]?\\s*([0-9A-Za-z]{0,3})\\s*[^0-9A-Za-z\\s]?[日昌吕旦曰]"));

// Whether the digits of `shorter` stand in `longer` in the same order.
bool heldIn(QStringView shorter, QStringView longer) {
    qsizetype at = 0;
    for (const QChar digit : longer)
        if (at < shorter.size() && digit == shorter[at]) ++at;
    return at == shorter.size();
}

// A month or day read again between its marks: the one run of two digits every reading
// shows there, holding the digit read before, or held in the three read before (the look
// gives back a lost digit or leaves out a speck read as one; it does not read another part).
QString partReadAgain(const QStringList& readings, const QString& misread) {
    static const QRegularExpression DIGITS(QStringLiteral("[0-9]+"));
    QString agreed;
    for (const QString& reading : readings) {
        QStringList runs;
        for (auto it = DIGITS.globalMatch(reading); it.hasNext();) runs.append(it.next().captured(0));
        if (runs.size() != 1 || (!agreed.isEmpty() && runs.constFirst() != agreed)) return {};
        agreed = runs.constFirst();
    }
    if (agreed.size() != 2) return {};
    return heldIn(misread, agreed) || heldIn(agreed, misread) ? agreed : QString();
}

// Whether every read of a part is nothing or 1s, as a serif face's "11" reads.
bool onlyOnes(const QStringList& reads) {
    return std::all_of(reads.cbegin(), reads.cend(), [](const QString& read) {
        return std::all_of(read.cbegin(), read.cend(), [](QChar c) { return c == u'1'; });
    });
}

// A part of two digits whose glyphs' shapes (see ImagePreparer::glyph_shapes) are two 1s,
// whatever was read of them but other digits ("1", "ii"). A 1 beside another glyph is not
// enough: the other digit, read once and cut, is as often misread ("18" read "4").
QString partFromShapes(const QString& shapes, const QString& misread) {
    return shapes == QStringLiteral("11") && onlyOnes({misread}) ? shapes : QString();
}

// A date's month and day read part by part: each part's reads, and where known the shapes
// of its glyphs (see ImagePreparer::glyph_shapes).
struct DateParts {
    QStringList month, day;
    QString month_shapes, day_shapes;
};

// A date printed apart, its parts read one by one (see OcrEngine::recognize_spaced_parts):
// the first part one of whose reads is `year` with a month, a day and their marks after it;
// none when no such part reads as the year.
std::optional<qsizetype> yearPartAt(const QList<QStringList>& parts, const QString& year) {
    for (qsizetype at = 0; at + 4 < parts.size(); ++at)
        if (parts.at(at).contains(year)) return at;
    return std::nullopt;
}

// After the year's part `at`, the second and fourth parts (the marks between) are the
// month's and the day's, `shapes` giving each part's shapes when it holds as many parts.
DateParts partsPrintedApart(const QList<QStringList>& parts, qsizetype at, const QStringList& shapes) {
    const bool shaped = shapes.size() == parts.size();
    return DateParts{parts.at(at + 2), parts.at(at + 4), shaped ? shapes.at(at + 2) : QString(),
                     shaped ? shapes.at(at + 4) : QString()};
}

// Whether `shorter` is `longer` with two like characters side by side read as one, as the
// engine reads them far more often than one as two ("11" read "1").
bool repeatLost(const QString& shorter, const QString& longer) {
    if (longer.size() != shorter.size() + 1) return false;
    for (qsizetype at = 0; at + 1 < longer.size(); ++at)
        if (longer.at(at) == longer.at(at + 1) && QString(longer).remove(at, 1) == shorter) return true;
    return false;
}

// What the sizes that read anything read alike, a read with two like characters where
// another has them as one counting as that one; "" when they differ or none did.
QString readAlike(const QStringList& texts) {
    QString read;
    for (const QString& text : texts) {
        if (text.isEmpty() || text == read || repeatLost(text, read)) continue;
        if (!read.isEmpty() && !repeatLost(read, text)) return {};
        read = text;
    }
    return read;
}

// A date printed close ("2023年11月02日") whose parts, read as digits alone, run together:
// the month's and the day's reads of the one part that reads as the year, month and day.
std::optional<DateParts> partsRunTogether(const QList<QStringList>& parts, const QString& year) {
    for (const QStringList& reads : parts)
        if (const QString run = readAlike(reads); run.size() == 8 && run.startsWith(year))
            return DateParts{{run.mid(4, 2)}, {run.mid(6, 2)}, {}, {}};
    return std::nullopt;
}

}  // namespace

QString ImageParser::_read_date_parts_again(const QString& image_path, const QList<OcrRow>& rows) const {
    for (const QList<double>& enlargements : DATE_PART_ENLARGEMENTS)
        if (QString date = _read_date_parts_at(image_path, rows, enlargements); !date.isEmpty()) return date;
    return {};
}

QString ImageParser::_read_date_parts_at(const QString& image_path, const QList<OcrRow>& rows,
                                         const QList<double>& enlargements) const {
    // The digits a part was read with that a look must hold, its letter o a 0; of two past
    // the part's range, the first is the one misread (a month begins with 0 or 1).
    const auto digits_of = [](QString part, int last) {
        static const QRegularExpression NOT_DIGIT(QStringLiteral("[^0-9]"));
        part.replace(u'o', u'0').replace(u'O', u'0').remove(NOT_DIGIT);
        return part.size() == 2 && part.toInt() > last ? part.right(1) : part;
    };
    // A part read whole: two digits within its range. Two past it are misread too ("年32 月"
    // for 12, "月31 日" for 11).
    const auto whole = [](const QString& part, int last) {
        bool digits = false;
        const int value = part.toInt(&digits);
        return digits && part.size() == 2 && value >= 1 && value <= last;
    };
    int looks = 0;
    QList<QRect> looked_at;
    for (const OcrRow& row : rows) {
        if (row.size() < 2 || looks >= MAX_DATE_PART_LOOKS || looked_at.contains(row.at(0).toRect())) continue;
        const QRegularExpressionMatch match =
            DATE_ROW_TO_LOOK_AT.match(ImageOcr::clean_lines({row.at(1).toString()}).constFirst());
        if (!match.hasMatch()) continue;
        const QString month_read = digits_of(match.captured(2), 12), day_read = digits_of(match.captured(3), 31);
        QString month = match.captured(2), day = match.captured(3);
        if (whole(month, 12) && whole(day, 31)) continue;
        ++looks;
        const QRect box = row.at(0).toRect();
        looked_at.append(box);
        const QString year = match.captured(1).replace(u'o', u'0').replace(u'O', u'0').replace(u'c', u'2');
        // Read by the Chinese model, and where it gives no part within range, by the Latin one
        // as digits.
        const auto between = [&](QChar from, QChar to, const QString& misread, int last) {
            for (const OcrEngine::PartModel model : {OcrEngine::PartModel::CHINESE, OcrEngine::PartModel::LATIN_DIGITS})
                if (QString part = partReadAgain(
                        m_ocr.read_between_marks(image_path, box, from, to, enlargements, model), misread);
                    whole(part, last))
                    return part;
            // Where neither model reads it, a lost 1 shows by its shape.
            if (QString part =
                    partFromShapes(m_ocr.read_glyph_shapes_between_marks(image_path, box, from, to), misread);
                whole(part, last))
                return part;
            return QString();
        };
        if (!whole(month, 12)) month = between(u'年', u'月', month_read, 12);
        // A cut day behind a month not read is not looked at, and as yet unread.
        if (!whole(day, 31)) day = month.isEmpty() ? QString() : between(u'月', u'日', day_read, 31);
        // A part the look between its marks left unread is read where the date's parts stand
        // apart, or where they run together; the part known is read there too, so the parts
        // are those of this date.
        std::optional<DateParts> apart;
        if (month.isEmpty() || day.isEmpty()) {
            const QList<QStringList> spaced = m_ocr.read_spaced_parts(image_path, box, enlargements);
            // The glyphs' shapes are looked at only where a part reads as the year.
            if (const std::optional<qsizetype> at = yearPartAt(spaced, year))
                apart = partsPrintedApart(spaced, *at, m_ocr.read_spaced_part_shapes(image_path, box));
            if (!apart) apart = partsRunTogether(spaced, year);
        }
        if (apart) {
            const auto part = [](const QString& known, const QStringList& reads, const QString& misread,
                                 const QString& shapes) {
                // The part known is read there too, or, from two glyphs, as some of its digits
                // and none other ("1" for 12).
                if (!known.isEmpty())
                    return reads.contains(known) ||
                                   (shapes.size() == 2 && !readAlike(reads).isEmpty() &&
                                    std::all_of(reads.cbegin(), reads.cend(),
                                                [&known](const QString& read) { return heldIn(read, known); }))
                               ? known
                               : QString();
                const QString again = readAlike(reads);
                if (again.size() == 2 && (heldIn(misread, again) || heldIn(again, misread))) return again;
                // Two 1s read as one or as nothing at every size show by their shapes.
                return onlyOnes(reads) ? partFromShapes(shapes, misread) : QString();
            };
            const QString spaced_month = part(month, apart->month, month_read, apart->month_shapes);
            const QString spaced_day = part(day, apart->day, day_read, apart->day_shapes);
            if (!spaced_month.isEmpty() && !spaced_day.isEmpty()) {
                month = spaced_month;
                day = spaced_day;
            }
        }
        if (month.isEmpty() || day.isEmpty()) continue;
        const QString date = QStringLiteral("%1年%2月%3日").arg(year, month, day);
        if (dateWithMarksDamaged(date) == date) return date;  // month and day within range
    }
    return {};
}

PdfFileItem ImageParser::parse(const QString& image_path, bool extract_invoice_info) const {
    const ImageHeader header = ImageHeaderReader::read(image_path);
    PdfFileItem item;
    item.file_path = image_path;
    item.page_count = 1;
    item.page_sizes = {
        _page_size(header.size.width(), header.size.height(), _resolve_resolution(header.dpi_x, header.dpi_y))};
    item.source_type = SourceType::IMAGE;
    if (!extract_invoice_info) {
        item.status = ItemStatus::RECOGNIZING;
        return item;
    }
    const InvoiceInfo info = _recognize(image_path, &item.details);
    item.status = ItemStatus::READY;
    item.is_invoice_document = info.is_invoice;
    item.invoice_number = info.invoice_number;
    item.issue_date = info.issue_date;
    item.total_amount = info.total_amount;
    return item;
}

}  // namespace velumo
