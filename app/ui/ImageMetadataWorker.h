#pragma once

#include "models/InvoiceDetails.h"
#include "models/Money.h"

#include <QMetaType>
#include <QObject>
#include <QStringList>

#include <optional>

Q_DECLARE_METATYPE(std::optional<velumo::Money>)
Q_DECLARE_METATYPE(velumo::InvoiceDetails)

namespace velumo {

// Recognises one batch of image invoices on its own thread and reports each
// result by signal; it never touches items or widgets.
class ImageMetadataWorker : public QObject {
    Q_OBJECT
public:
    explicit ImageMetadataWorker(QStringList paths, QObject* parent = nullptr);

    const QStringList& paths() const { return m_paths; }

public slots:
    void run();

signals:
    void progress(int value, int maximum, const QString& message);
    void item_ready(const QString& path, bool is_invoice, const QString& invoice_number, const QString& issue_date,
                    const std::optional<velumo::Money>& total_amount);
    // Sent just before item_ready: type, parties and amounts of the same file.
    void item_details(const QString& path, const velumo::InvoiceDetails& details);
    void item_failed(const QString& path, const QString& message);
    void finished(int success_count, int failure_count);

private:
    const QStringList m_paths;
};

}  // namespace velumo
