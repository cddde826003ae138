#pragma once

#include "InvoiceInfoExtractor.h"
#include "OfdDocument.h"
#include "PdfParser.h"
#include "models/PdfFileItem.h"

#include <QString>

namespace velumo {

// Reads an OFD invoice into a PdfFileItem: its pages through the converted PDF (kept in
// the cache, where merging, previews and printing find it again), its fields from the
// page text like a PDF's, checked against the invoice's own structured data, and by OCR
// only when the text is unusable and the structured data does not hold all three fields.
class OfdParser {
public:
    // Throws ServiceError ("OFD 文件…").
    PdfFileItem parse(const QString& ofd_path) const;

private:
    // The structured fields, tag file first, attachment second, field by field.
    static OfdStructuredFields _structured(const OfdDocument& document);
    // Settles the fields of a page text's reading against structured data. A structured
    // value is taken when the page text shows it (it then also picks among candidates,
    // like a real number beside a decoy) or when the text yields nothing for that field;
    // a value the page does not show loses to the text's own reading. Structured data
    // never makes a non-invoice an invoice.
    static InvoiceInfo _settle(const InvoiceInfo& visible, const OfdStructuredFields& structured,
                               const QString& page_text);
    // "¥ 4,449.00" -> 4449.00; "11.2" -> 11.20.
    static std::optional<Money> _parse_amount(const QString& text);

    PdfParser m_pdf_parser;
    InvoiceInfoExtractor m_extractor;
};

}  // namespace velumo
