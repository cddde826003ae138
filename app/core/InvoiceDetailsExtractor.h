#pragma once

#include "InvoiceQrCode.h"
#include "models/InvoiceDetails.h"
#include "models/Money.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velumo {

// Reads the invoice type, code, parties and the amounts before and after tax from the
// same texts the number, date and total come from. Labels must be present and amounts
// must add up (amount + tax = total): a field that cannot be read surely stays empty.
class InvoiceDetailsExtractor {
public:
    // `readings` in order of trust (a PDF's text layer, or OCR passes of an image); each
    // field comes from the first reading that yields it. `total` is the recognised total.
    static InvoiceDetails extract(const QStringList& readings, const std::optional<Money>& total,
                                  const std::optional<InvoiceQrFields>& qr);

private:
    // The title as printed, e.g. "电子发票（普通发票）" or "增值税电子普通发票".
    static QString _invoice_type(const QString& text);
    static QString _invoice_code(const QString& text);
    // Buyer and seller names and tax ids into `details` (only fields still empty).
    static void _read_parties(const QString& text, InvoiceDetails& details);
    // Amount before tax and tax from the 合计 row, checked against the total and the QR code.
    static void _read_amounts(const QString& text, const std::optional<Money>& total,
                              const std::optional<Money>& qr_net, InvoiceDetails& details);
};

}  // namespace velumo
