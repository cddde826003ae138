/*
 * Shows one invoice row's number, date and total for editing, prefilled with the values currently
 * in effect. The OK button leads to accept(), which checks the fields from top to bottom and stops
 * at the first bad one with a message and the focus there. Only when all pass is the correction
 * stored and the dialog closed, so the caller reads it after acceptance.
 */
#include "CorrectionDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace velumo {

CorrectionDialog::CorrectionDialog(const PdfFileItem& item, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("修改发票信息"));
    setMinimumWidth(MINIMUM_WIDTH);  // room for a 20-digit number and the error line
    const std::optional<Money> amount = item.effective_total_amount();
    number_edit = new QLineEdit(item.effective_invoice_number(), this);
    date_edit = new QLineEdit(item.effective_issue_date(), this);
    // A row without a recognised total starts with an empty field, so the placeholder shows
    // instead of a zero.
    amount_edit = new QLineEdit(amount ? amount->toString() : QString(), this);
    number_edit->setObjectName(QStringLiteral("correction_number"));
    date_edit->setObjectName(QStringLiteral("correction_date"));
    amount_edit->setObjectName(QStringLiteral("correction_amount"));
    date_edit->setPlaceholderText(QStringLiteral("例如 2024-05-06"));
    amount_edit->setPlaceholderText(QStringLiteral("例如 113.00"));
    error_label = new QLabel(this);
    error_label->setObjectName(QStringLiteral("correction_error"));
    error_label->setStyleSheet(QStringLiteral("color: #b91c1c;"));
    error_label->setWordWrap(true);

    auto* form = new QFormLayout;
    form->addRow(new QLabel(item.file_name(), this));
    form->addRow(QStringLiteral("发票号码"), number_edit);
    form->addRow(QStringLiteral("开票日期"), date_edit);
    form->addRow(QStringLiteral("价税合计"), amount_edit);

    auto* buttons = new QDialogButtonBox(this);
    ok_button = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    cancel_button = buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    ok_button->setObjectName(QStringLiteral("correction_ok"));
    cancel_button->setObjectName(QStringLiteral("correction_cancel"));
    ok_button->setDefault(true);
    // This reaches the override below, which may refuse and keep the dialog open; QDialog::accept
    // alone would close it unchecked.
    connect(buttons, &QDialogButtonBox::accepted, this, &CorrectionDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CorrectionDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(error_label);
    layout->addWidget(buttons);
}

void CorrectionDialog::accept() {
    const QString number = number_edit->text().trimmed();
    const QString date = date_edit->text().trimmed();
    const QString amount_text = amount_edit->text().trimmed();
    if (!ManualCorrection::is_valid_number(number)) {
        error_label->setText(QStringLiteral("发票号码只能包含数字。"));
        number_edit->setFocus();
        return;
    }
    // An empty date passes. The parsed value serves only as a test; the trimmed text itself is
    // what gets stored.
    if (!date.isEmpty() && !ManualCorrection::parse_date(date)) {
        error_label->setText(QStringLiteral("开票日期不是有效的日期，请按 2024-05-06 的格式填写。"));
        date_edit->setFocus();
        return;
    }
    const std::optional<Money> amount = ManualCorrection::parse_amount(amount_text);
    // parse_amount gives no value for text it rejects, so the text must also be non-empty before
    // that counts as an error; clearing the field is allowed.
    if (!amount_text.isEmpty() && !amount) {
        error_label->setText(QStringLiteral("金额须为最多两位小数的数字，例如 113.00。"));
        amount_edit->setFocus();
        return;
    }
    // Stored before the base call, because that call ends the dialog and the caller may read
    // correction() right afterwards. On a refused attempt m_correction keeps its earlier value.
    m_correction = ManualCorrection{number, date, amount};
    QDialog::accept();
}

}  // namespace velumo
