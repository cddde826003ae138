#include "ImageParser.h"

#include "ImageHeaderReader.h"
#include "InvoiceDetailsExtractor.h"
#include "InvoiceQrCode.h"

#include <QRegularExpression>

#include <algorithm>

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
// character of 开票日期 is kept, the second often misread (开条, 开时, 开虹).
const QRegularExpression DATE_LABEL(QStringLiteral("开.?日期|开票日"));
const QRegularExpression TOTAL_LABEL(QStringLiteral("税合计|[(（]?小写[)）]?"));
// Where a number stands: its label, or the "№" of a paper invoice as OCR reads it.
const QRegularExpression NUMBER_LABEL(QStringLiteral("发票号码|票号码|№|(?<![A-Za-z])(?:N[oOao0°º]|Mo)(?![A-Za-z])"));

// Whether a reading holds the total where it is printed (see InvoiceInfoExtractor::total_read_where_printed).
bool readWherePrinted(const QStringList& readings, const Money& total) {
    return std::any_of(readings.cbegin(), readings.cend(), [&total](const QString& reading) {
        return InvoiceInfoExtractor::total_read_where_printed(reading, total);
    });
}

// Invoice numbers have 8 digits (with a 10- or 12-digit code) or 20 (fully digital
// invoices); any other length is a digit OCR added or lost.
bool plausibleNumber(const QString& number) { return number.size() == 8 || number.size() == 20; }

}  // namespace

InvoiceInfo ImageParser::_recognize(const QString& image_path, InvoiceDetails* details) const {
    const std::optional<InvoiceQrFields> qr = InvoiceQrCode::read_file(image_path);
    QList<OcrRow> rows;
    QStringList readings{m_ocr.extract_text(image_path, &rows)};
    InvoiceInfo info = m_extractor.extract(readings, image_path, qr);
    if (!InvoiceInfoExtractor::is_complete(info) || !m_extractor.is_invoice_document(readings.first(), image_path)) {
        // The layout analysis merges some lines away (a label beside a large title);
        // a layout-free reading finds them. A reading in which only the QR code made the
        // page an invoice is a poor one, whatever fields it gave.
        readings.append(m_ocr.extract_scattered_text(image_path, &rows));
        info = m_extractor.extract(readings, image_path, qr);
    }
    if (!info.is_invoice) {
        // Preparing a photo can go wrong (a table taken for the page, light evened out
        // badly): rather than give up, the photo is read once more as taken, and from then
        // on only that reading counts.
        QList<OcrRow> taken_rows;
        if (const QString taken = m_ocr.extract_text_as_taken(image_path, &taken_rows); !taken.isEmpty()) {
            readings = {taken};
            rows = taken_rows;
            info = m_extractor.extract(readings, image_path, qr);
        }
    }
    // A total not read beside "小写" is the largest amount on the page, which is the amount
    // before tax when OCR lost the printed total; a total of nothing is a misread one (a tax
    // of 0.00 read as the total). Either stays in doubt until text read beside 小写 settles it.
    const auto leaves_total_in_doubt = [&info](const QStringList& lines) {
        const bool beside_label = std::any_of(lines.cbegin(), lines.cend(), [](const QString& line) {
            return InvoiceInfoExtractor::SMALL_TOTAL_PATTERN.match(line).hasMatch();
        });
        return !beside_label || (info.total_amount && *info.total_amount == Money());
    };
    bool total_doubtful = leaves_total_in_doubt(readings);
    // A field still missing, or a total only guessed, is looked at again where its label
    // stands, line by line: first each line whole, then, for what that did not give, in pieces.
    for (const ImageOcr::Look look : {ImageOcr::Look::WHOLE_LINE, ImageOcr::Look::IN_PIECES}) {
        // The harder look is spent only on a total not read where it is printed.
        if (look == ImageOcr::Look::IN_PIECES && info.total_amount && readWherePrinted(readings, *info.total_amount))
            total_doubtful = false;
        if (!info.is_invoice || (!info.issue_date.isEmpty() && !total_doubtful)) break;
        QStringList again;
        if (info.issue_date.isEmpty())
            again += m_ocr.read_again_after_label(image_path, rows, DATE_LABEL, QStringLiteral("开票日期:"), look);
        if (total_doubtful)
            again += m_ocr.read_again_after_label(image_path, rows, TOTAL_LABEL, QStringLiteral("价税合计"), look);
        if (again.isEmpty()) continue;
        // Before each reading, so a total read beside its label comes before every other
        // amount, and with it, so the page still reads as an invoice in whichever reading
        // made it one.
        const QString looked = again.join(QLatin1Char('\n')) + QLatin1Char('\n');
        for (QString& reading : readings) reading.prepend(looked);
        const InvoiceInfo looked_again = m_extractor.extract(readings, image_path, qr);
        // A printed total is never below the amount before tax it was guessed as.
        const bool smaller =
            info.total_amount && looked_again.total_amount && *looked_again.total_amount < *info.total_amount;
        const std::optional<Money> guessed = info.total_amount;
        info = looked_again;
        if (smaller) info.total_amount = guessed;
        total_doubtful = total_doubtful && leaves_total_in_doubt(again);
    }
    if (info.is_invoice && !qr && !plausibleNumber(info.invoice_number))
        if (QString number = _read_number_again(image_path, rows); !number.isEmpty())
            info.invoice_number = std::move(number);
    if (details && info.is_invoice) *details = InvoiceDetailsExtractor::extract(readings, info.total_amount, qr);
    return info;
}

QString ImageParser::_read_number_again(const QString& image_path, const QList<OcrRow>& rows) const {
    // Where a number label stands; the first reading of a plausible length wins.
    for (const QString& line :
         m_ocr.read_again_after_label(image_path, rows, NUMBER_LABEL, QStringLiteral("发票号码:")))
        if (QString number = InvoiceInfoExtractor::invoice_number_in(line); plausibleNumber(number)) return number;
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
