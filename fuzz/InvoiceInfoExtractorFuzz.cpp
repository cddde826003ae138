// The invoice extractor on arbitrary text and file names: the first line of the
// input is the file name, the second a QR code payload, the rest the document's text.
// The text is also given as readings (split at form feeds) with the payload, and the items
// those readings show are added up.
#include "FuzzSupport.h"

#include "core/InvoiceInfoExtractor.h"
#include "core/InvoiceQrCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = velumo::fuzz::bytes(data, size);
    const qsizetype split = input.indexOf('\n');
    const QString name = QString::fromUtf8(split < 0 ? input : input.left(split));
    const QByteArray rest = split < 0 ? QByteArray() : input.mid(split + 1);
    const velumo::InvoiceInfoExtractor extractor;
    const velumo::InvoiceInfo info = extractor.extract(QString::fromUtf8(rest), name);
    if (info.total_amount) (void)info.total_amount->toString();

    const qsizetype payload_end = rest.indexOf('\n');
    const std::optional<velumo::InvoiceQrFields> qr =
        velumo::InvoiceQrCode::parse_payload(QString::fromUtf8(payload_end < 0 ? rest : rest.left(payload_end)));
    if (qr) (void)qr->issue_date();
    const QString text = payload_end < 0 ? QString() : QString::fromUtf8(rest.mid(payload_end + 1));
    const QStringList readings = text.split(QChar(u'\f'));
    const velumo::InvoiceInfo merged = extractor.extract(readings, name, qr);
    if (merged.total_amount) (void)merged.total_amount->toString();
    if (const std::optional<velumo::Money> items = velumo::InvoiceInfoExtractor::total_items_make(readings))
        (void)items->toString();
    return 0;
}
