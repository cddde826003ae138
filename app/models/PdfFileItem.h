#pragma once

#include "InvoiceDetails.h"
#include "ManualCorrection.h"
#include "Money.h"

#include <QByteArray>

#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace velumo {

namespace ItemStatus {
inline const QString READY = QStringLiteral("ready");
inline const QString RECOGNIZING = QStringLiteral("recognizing");
inline const QString ERROR = QStringLiteral("error");
}  // namespace ItemStatus

namespace SourceType {
inline const QString PDF = QStringLiteral("pdf");
inline const QString IMAGE = QStringLiteral("image");
inline const QString OFD = QStringLiteral("ofd");
}  // namespace SourceType

// (width, height) in PDF points.
using PageSize = std::pair<double, double>;

// One imported file and what was recognised in it.
struct PdfFileItem {
    QString file_path;
    int page_count = 0;
    std::vector<PageSize> page_sizes;
    QString status = ItemStatus::READY;
    QString error_message;
    QString source_type = SourceType::PDF;
    bool is_invoice_document = true;
    QString invoice_number;
    QString issue_date;
    std::optional<Money> total_amount;
    // Type, parties and amounts read beside the four fields above.
    InvoiceDetails details;
    // SHA-256 of the file's bytes when it was imported: the same file under another name.
    QByteArray content_hash;
    // Set by hand; its values replace the recognised number, date and total everywhere.
    std::optional<ManualCorrection> correction;

    // The values every display and export uses: the correction's where there is one.
    QString effective_invoice_number() const;
    QString effective_issue_date() const;
    std::optional<Money> effective_total_amount() const;
    bool is_corrected() const { return correction.has_value(); }

    QString file_name() const;
    QString type_label() const;
    QString invoice_number_label() const;
    QString issue_date_label() const;
    QString total_amount_label() const;
    // The one-line text of the file list.
    QString summary() const;

    bool operator==(const PdfFileItem& other) const = default;
};

}  // namespace velumo
