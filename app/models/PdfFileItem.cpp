/*
 * Turns an item's stored fields into the values and texts shown for it. The effective_ methods
 * choose between typed and recognised values, the labels built on them put a placeholder where a
 * value is missing, and summary joins those labels into one line. Everything is computed at each
 * call, so a changed field shows at the next one.
 */
#include "PdfFileItem.h"

#include <QFileInfo>

namespace velumo {

namespace {
const QString UNRECOGNIZED = QStringLiteral("未识别");
const QString SEPARATOR = QStringLiteral(" | ");

QString orUnrecognized(const QString& value) { return value.isEmpty() ? UNRECOGNIZED : value; }
}  // namespace

QString PdfFileItem::file_name() const { return QFileInfo(file_path).fileName(); }

QString PdfFileItem::type_label() const {
    if (source_type == SourceType::IMAGE) return QStringLiteral("图片");
    // A type other than image and OFD is labelled PDF.
    return source_type == SourceType::OFD ? QStringLiteral("OFD") : QStringLiteral("PDF");
}

QString PdfFileItem::effective_invoice_number() const {
    // The correction wins as a whole: a number left empty in it hides the recognised one instead
    // of falling back to it.
    return correction ? correction->invoice_number : invoice_number;
}

QString PdfFileItem::effective_issue_date() const { return correction ? correction->issue_date : issue_date; }

std::optional<Money> PdfFileItem::effective_total_amount() const {
    return correction ? correction->total_amount : total_amount;
}

QString PdfFileItem::invoice_number_label() const { return orUnrecognized(effective_invoice_number()); }

QString PdfFileItem::issue_date_label() const { return orUnrecognized(effective_issue_date()); }

QString PdfFileItem::total_amount_label() const {
    const std::optional<Money> amount = effective_total_amount();
    return amount ? amount->toYenString() : UNRECOGNIZED;
}

QString PdfFileItem::summary() const {
    const QString name = file_name();
    // What a user typed is shown whatever recognition made of the file.
    if (!correction) {
        if (source_type == SourceType::IMAGE && status == ItemStatus::RECOGNIZING)
            return name + SEPARATOR + QStringLiteral("图片文件识别中...");
        if (source_type == SourceType::IMAGE && status == ItemStatus::ERROR)
            return name + SEPARATOR + QStringLiteral("图片文件识别失败: ") + orUnrecognized(error_message);
        // PDF and OFD items get here in any status, since only images report progress or failure
        // above.
        if (!is_invoice_document) return name + SEPARATOR + QStringLiteral("非发票文件，不提取发票信息");
    }
    return name + SEPARATOR + QStringLiteral("发票号码 ") + invoice_number_label() + SEPARATOR +
           QStringLiteral("金额 ") + total_amount_label() + SEPARATOR + QStringLiteral("开票日期 ") +
           issue_date_label();
}

}  // namespace velumo
