/*
 * Resolves cache locations by layering: cache_path builds on cache_root, which builds on
 * cache_base. Nothing is remembered, so each call repeats the directory checks and can throw.
 */
#include "CachePaths.h"

#include "utils/ServiceError.h"

#include <QDir>
#include <QFileInfo>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

namespace velumo {

namespace {

#ifndef Q_OS_WIN
QString unsafe_base(const QString& path, const QString& reason) {
    return QStringLiteral("临时缓存目录不安全: %1 (%2)").arg(path, reason);
}

// A planted link or another user's folder here would let them redirect our writes.
QString private_temp_base() {
    const QString path =
        QDir(QDir::tempPath()).filePath(QStringLiteral("pramble-%1").arg(static_cast<qulonglong>(geteuid())));
    const QByteArray native = QFile::encodeName(path);
    // An existing entry is the normal case after the first run, so EEXIST passes and the checks
    // below decide.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw ServiceError(
            QStringLiteral("无法创建临时缓存目录: %1 (%2)").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
    struct stat info {};
    // lstat does not follow links, so a symbolic link fails the directory test even when it points
    // to a directory.
    if (::lstat(native.constData(), &info) != 0)
        throw ServiceError(unsafe_base(path, QString::fromLocal8Bit(std::strerror(errno))));
    if (!S_ISDIR(info.st_mode)) throw ServiceError(unsafe_base(path, QStringLiteral("不是目录")));
    if (info.st_uid != geteuid()) throw ServiceError(unsafe_base(path, QStringLiteral("属于其他用户")));
    // Reached only for our own directory. Mode 0755 leaves 055 under the mask and is tightened to
    // 0700.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0)
        throw ServiceError(unsafe_base(path, QString::fromLocal8Bit(std::strerror(errno))));
    return path;
}
#endif

}  // namespace

QString cache_base() {
#ifdef Q_OS_WIN
    return QDir::tempPath();
#else
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A variable naming something other than an existing directory falls through to the private
    // base.
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) return QDir(runtime).absolutePath();
    return private_temp_base();
#endif
}

QString cache_root() { return QDir(cache_base()).filePath(QStringLiteral("pramble_mvp")); }

QString cache_path(const QString& relative) { return QDir(cache_root()).filePath(relative); }

}  // namespace velumo
