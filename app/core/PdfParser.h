#pragma once

#include "ImageOcr.h"
#include "InvoiceInfoExtractor.h"
#include "InvoiceQrCode.h"
#include "models/PdfFileItem.h"

#include <QImage>
#include <QString>

#include <vector>

namespace velumo {

// Reads a PDF completely: page sizes through the PDF object library, the text layer
// through MuPDF, and the invoice fields from that text.
class PdfParser {
public:
    // Throws ServiceError with the failing library's text.
    PdfFileItem parse(const QString& pdf_path) const;

    // One character as placed on the page: left and right edge, baseline, font size.
    struct PlacedChar {
        char32_t c;
        double left;
        double right;
        double baseline;
        double size;
    };

    // Text of every page in visual order, one line feed between pages.
    static QString _extract_text(const QString& pdf_path);
    // Characters grouped into lines by baseline, each line left to right, lines top to
    // bottom, one space where a visible gap separates two characters.
    static QString visual_lines(std::vector<PlacedChar> chars);

    // A text layer is unusable when it holds no positive keyword and no field is found
    // in it (file name aside): then the first page is read by OCR instead.
    static bool text_layer_unusable(const QString& text);
    // The first page drawn at OCR_DPI: its QR code into `qr` (nothing when there is
    // none), its OCR text returned ("" without an engine). Throws ServiceError.
    QString read_first_page(const QString& pdf_path, std::optional<InvoiceQrFields>& qr) const;

    static constexpr int OCR_DPI = 300;
    static constexpr int QR_DPI = 200;

private:
    // Media box sizes in points, page by page (rotation and crop box ignored).
    static std::vector<PageSize> _read_page_sizes(const QString& pdf_path);
    // The first page drawn in grey at `dpi`. Throws ServiceError.
    static QImage _render_first_page(const QString& pdf_path, int dpi);
    // OCR text of a drawn page; "" without an engine.
    QString _ocr_page_image(const QImage& page) const;
    // The invoice QR code on the first page; nothing when there is none or it cannot be drawn.
    static std::optional<InvoiceQrFields> _read_qr_code(const QString& pdf_path);

    ImageOcr m_ocr;
    InvoiceInfoExtractor m_extractor;
};

}  // namespace velumo
