#pragma once

#include "models/PdfFileItem.h"

#include <QString>

#include <vector>

namespace velumo {

// Writes the results that leave the system as files: a copy of the merged PDF
// and the invoice list as CSV. Both go through a temporary file beside the
// target, so a failed export never replaces an earlier good file.
// Failures throw ServiceError with a text the window can show.
class ExportService {
public:
    // Byte-for-byte copy; returns target_path.
    static QString export_pdf(const QString& source_pdf_path, const QString& target_path);
    // UTF-8 with byte-order mark, CRLF rows, a total row; returns target_path.
    static QString export_invoice_csv(const std::vector<PdfFileItem>& items, const QString& target_path);

    // The reimbursement summary: one row per item in list order with type, number, date,
    // parties, amounts, file name and remarks (duplicate, corrected), then a total row of
    // formulas; returns target_path.
    static QString export_summary_xlsx(const std::vector<PdfFileItem>& items, const QString& target_path);

private:
    static void _write_atomically(const QString& target_path, const QByteArray& bytes);
    // Writes the workbook to `file_name` (the library's own file handling); throws ServiceError.
    static void _write_summary_workbook(const std::vector<PdfFileItem>& items, const QString& file_name,
                                        const QString& target_path);
};

}  // namespace velumo
