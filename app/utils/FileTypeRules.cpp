/*
 * Classifies paths by comparing the lower-case result of file_extension with fixed lists, so new
 * entries must be lower case and start with the full stop.
 */
#include "FileTypeRules.h"

#include <QFileInfo>
#include <QStringList>

namespace velumo {

namespace {
const QStringList PDF_EXTENSIONS = {QStringLiteral(".pdf")};
const QStringList IMAGE_EXTENSIONS = {QStringLiteral(".png"), QStringLiteral(".jpg"), QStringLiteral(".jpeg"),
                                      QStringLiteral(".bmp"), QStringLiteral(".tif"), QStringLiteral(".tiff")};
const QString OFD_EXTENSION = QStringLiteral(".ofd");
}  // namespace

QString file_extension(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // A name without a full stop gives -1 and is caught by the first test. "scan.tar.GZ" yields
    // ".gz".
    if (dot <= 0 || dot == name.size() - 1) return {};
    return name.mid(dot).toLower();
}

bool is_pdf_file(const QString& path) { return PDF_EXTENSIONS.contains(file_extension(path)); }

bool is_image_file(const QString& path) { return IMAGE_EXTENSIONS.contains(file_extension(path)); }

bool is_ofd_file(const QString& path) { return file_extension(path) == OFD_EXTENSION; }

// An empty extension matches none of the three rules, so such files are rejected.
bool is_supported_invoice_file(const QString& path) {
    return is_pdf_file(path) || is_image_file(path) || is_ofd_file(path);
}

}  // namespace velumo
