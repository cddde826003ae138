/*
 * Checks typed invoice values against whole-text patterns and turns dates and amounts into exact
 * values, or into nothing when the text does not fit.
 */
#include "ManualCorrection.h"

#include <QRegularExpression>

namespace velumo {

bool ManualCorrection::is_valid_number(const QString& text) {
    static const QRegularExpression digits(QStringLiteral("^[0-9]*$"));
    return digits.match(text).hasMatch();
}

std::optional<QDate> ManualCorrection::parse_date(const QString& text) {
    // Recognised dates keep the spelling of the invoice, so both spellings are read.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*([0-9]{4})\\s*(?:[-/]|年)\\s*([0-9]{1,2})\\s*(?:[-/"
                       "]|月)\\s*([0-9]{1,2})\\s*日?(?:\\s+[0-9]{1,2}:[0-9]{2}(?::[0-9]{2})?)?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The pattern checks only digit counts: 2024-02-30 passes it and is turned down here.
    if (!date.isValid()) return std::nullopt;
    return date;
}

std::optional<Money> ManualCorrection::parse_amount(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^\\s*([0-9]+)(?:\\.([0-9]{1,2}))?\\s*$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch()) return std::nullopt;
    // Money::parse wants exactly two decimals, so missing ones are filled with zeros: "12" gives
    // "00", and "12.5" gives "500", cut to "50".
    const QString cents = (match.captured(2) + QStringLiteral("00")).left(2);
    return Money::parse(QString(match.captured(1) + QLatin1Char('.') + cents));
}

}  // namespace velumo
