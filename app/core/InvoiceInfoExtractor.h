#pragma once

#include "models/Money.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <optional>

namespace velumo {

struct InvoiceInfo {
    bool is_invoice = false;
    QString invoice_number;
    QString issue_date;
    std::optional<Money> total_amount;

    bool operator==(const InvoiceInfo& other) const = default;
};

// Classifies a file's text as invoice or not and reads its number, issue date
// and total, falling back to the file name. Stateless; the patterns are
// compiled once per process.
class InvoiceInfoExtractor {
public:
    static const QStringList NEGATIVE_HINT_PATTERNS;
    static const QStringList POSITIVE_HINT_PATTERNS;

    static const QRegularExpression TRANSPORT_PATTERN;
    static const QRegularExpression INVOICE_NUMBER_PATTERN;
    static const QRegularExpression ISSUE_DATE_PATTERN;
    static const QRegularExpression ISSUE_TIME_PATTERN;
    static const QRegularExpression MONEY_PATTERN;

    InvoiceInfo extract(const QString& text, const QString& file_path) const;
    bool is_invoice_document(const QString& text, const QString& file_path) const;

    static QString _normalize_text(const QString& text);
    static QString _file_stem(const QString& file_path);
    static QString _extract_invoice_number(const QString& text, const QString& stem);
    static QString _extract_issue_date(const QString& text, const QString& stem);
    static std::optional<Money> _extract_total_amount(const QString& text, const QString& stem);
    // Value pattern searched on the label's line first, then on the 79 lines after it.
    static QString _extract_value_near_label(const QString& text, const QString& label,
                                             const QString& value_pattern);

private:
    static bool _classify_normalized(const QString& normalized_text, const QString& stem);
};

}  // namespace velumo
