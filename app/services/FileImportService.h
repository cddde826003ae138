#pragma once

#include "core/ImageParser.h"
#include "core/OfdParser.h"
#include "core/PdfParser.h"
#include "models/PdfFileItem.h"
#include "utils/ProgressCallback.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

namespace velumo {

struct ImportResult {
    std::vector<PdfFileItem> items;  // in input order
    QStringList errors;              // one user-facing line per skipped or failed file
};

// Turns a batch of dropped or picked paths into file items. One bad file never stops
// the others: it becomes an error line.
class FileImportService {
public:
    // `progress`, when given, is called before each file and once at the end.
    ImportResult import_files(const QStringList& paths, const QSet<QString>& existing_paths = {},
                              bool extract_image_metadata = true, const ProgressCallback& progress = {}) const;

private:
    // The platform's normal form of a path text, without looking at the file system.
    static QString _normalize_path(const QString& path);
    // What two paths are compared by: file names ignore letter case on Windows only.
    static QString _identity(const QString& normalized_path);
    // SHA-256 of the file's bytes; empty when it cannot be read.
    static QByteArray _content_hash(const QString& path);

    PdfParser m_pdf_parser;
    OfdParser m_ofd_parser;
    ImageParser m_image_parser;
};

}  // namespace velumo
