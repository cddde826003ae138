/*
 * Runs the paths through one fixed sequence on the calling thread: normalize, check the type,
 * check for a duplicate, parse, hash. Each step that fails adds an error line and moves on to the
 * next path. The set of known identities starts from the caller's existing paths and grows with
 * each file imported, so it catches repeats within the batch too.
 */
#include "FileImportService.h"

#include "utils/FileTypeRules.h"
#include "utils/ServiceError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velumo {

QString FileImportService::_normalize_path(const QString& path) {
    return QDir::cleanPath(QDir::fromNativeSeparators(path));
}

QByteArray FileImportService::_content_hash(const QString& path) {
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A file that cannot be read again simply matches no other by content.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) return {};
    return hash.result();
}

QString FileImportService::_identity(const QString& normalized_path) {
#ifdef Q_OS_WIN
    return normalized_path.toCaseFolded();
#else
    return normalized_path;
#endif
}

ImportResult FileImportService::import_files(const QStringList& paths, const QSet<QString>& existing_paths,
                                             bool extract_image_metadata, const ProgressCallback& progress) const {
    QSet<QString> known;
    // Existing paths pass through the same two steps as new ones, so "a/./b.pdf" and "a/b.pdf"
    // compare equal.
    for (const QString& path : existing_paths) known.insert(_identity(_normalize_path(path)));

    ImportResult result;
    const int total = int(paths.size());
    for (int index = 0; index < total; ++index) {
        const QString path = _normalize_path(paths[index]);
        const QString name = QFileInfo(path).fileName();
        if (progress) progress(index, total, QStringLiteral("正在导入 %1").arg(name));
        if (!is_supported_invoice_file(path)) {
            result.errors.append(QStringLiteral("已跳过不支持的文件类型: %1").arg(name));
            continue;
        }
        const QString identity = _identity(path);
        if (known.contains(identity)) {
            result.errors.append(QStringLiteral("已跳过重复文件: %1").arg(name));
            continue;
        }
        try {
            PdfFileItem item = is_pdf_file(path)   ? m_pdf_parser.parse(path)
                               : is_ofd_file(path) ? m_ofd_parser.parse(path)
                                                   : m_image_parser.parse(path, extract_image_metadata);
            // Reads the file a second time, after parsing. A failed read leaves the hash empty but
            // still keeps the item.
            item.content_hash = _content_hash(path);
            result.items.push_back(std::move(item));
            // Added after parsing succeeded, so a path that failed and is listed again gets
            // another try instead of being reported as a duplicate.
            known.insert(identity);
        } catch (const ServiceError& error) {
            result.errors.append(QStringLiteral("解析失败: %1 | %2").arg(name, error.message()));
        } catch (const std::exception& error) {
            result.errors.append(QStringLiteral("解析失败: %1 | %2").arg(name, QString::fromUtf8(error.what())));
        }
    }
    if (progress) progress(total, total, QStringLiteral("导入完成"));
    return result;
}

}  // namespace velumo
