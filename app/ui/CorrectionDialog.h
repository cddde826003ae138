#pragma once

#include "models/ManualCorrection.h"
#include "models/PdfFileItem.h"

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

namespace velumo {

// Lets a user fix the number, date and total of one row. The values are checked
// before the dialog closes, so what comes back is always usable.
class CorrectionDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int MINIMUM_WIDTH = 380;

    explicit CorrectionDialog(const PdfFileItem& item, QWidget* parent = nullptr);

    // The values typed; valid once the dialog was accepted.
    ManualCorrection correction() const { return m_correction; }

    void accept() override;

private:
    QLineEdit* number_edit = nullptr;
    QLineEdit* date_edit = nullptr;
    QLineEdit* amount_edit = nullptr;
    QLabel* error_label = nullptr;
    QPushButton* ok_button = nullptr;
    QPushButton* cancel_button = nullptr;
    ManualCorrection m_correction;
};

}  // namespace velumo
