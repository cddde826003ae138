#pragma once

#include "OfdDocument.h"

#include <QByteArray>
#include <QString>

namespace velumo {

// Writes what an OFD document draws as a PDF through MuPDF's drawing device: text in a
// matching installed font (subset and embedded, so the text layer reads back as the
// file's characters), paths, images, templates, annotations and seals. Everything that
// reads, composes, previews or prints a PDF then serves OFD files unchanged.
class OfdConverter {
public:
    static constexpr double POINTS_PER_MM = 72.0 / 25.4;

    // Throws ServiceError ("OFD 文件…").
    static QByteArray to_pdf(const OfdDocument& document);
    static QByteArray convert_file(const QString& ofd_path);
    // The converted PDF of an OFD file, kept in the cache by the file's content, made when
    // missing (from `document` when the caller has read it already). Throws ServiceError.
    static QString cached_pdf(const QString& ofd_path, const OfdDocument* document = nullptr);
};

}  // namespace velumo
