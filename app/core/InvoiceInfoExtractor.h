#pragma once

#include "InvoiceQrCode.h"
#include "models/Money.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <functional>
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
    // Listings of other documents (a summary of toll invoices that are themselves in the
    // batch, trip listings) are no invoices either: counting them counts money twice. They
    // are negative like the keywords above, except inside an invoice's own title (the air
    // ticket "电子发票（航空运输电子客票行程单）").
    static const QStringList LISTING_HINT_PATTERNS;
    static const QStringList LISTING_HINT_EXCEPTIONS;
    static const QStringList POSITIVE_HINT_PATTERNS;

    static const QRegularExpression TRANSPORT_PATTERN;
    static const QRegularExpression INVOICE_NUMBER_PATTERN;
    static const QRegularExpression ISSUE_DATE_PATTERN;
    static const QRegularExpression ISSUE_TIME_PATTERN;
    static const QRegularExpression MONEY_PATTERN;
    // The amount after "小写" (the total as printed), in its first group.
    static const QRegularExpression SMALL_TOTAL_PATTERN;

    InvoiceInfo extract(const QString& text, const QString& file_path) const;
    bool is_invoice_document(const QString& text, const QString& file_path) const;
    // Several readings of one page (OCR passes) and its QR code, when one was decoded.
    // A negative keyword in any reading means no invoice; otherwise a positive keyword
    // in any reading, or the QR code, means one. Each field comes from the first reading
    // that yields it, but the QR code's number and date are surer than any reading: they
    // win (a reading's spelling of the same date is kept). Where the QR code's amount
    // before tax stands in a reading's 合计 row beside one tax amount, their sum is the
    // total: OCR misreads the single printed total more often than it misreads both.
    // `shown_elsewhere`: the caller knows the page is an invoice by other means (its
    // labels read with a character wrong); as with a QR code, every reading gives fields.
    InvoiceInfo extract(const QStringList& readings, const QString& file_path, const std::optional<InvoiceQrFields>& qr,
                        bool shown_elsewhere = false) const;
    // True when the document is an invoice and every field was found.
    static bool is_complete(const InvoiceInfo& info);
    // Whether the text alone, without a keyword or a file name, yields an invoice number,
    // an issue date or a total: a text layer that yields none is unreadable.
    static bool finds_any_field(const QString& text);
    // Whether a recognised date can be an invoice's: its month and day in range and its year
    // no later than the next (a date it cannot split into parts is taken as it is).
    static bool plausible_date(const QString& date);
    // The invoice number the text gives, from its label or its "№"; "" when none.
    static QString invoice_number_in(const QString& text);
    // The first amount written in words (壹仟伍佰圆整 = 1500.00) that reads as one whole;
    // nothing when none does or it is zero.
    static std::optional<Money> amount_in_words(const QString& text);
    // `text` with the characters OCR takes for those of an amount in words (仟 read as 什, 任,
    // 件, 作 or 仔, 佰 as 伯, 叁 as 参, a Song face's 壹 as 查) as they are meant.
    static QString words_as_meant(QString text);
    // Whether `total` was read where it is printed: after "小写", on the 价税合计 line, or in
    // words. A sum of an amount and its tax is not: each of the two can be misread.
    static bool total_read_where_printed(const QString& text, const Money& total);
    // Whether an amount and its tax (the 合计 row, an item, the items at their rates) or the
    // amount in words add up to `total`.
    static bool total_adds_up(const QString& text, const Money& total);
    // The amounts printed in `texts` that another amount printed there makes with its tax at
    // a rate invoices charge (1, 3, 5, 6, 9, 10, 11, 13, 16 or 17 %, rounded half up; a cent
    // either way, and a tax of at least 0.10): an amount before tax and its total, each read
    // anywhere, confirm each other.
    static QList<Money> totals_at_tax_rate(const QStringList& texts);
    // Every amount (see MONEY_PATTERN) in `text` from `from` on, in order.
    static QList<Money> amounts_in(const QString& text, qsizetype from = 0);
    // The total that two amounts printed in `texts` make, one the other's tax at such a rate to
    // the cent, when they make exactly one: when its amount before tax is `read`, or when it is
    // printed nowhere and `read` (when given) is it with one digit misread, lost or added, or
    // some amount printed is it with its first one or two digits lost; nothing otherwise.
    static std::optional<Money> total_of_amount_and_tax_at_rate(const QStringList& texts,
                                                                const std::optional<Money>& read);
    // The total that `price` less `discount` makes as an amount before tax at such a rate
    // when `texts` show that total (a cent either way) or its tax, and make exactly one so;
    // nothing otherwise. The amount after a discount line is often read worst of all.
    static std::optional<Money> total_after_discount(const QStringList& texts, const Money& price,
                                                     const Money& discount);
    // The one total that some amount printed in `texts`, less `discount`, makes as
    // total_after_discount does, when `read` is it with one digit misread; nothing otherwise.
    // The price need not be the total read: a look at the total's line alone can misread it
    // beside its label ("73.00" for 75.00) while the price and the discount read as printed.
    static std::optional<Money> total_after_discount_a_digit_off(const QStringList& texts, const Money& read,
                                                                 const Money& discount);
    // The one amount printed in `texts` that holds another printed there as its tax at such a
    // rate (the amount less the tax makes it, to the cent), the amount before tax unread, and
    // that `read` misreads: as that tax, or without its first digit (a Song face's "¥"
    // swallows it: "5.00" for 75.00 beside 4.25). Nothing when none or several are.
    static std::optional<Money> total_holding_tax(const QStringList& texts, const Money& read);
    // The total an amount printed in `texts` makes with its tax at such a rate (a cent either
    // way) that is `read` with one 3 in it a 5 (a Song face's 5 reads as 3: "73.00" beside
    // 70.75 at 6 %), when exactly one is; nothing otherwise.
    static std::optional<Money> total_at_rate_with_five_read_as_three(const QStringList& texts, const Money& read);
    // The total the items make, each read with its tax at its rate in some reading (as often
    // as the reading that shows it most often shows it), when a reading shows that total where
    // it is printed: as it is, with one or two first digits lost, or with one more before it.
    // A Song face's "¥" swallows the first digit of the total and of the 合计 row's amounts,
    // but no item's amount or tax is printed after one. Nothing otherwise.
    static std::optional<Money> total_items_make(const QStringList& texts);
    // Whether `longer` reads `read` with one more digit before it.
    static bool first_digit_more(const Money& longer, const Money& read);
    // Whether `longer` reads `read` with one more digit inside it, not before it: a mark OCR
    // read as a digit ("735.00" for 75.00).
    static bool digit_more_inside(const Money& longer, const Money& read);
    // `total` as a look at its line reads it again: with the digit OCR lost beside "¥"
    // ("2260.00" for a total read 260.00) or without a "¥" read as a first digit, as the amount
    // in words there names it; or else the one amount there that is `total` with a first digit
    // more. Nothing when the words name `total` itself, or when none or several amounts are.
    static std::optional<Money> total_read_again(const QString& text, const Money& total);
    // `total` with a first digit before it, as the amount in words in one of the texts names
    // it; nothing when none or several do.
    static std::optional<Money> total_with_first_digit_back(const QStringList& texts, const Money& total);

