#pragma once

#include "Money.h"

#include <QString>

#include <optional>

namespace velumo {

// What an invoice says beyond its number, date and total: the fields of the summary
// workbook. Empty texts and absent amounts mean "not read"; nothing here is guessed.
struct InvoiceDetails {
    QString invoice_type;  // the title as printed, e.g. "电子发票（普通发票）"
    QString invoice_code;  // 10 or 12 digits on older invoices; none on digital ones
    QString seller_name;
    QString seller_tax_id;
    QString buyer_name;
    QString buyer_tax_id;
    std::optional<Money> amount_before_tax;
    std::optional<Money> tax_amount;

    bool operator==(const InvoiceDetails& other) const = default;
};

}  // namespace velumo
