/*
 * Translates option values typed by the user into the constants that PrintConfig fields hold, and
 * checks whole numbers against a range. The named options share one lookup that differs just in
 * its option name and two word lists. Bad input leaves as a CliUsageError that names the option,
 * the value and what would be accepted.
 */
#include "CliOptions.h"

#include "CliUsageError.h"
#include "models/PrintConfig.h"

namespace velumo {

// The two lists are parallel: aliases[i] is the short form of own[i], so they need the same length
// and order. Either spelling returns the own word, so callers never see an alias. The comparison
// is exact, including case: "2up" matches index 1 of the layout lists and gives LAYOUT_TWO_UP,
// while "2UP" is refused.
QString CliOptions::choose(const QString& option, const QString& value, const QStringList& own,
                           const QStringList& aliases) {
    for (qsizetype i = 0; i < own.size(); ++i) {
        if (value == own[i] || value == aliases[i]) return own[i];
    }
    QStringList accepted;
    for (qsizetype i = 0; i < own.size(); ++i) accepted << QStringLiteral("\"%1\"|%2").arg(own[i], aliases[i]);
    // The three texts are filled in by one arg() call, so a percent sequence inside the user's
    // value is not taken for a placeholder.
    throw CliUsageError(
        QStringLiteral("选项 %1 的值无效: \"%2\"（可选: %3）").arg(option, value, accepted.join(QStringLiteral(", "))));
}

// A new layout needs an entry at the same position in both lists, or an alias would select its
// neighbour's layout.
QString CliOptions::layout(const QString& value) {
    using namespace PrintOptions;
    return choose(QStringLiteral("--layout"), value,
                  {LAYOUT_SEQUENTIAL, LAYOUT_TWO_UP, LAYOUT_THREE_UP, LAYOUT_FOUR_UP},
                  {QStringLiteral("sequence"), QStringLiteral("2up"), QStringLiteral("3up"), QStringLiteral("4up")});
}

QString CliOptions::paper(const QString& value) {
    using namespace PrintOptions;
    return choose(QStringLiteral("--paper"), value, {PAPER_A4, PAPER_A5}, {QStringLiteral("a4"), QStringLiteral("a5")});
}

QString CliOptions::orientation(const QString& value) {
    using namespace PrintOptions;
    return choose(QStringLiteral("--orientation"), value, {ORIENTATION_PORTRAIT, ORIENTATION_LANDSCAPE},
                  {QStringLiteral("portrait"), QStringLiteral("landscape")});
}

QString CliOptions::scale(const QString& value) {
    using namespace PrintOptions;
    return choose(QStringLiteral("--scale"), value, {SCALE_KEEP, SCALE_FIT},
                  {QStringLiteral("keep"), QStringLiteral("fit")});
}

QString CliOptions::quality(const QString& value) {
    using namespace PrintOptions;
    return choose(QStringLiteral("--quality"), value, {QUALITY_DRAFT, QUALITY_STANDARD, QUALITY_HIGH},
                  {QStringLiteral("draft"), QStringLiteral("standard"), QStringLiteral("high")});
}

QString CliOptions::mode(const QString& value) {
    using namespace PrintOptions;
    return choose(QStringLiteral("--mode"), value, {MODE_COMPATIBLE, MODE_FAST},
                  {QStringLiteral("compatible"), QStringLiteral("fast")});
}

// Both bounds are included: with 1 to 999, "1" and "999" pass and "0" fails. toInt() also refuses
// empty text, "3.5" and numbers too large for an int, so those end in the same usage error.
int CliOptions::integer(const QString& option, const QString& value, int minimum, int maximum) {
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok || number < minimum || number > maximum)
        throw CliUsageError(QStringLiteral("选项 %1 的值无效: \"%2\"（应为 %3 到 %4 的整数）")
                                .arg(option, value)
                                .arg(minimum)
                                .arg(maximum));
    return number;
}

}  // namespace velumo
