#pragma once

#include "models/PrintConfig.h"

#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace velumo {

// The print job file the window (or velumo-cli) writes and the runner reads,
// and the ordered JSON writing both sides of the job protocol share.
class PrintJobFile {
public:
    using Members = QList<QPair<QString, QJsonValue>>;

    QString pdf_path;
    PrintConfig config;

    // One JSON object with the members in the given order, on one line. With
    // ascii_only every character outside ASCII becomes a \u escape (UTF-16 units).
    static QByteArray encode_object(const Members& members, bool ascii_only);

    static Members config_members(const PrintConfig& config);
    static QByteArray encode(const QString& pdf_path, const PrintConfig& config);

    // Writes "print_jobs/print_job_<32 hex>.json" in the cache and returns its path.
    static QString write(const QString& pdf_path, const PrintConfig& config);

    // Throws ServiceError with the reason (file, JSON or member) as its text.
    static PrintJobFile read(const QString& job_file);
};

}  // namespace velumo
