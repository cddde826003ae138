#include "PrivateHome.h"

#include <QDir>
#include <QFile>
#include <QSettings>

namespace velumo::test {

PrivateHome::PrivateHome() {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath(QStringLiteral("config")));
    const QString run = m_dir.filePath(QStringLiteral("run"));
    QDir().mkpath(run);
    // The cache refuses a base folder that others may read.
    QFile::setPermissions(run, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", run.toUtf8());
}

}  // namespace velumo::test
