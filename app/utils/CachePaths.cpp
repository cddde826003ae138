#include "CachePaths.h"

#include <QDir>

namespace velumo {

QString cache_root() { return QDir(QDir::tempPath()).filePath(QStringLiteral("pramble_mvp")); }

QString cache_path(const QString& relative) { return QDir(cache_root()).filePath(relative); }

}  // namespace velumo