private:
    static QString _normalize_text(const QString& text);
    static QString _file_stem(const QString& file_path);
    static QString _extract_invoice_number(const QString& text, const QString& stem);
    static QString _extract_issue_date(const QString& text, const QString& stem);
    // `guessed` (when given) tells whether the total is only the largest amount printed or
    // the file name's, with nothing on the page to confirm it.
    static std::optional<Money> _extract_total_amount(const QString& text, const QString& stem,
                                                      const std::optional<Money>& known_net = std::nullopt,
                                                      bool* guessed = nullptr);
    // Value pattern searched on the label's line first, then on the 79 lines after it;
    // the first match `accept` takes (any, without it).
    static QString _extract_value_near_label(const QString& text, const QString& label, const QString& value_pattern,
                                             const std::function<bool(const QString&)>& accept = {});

    // Whether a recognised date string names the QR code's date.
    static bool _same_date(const QString& date, const InvoiceQrFields& qr);
    // The sums of an amount and its tax the text shows: lines of two amounts (the second at
    // most 17 % of the first; with `known_net`, only where the first is it) and the items
    // added up at their rates.
    static QList<Money> _sums_of_amount_and_tax(const QString& text, const std::optional<Money>& known_net);
    // The total read after "小写", or the one sum of an amount and its tax (see
    // _sums_of_amount_and_tax) that differs from it in one misread digit or has one digit
    // more; or the 合计 row's sum, which it reads with one digit more. `known_net` (the QR
    // code's amount before tax) rules out rows that disagree with it.
    static Money _checked_total(const QString& text, const Money& total, const std::optional<Money>& known_net);
    // The one sum of an amount and its tax (see _sums_of_amount_and_tax) that one of `texts`
    // shows and one of them prints; nothing when none or several are.
    static std::optional<Money> _one_sum_printed(const QStringList& texts, const std::optional<Money>& known_net);
    // Net amount plus the one tax amount beside it in a 合计 row (not 价税合计).
    static std::optional<Money> _total_from_sum_row(const QString& text, const Money& net);
    // The last amount on a line holding (价)税合计; nothing when none or only 0.00.
    static std::optional<Money> _amount_on_total_line(const QString& text);
    // Amount plus tax of the first 合计 row (not (价)税合计) holding just those two.
    static std::optional<Money> _sum_row_total(const QString& text, const std::optional<Money>& known_net);
    static bool _has_negative_hint(const QString& combined);
    static bool _classify_normalized(const QString& normalized_text, const QString& stem);
};

}  // namespace velumo
