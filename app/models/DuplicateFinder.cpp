/*
 * Finds items that repeat an earlier one, by invoice number or by file content, and words the
 * result for the user. The list search and the check of a single pair rest on the same two tests,
 * so they agree on what a repeat is. Nothing is kept between calls; the indexes in a result hold
 * only for the list passed in.
 */
#include "DuplicateFinder.h"

namespace velumo {

namespace {
// A number counts once it is final: typed by the user, or recognised in an invoice.
bool hasFinalNumber(const PdfFileItem& item) {
    // A correction counts whatever the status, while a recognised number needs both an invoice
    // document and the READY status.
    return item.is_corrected() || (item.is_invoice_document && item.status == ItemStatus::READY);
}

bool sameNumber(const PdfFileItem& first, const PdfFileItem& second) {
    if (!hasFinalNumber(first) || !hasFinalNumber(second)) return false;
    const QString number = first.effective_invoice_number();
    // Two unknown numbers are not a match.
    if (number.isEmpty() || number != second.effective_invoice_number()) return false;
    // Older invoices repeat numbers across codes; a code on both sides must agree.
    const QString& code_a = first.details.invoice_code;
    const QString& code_b = second.details.invoice_code;
    // A missing code fits any code, so matches do not chain: with one number shared, B without a
    // code matches A with code 1 and C with code 2, yet A and C differ.
    return code_a.isEmpty() || code_b.isEmpty() || code_a == code_b;
}

bool sameContent(const PdfFileItem& first, const PdfFileItem& second) {
    return !first.content_hash.isEmpty() && first.content_hash == second.content_hash;
}
}  // namespace

bool DuplicateFinder::same_invoice(const PdfFileItem& first, const PdfFileItem& second) {
    return sameNumber(first, second) || sameContent(first, second);
}

std::vector<std::optional<DuplicateFinder::Match>> DuplicateFinder::find(const std::vector<PdfFileItem>& items) {
    std::vector<std::optional<Match>> matches(items.size());
    for (size_t later = 1; later < items.size(); ++later) {
        for (size_t earlier = 0; earlier < later; ++earlier) {
            // The number is tested before the content, so a pair equal in both is reported as
            // SameNumber.
            if (sameNumber(items[earlier], items[later])) {
                matches[later] = Match{int(earlier), Reason::SameNumber};
                break;
            }
            if (sameContent(items[earlier], items[later])) {
                matches[later] = Match{int(earlier), Reason::SameContent};
                break;
            }
        }
    }
    return matches;
}

QString DuplicateFinder::describe(const PdfFileItem& duplicate, const PdfFileItem& original, Reason reason) {
    if (reason == Reason::SameContent)
        return QStringLiteral("重复发票: %1 与 %2 的文件内容相同").arg(duplicate.file_name(), original.file_name());
    return QStringLiteral("重复发票: %1 与 %2 的发票号码相同（%3）")
        .arg(duplicate.file_name(), original.file_name(), duplicate.effective_invoice_number());
}

}  // namespace velumo
