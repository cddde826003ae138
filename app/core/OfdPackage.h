#pragma once

#include "utils/MuPdfContext.h"

#include <QByteArray>
#include <QHash>
#include <QString>

namespace velumo {

// The zip container of an OFD file, read through MuPDF's archive functions. Entries are
// found the lenient way producers need (letter case, absolute or relative names, a folder
// named where its Content.xml is meant) and read with size caps, so a small hostile file
// cannot inflate to gigabytes.
class OfdPackage {
public:
    static constexpr qint64 MAX_FILE_BYTES = qint64(256) << 20;
    static constexpr qint64 MAX_ENTRY_BYTES = qint64(64) << 20;
    static constexpr qint64 MAX_TOTAL_BYTES = qint64(512) << 20;
    static constexpr int MAX_ENTRIES = 20000;

    // Throws ServiceError ("OFD 文件…") when the bytes are no readable zip.
    OfdPackage(const MuPdfContext& ctx, const QByteArray& bytes);
    ~OfdPackage();
    OfdPackage(const OfdPackage&) = delete;
    OfdPackage& operator=(const OfdPackage&) = delete;

    // The entry `reference` names, seen from the folder `base` ("" for the root); empty
    // when there is none or it climbs out of the package.
    QString resolve(const QString& reference, const QString& base = {}) const;
    // The entry's bytes. Throws ServiceError when it is missing or passes a cap.
    QByteArray read(const QString& entry) const;
    // Like read, but empty for a missing entry (references may dangle).
    QByteArray read_optional(const QString& reference, const QString& base = {}) const;

    // "a/b/c.xml" -> "a/b"; "c.xml" -> "".
    static QString folder_of(const QString& entry);
    // Joins and normalises; empty when ".." climbs above the root.
    static QString normalise(const QString& path);

private:
    QString _lookup(const QString& normalised) const;

    const MuPdfContext& m_ctx;
    QByteArray m_bytes;
    fz_stream* m_stream = nullptr;
    fz_archive* m_archive = nullptr;
    QHash<QString, QString> m_entries;  // case-folded name -> name in the archive
    mutable qint64 m_total_read = 0;
};

}  // namespace velumo
