/*
 * Turns an image of an invoice into checked fields by way of its QR code. The image is flattened
 * to 8-bit grey, the detector lists the QR codes in it, and the text of each goes through the
 * payload parser until one passes. If none does, a small enough image gets a second pass at double
 * size. No state is kept between calls apart from constant patterns and titles.
 */
#include "InvoiceQrCode.h"

#include "ImageDecoder.h"

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <QDate>
#include <QHash>
#include <QRegularExpression>

namespace velumo {

QString InvoiceQrFields::issue_date() const {
    return QStringLiteral("%1年%2月%3日")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

QString InvoiceQrFields::invoice_type() const {
    // The codes of the national invoice verification service.
    static const QHash<QString, QString> TITLES = {
        {QStringLiteral("01"), QStringLiteral("增值税专用发票")},
        {QStringLiteral("04"), QStringLiteral("增值税普通发票")},
        {QStringLiteral("08"), QStringLiteral("增值税电子专用发票")},
        {QStringLiteral("10"), QStringLiteral("增值税电子普通发票")},
        {QStringLiteral("11"), QStringLiteral("增值税普通发票（卷式）")},
        {QStringLiteral("14"), QStringLiteral("增值税电子普通发票（通行费）")},
        {QStringLiteral("31"), QStringLiteral("电子发票（增值税专用发票）")},
        {QStringLiteral("32"), QStringLiteral("电子发票（普通发票）")},
    };
    return TITLES.value(type_code);
}

std::optional<InvoiceQrFields> InvoiceQrCode::parse_payload(const QString& payload) {
    static const QRegularExpression TYPE(QStringLiteral("^[0-9]{2}$"));
    // The empty alternative lets invoices without a code through; otherwise exactly 10 or 12
    // digits are needed.
    static const QRegularExpression CODE(QStringLiteral("^(?:[0-9]{10}|[0-9]{12})?$"));
    static const QRegularExpression NUMBER(QStringLiteral("^[0-9]{8,20}$"));
    static const QRegularExpression AMOUNT(QStringLiteral("^-?[0-9]+(?:\\.[0-9]{1,2})?$"));
    static const QRegularExpression DATE(QStringLiteral("^([0-9]{4})([0-9]{2})([0-9]{2})$"));
    // Empty parts are kept, so a blank invoice code still holds its place: in
    // "01,32,,12345678,100.00,20240105" the date stays at index 5.
    const QStringList fields = payload.trimmed().split(QLatin1Char(','));
    // The size test comes first because indexes up to 5 are read below.
    if (fields.size() < 6 || fields[0] != QLatin1String("01")) return std::nullopt;
    if (!TYPE.match(fields[1]).hasMatch() || !CODE.match(fields[2]).hasMatch() || !NUMBER.match(fields[3]).hasMatch())
        return std::nullopt;
    const QRegularExpressionMatch date = DATE.match(fields[5]);
    if (!date.hasMatch()) return std::nullopt;
    InvoiceQrFields qr;
    qr.invoice_code = fields[2];
    qr.type_code = fields[1];
    qr.invoice_number = fields[3];
    qr.year = date.captured(1).toInt();
    qr.month = date.captured(2).toInt();
    qr.day = date.captured(3).toInt();
    // The pattern checks only digits, so 20230230 gets this far and is rejected here.
    if (!QDate(qr.year, qr.month, qr.day).isValid()) return std::nullopt;
    // An odd amount such as "12.345" doesn't reject the payload; the field just stays unset.
    if (AMOUNT.match(fields[4]).hasMatch()) qr.amount_before_tax = Money::parse(fields[4]);
    return qr;
}

namespace {

std::optional<InvoiceQrFields> decode(const QImage& gray) {
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    hints.setTryHarder(true);
    hints.setTryRotate(true);
    // The view borrows the pixels of `gray`, which must outlive it. QImage pads rows to four
    // bytes, so a width of 101 has a stride of 104 and the stride must be passed.
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) continue;
        // Other QR codes on the page fail to parse and are passed over.
        if (auto fields = InvoiceQrCode::parse_payload(QString::fromStdString(result.text()))) return fields;
    }
    return std::nullopt;
}

}  // namespace

std::optional<InvoiceQrFields> InvoiceQrCode::read(const QImage& image) {
    if (image.isNull()) return std::nullopt;
    const QImage gray = ImageDecoder::on_white(image).convertToFormat(QImage::Format_Grayscale8);
    if (auto fields = decode(gray)) return fields;
    // Doubling quadruples the pixels, hence the cap: a long side of 2400 still grows to 4800, 2401
    // stops here.
    if (std::max(gray.width(), gray.height()) > MAX_ENLARGED_LONG_SIDE) return std::nullopt;
    // A phone photo's code has modules of two or three pixels, too few for the detector.
    return decode(gray.scaled(gray.size() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

std::optional<InvoiceQrFields> InvoiceQrCode::read_file(const QString& image_path) {
    return read(ImageDecoder::read(image_path));
}

}  // namespace velumo
