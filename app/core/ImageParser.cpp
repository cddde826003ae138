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
const QRegularExpression TOTAL_LABEL(QStringLiteral("价税合计|[(（]?小写[)）]?"));

}  // namespace

InvoiceInfo ImageParser::_recognize(const QString& image_path, InvoiceDetails* details) const {
    const std::optional<InvoiceQrFields> qr = InvoiceQrCode::read_file(image_path);
    QList<OcrRow> rows;
    QStringList readings{m_ocr.extract_text(image_path, &rows)};
    InvoiceInfo info = m_extractor.extract(readings, image_path, qr);
    if (!InvoiceInfoExtractor::is_complete(info)) {
        // The layout analysis merges some lines away (a label beside a large title);
        // a layout-free reading finds them.
        readings.append(m_ocr.extract_scattered_text(image_path, &rows));
        info = m_extractor.extract(readings, image_path, qr);
    }
    if (info.is_invoice && (info.issue_date.isEmpty() || !info.total_amount)) {
        // A field still missing is looked at again where its label stands, line by line.
        QStringList again;
        if (info.issue_date.isEmpty())
            again += m_ocr.read_again_after_label(image_path, rows, DATE_LABEL, QStringLiteral("开票日期:"));
        if (!info.total_amount)
            again += m_ocr.read_again_after_label(image_path, rows, TOTAL_LABEL, QStringLiteral("价税合计"));
        if (!again.isEmpty()) {
            // Beside the first reading, so the page still reads as an invoice.
            readings.append(readings.first() + QLatin1Char('\n') + again.join(QLatin1Char('\n')));
            info = m_extractor.extract(readings, image_path, qr);
        }
    }
    if (details && info.is_invoice) *details = InvoiceDetailsExtractor::extract(readings, info.total_amount, qr);
    return info;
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
