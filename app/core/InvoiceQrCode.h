#pragma once

#include "models/Money.h"

#include <QImage>
#include <QString>

#include <optional>

namespace velumo {

// What the QR code printed on a VAT invoice (paper, old-style electronic and fully
// digital) says: comma-separated fields
//   0 version "01", 1 invoice type, 2 invoice code (empty on digital invoices),
//   3 invoice number, 4 amount before tax, 5 issue date YYYYMMDD, 6 check code, ...
struct InvoiceQrFields {
    QString invoice_code;
    QString invoice_number;
    std::optional<Money> amount_before_tax;
    int year = 0;
    int month = 0;
    int day = 0;
    // Field 1, the kind of invoice: "01" special, "04" ordinary, "10" electronic ordinary, ...
    QString type_code;

    // The printed title of the kind named by `type_code`; empty for a code not known here.
    QString invoice_type() const;
    // "2019年03月19日", the way invoices print their date.
    QString issue_date() const;
    bool operator==(const InvoiceQrFields& other) const = default;
};

class InvoiceQrCode {
public:
    // The fields of an invoice's QR payload; nothing when the text is laid out otherwise.
    static std::optional<InvoiceQrFields> parse_payload(const QString& payload);
    // The first invoice QR code found in the image. Photos show the code small and soft,
    // so a small image is also tried enlarged.
    static std::optional<InvoiceQrFields> read(const QImage& image);
    // As read(), from an image file (format from the content, EXIF orientation applied);
    // nothing when the file cannot be decoded.
    static std::optional<InvoiceQrFields> read_file(const QString& image_path);

    // Above this long side an image is not enlarged for a second try.
    static constexpr int MAX_ENLARGED_LONG_SIDE = 2400;
};

}  // namespace velumo
