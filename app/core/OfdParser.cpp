/*
 * Builds the invoice record of an OFD file from two sources: the text of its converted PDF and the
 * fields the package states itself. When the text is usable, the extractor reads it and the stated
 * fields fill or correct the result. When it is not, a complete set of stated fields is used
 * alone, and failing that the first page is recognised.
 */
#include "OfdParser.h"

#include "OfdConverter.h"
#include "OfdReader.h"
#include "utils/ServiceError.h"

#include <QRegularExpression>

namespace velumo {

namespace {

QString without_spaces(QString text) {
    static const QRegularExpression SPACES(QStringLiteral("\\s+"));
    return text.remove(SPACES);
}

// Needs a separator between the parts: "2020年10月10日" gives (2020, 10, 10), while "20201010" gives
// nothing. The lookahead refuses a day of three digits. Ranges are left to the caller.
std::optional<std::tuple<int, int, int>> date_parts(const QString& date) {
    static const QRegularExpression PARTS(QStringLiteral("([0-9]{4})[^0-9]+([0-9]{1,2})[^0-9]+([0-9]{1,2})(?![0-9])"));
    const QRegularExpressionMatch match = PARTS.match(date);
    if (!match.hasMatch()) return std::nullopt;
    return std::tuple{match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()};
}

// Expects text without whitespace. For (2022, 9, 1) it looks for "2022年09月01日", "2022年9月1日" and
// "2022-09-01".
bool shows_date(const QString& compact_text, const std::tuple<int, int, int>& date) {
    const auto [year, month, day] = date;
    for (const QString& spelling :
         {QStringLiteral("%1年%2月%3日")
              .arg(year)
              .arg(month, 2, 10, QLatin1Char('0'))
              .arg(day, 2, 10, QLatin1Char('0')),
          QStringLiteral("%1年%2月%3日").arg(year).arg(month).arg(day),
          QStringLiteral("%1-%2-%3").arg(year).arg(month, 2, 10, QLatin1Char('0')).arg(day, 2, 10, QLatin1Char('0'))})
        if (compact_text.contains(spelling)) return true;
    return false;
}

}  // namespace

// Accepts plain non-negative amounts and pads the decimals to two: "¥1,234.5" is parsed as
// "1234.50". A sign, a third decimal or any other text gives nullopt, so a doubtful value is
// ignored instead of rounded.
std::optional<Money> OfdParser::_parse_amount(const QString& text) {
    QString value = without_spaces(text);
    value.remove(u'¥').remove(u'￥').remove(u',');
    static const QRegularExpression NUMBER(QStringLiteral("^([0-9]{1,15})(?:\\.([0-9]{0,2}))?$"));
    const QRegularExpressionMatch match = NUMBER.match(value);
    if (!match.hasMatch()) return std::nullopt;
    return Money::parse(match.captured(1) + u'.' + match.captured(2).leftJustified(2, u'0'));
}

// Chosen field by field, so a tag file that lacks only the date still supplies the number and
// total, and the attachment fills the gap.
OfdStructuredFields OfdParser::_structured(const OfdDocument& document) {
    OfdStructuredFields fields = document.tag_fields;
    if (fields.invoice_number.isEmpty()) fields.invoice_number = document.attachment_fields.invoice_number;
    if (fields.issue_date.isEmpty()) fields.issue_date = document.attachment_fields.issue_date;
    if (fields.total_amount.isEmpty()) fields.total_amount = document.attachment_fields.total_amount;
    return fields;
}

// A stated value is taken only if it is well formed and either the page gave none or the page text
// shows it too. This keeps package data that contradicts the visible page from replacing what was
// read there.
InvoiceInfo OfdParser::_settle(const InvoiceInfo& visible, const OfdStructuredFields& structured,
                               const QString& page_text) {
    InvoiceInfo info = visible;
    if (!info.is_invoice) return info;
    // Removing whitespace lets a value match even when the text layer splits it with spaces or
    // line breaks.
    const QString compact = without_spaces(page_text);

    static const QRegularExpression NUMBER(QStringLiteral("^[0-9]{8,20}$"));
    const QString number = without_spaces(structured.invoice_number);
    if (NUMBER.match(number).hasMatch() && (info.invoice_number.isEmpty() || compact.contains(number)))
        info.invoice_number = number;

    if (const auto date = date_parts(structured.issue_date)) {
        const auto [year, month, day] = *date;
        // date_parts accepts digits such as "2022-13-40", so the ranges are tested before the date
        // is used.
        const bool valid = month >= 1 && month <= 12 && day >= 1 && day <= 31;
        // The page's own spelling of the same date is kept.
        if (valid && date_parts(info.issue_date) != date && (info.issue_date.isEmpty() || shows_date(compact, *date)))
            info.issue_date = QStringLiteral("%1年%2月%3日")
                                  .arg(year)
                                  .arg(month, 2, 10, QLatin1Char('0'))
                                  .arg(day, 2, 10, QLatin1Char('0'));
    }

    if (const std::optional<Money> total = _parse_amount(structured.total_amount))
        if (!info.total_amount || compact.contains(total->toString())) info.total_amount = total;
    return info;
}

PdfFileItem OfdParser::parse(const QString& ofd_path) const {
    const OfdDocument document = OfdReader::read_file(ofd_path);
    const QString pdf_path = OfdConverter::cached_pdf(ofd_path, &document);

    PdfFileItem item;
    item.file_path = ofd_path;
    // Sizes change from millimetres to points: a page 210 mm wide becomes 210 × 72 / 25.4, about
    // 595.28 points.
    for (const OfdPage& page : document.pages)
        item.page_sizes.emplace_back(page.width_mm * OfdConverter::POINTS_PER_MM,
                                     page.height_mm * OfdConverter::POINTS_PER_MM);
    item.page_count = int(item.page_sizes.size());

    const OfdStructuredFields structured = _structured(document);
    QString text = PdfParser::_extract_text(pdf_path);
    InvoiceInfo info;
    if (!PdfParser::text_layer_unusable(text)) {
        // Starts from empty fields, so _settle takes each well-formed stated value without needing
        // the empty page text to confirm it.
        info = _settle(m_extractor.extract(QStringList{text}, ofd_path, std::nullopt), structured, text);
    } else if (InvoiceInfo stated = _settle({true, {}, {}, std::nullopt}, structured, QString());
               !stated.invoice_number.isEmpty() && !stated.issue_date.isEmpty() && stated.total_amount) {
        // Text drawn without readable characters: the invoice's own data stands alone, but
        // only when it is all of an invoice's data (number, date and total, well formed).
        info = stated;
    } else {
        std::optional<InvoiceQrFields> qr;
        // If recognition returns nothing, the extractor still gets the original text along with
        // any QR fields found. Stated fields are not merged on this path.
        if (QString recognised = m_pdf_parser.read_first_page(pdf_path, qr); !recognised.isEmpty()) text = recognised;
        info = m_extractor.extract(QStringList{text}, ofd_path, qr);
    }
    item.is_invoice_document = info.is_invoice;
    item.invoice_number = info.invoice_number;
    item.issue_date = info.issue_date;
    item.total_amount = info.total_amount;
    item.status = ItemStatus::READY;
    item.source_type = SourceType::OFD;
    return item;
}

}  // namespace velumo
