#pragma once

#include "ImageOcr.h"
#include "InvoiceInfoExtractor.h"
#include "models/PdfFileItem.h"

#include <QString>

#include <optional>
#include <utility>

namespace velumo {

// Turns one image file into a file item: its size in points from the header, and,
// when asked, its invoice fields read through OCR.
class ImageParser {
public:
    static constexpr double DEFAULT_DPI = 96.0;

    // Throws ServiceError with the decoder's (or the OCR engine's) text.
    PdfFileItem parse(const QString& image_path, bool extract_invoice_info = true) const;

private:
    // (horizontal, vertical) dots per inch from what the file stores.
    static std::pair<double, double> _resolve_resolution(std::optional<double> dpi_x, std::optional<double> dpi_y);
    static PageSize _page_size(int width_px, int height_px, std::pair<double, double> dpi);

    // Fields from the image's QR code and OCR, a second layout-free OCR reading when the
    // first leaves a field open or shows no invoice's words, and second looks at the lines
    // of fields still open or in doubt; `details`, when given, gets type, parties and
    // amounts from the same readings.
    InvoiceInfo _recognize(const QString& image_path, InvoiceDetails* details = nullptr) const;
    // A number of neither 8 nor 20 digits read again beside its label; "" when no second
    // look gives one of those lengths.
    QString _read_number_again(const QString& image_path, const QList<OcrRow>& rows) const;

    // A date some row of `rows` shows with its month or day cut to one digit or given a
    // third, each such part read again on its own between its marks; "" when none reads whole.
    QString _read_date_parts_again(const QString& image_path, const QList<OcrRow>& rows) const;
    // The same, each part read at the two `enlargements`.
    QString _read_date_parts_at(const QString& image_path, const QList<OcrRow>& rows,
                                const QList<double>& enlargements) const;

    ImageOcr m_ocr;
    InvoiceInfoExtractor m_extractor;
};

}  // namespace velumo
