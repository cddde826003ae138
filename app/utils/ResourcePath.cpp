#include "ResourcePath.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace velumo {

namespace {
QString executableDir() {
    // Works before any application object exists (the runner decides its mode first).
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.exists()) return QFileInfo(self.symLinkTarget()).absolutePath();
    return QCoreApplication::applicationDirPath();
}
}  // namespace

QString resource_path(const QStringList& parts) {
    QString path = executableDir();
    for (const QString& part : parts) path = QDir(path).filePath(part);
    return path;
}

}  // namespace velumo
