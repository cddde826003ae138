#pragma once

#include "InvoiceInfoExtractor.h"
#include "models/PdfFileItem.h"

#include <QString>

#include <vector>

namespace velumo {

// Reads a PDF completely: page sizes through the PDF object library, the text layer
// through MuPDF, and the invoice fields from that text.
class PdfParser {
public:
    // Throws ServiceError with the failing library's text.
    PdfFileItem parse(const QString& pdf_path) const;

    // Media box sizes in points, page by page (rotation and crop box ignored).
    static std::vector<PageSize> _read_page_sizes(const QString& pdf_path);
    // Plain text of every page, one line feed between pages.
    static QString _extract_text(const QString& pdf_path);

private:
    InvoiceInfoExtractor m_extractor;
};

}  // namespace velumo
