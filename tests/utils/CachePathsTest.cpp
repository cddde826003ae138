/*
 * Checks where the cache root lies and that its private base folder is accepted only in a proper
 * state. The fixture redirects the environment variables that cache_root() depends on, and each
 * test then arranges the file system and calls it again.
 */
#include "utils/CachePaths.h"

#include "utils/ServiceError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

using namespace velumo;

namespace {

// Points the temporary directory at a fresh folder and hides $XDG_RUNTIME_DIR.
class CachePathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        saved_tmp = qgetenv("TMPDIR");
        saved_runtime = qgetenv("XDG_RUNTIME_DIR");
        qputenv("TMPDIR", tmp.path().toUtf8());
        qunsetenv("XDG_RUNTIME_DIR");
        // Holds the effective user id, so for user 1000 the folder is pramble-1000.
        base = QDir(tmp.path()).filePath(QStringLiteral("pramble-%1").arg(geteuid()));
    }
    void TearDown() override {
        qputenv("TMPDIR", saved_tmp);
        if (saved_runtime.isEmpty())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", saved_runtime);
    }
    // Uses lstat, so a link reports on itself and not its target. The zeroed struct makes a
    // missing path return 0.
    static mode_t mode_of(const QString& path) {
        struct stat info {};
        ::lstat(QFile::encodeName(path).constData(), &info);
        return info.st_mode & 0777;
    }
    bool refused() {
        try {
            cache_root();
        } catch (const ServiceError&) {
            // Only a ServiceError counts as a refusal; another exception escapes and fails the
            // test.
            return true;
        }
        return false;
    }
    QTemporaryDir tmp;
    QByteArray saved_tmp;
    QByteArray saved_runtime;
    QString base;
};

TEST_F(CachePathsTest, RuntimeDirectoryIsUsedWhenSet) {
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    EXPECT_EQ(cache_root(), QDir(runtime.path()).filePath(QStringLiteral("pramble_mvp")));
    EXPECT_EQ(cache_path(QStringLiteral("logs/print.log")),
              QDir(runtime.path()).filePath(QStringLiteral("pramble_mvp/logs/print.log")));
}

TEST_F(CachePathsTest, PrivateBaseIsCreatedAndKeptAt0700) {
    EXPECT_EQ(cache_root(), QDir(base).filePath(QStringLiteral("pramble_mvp")));
    EXPECT_EQ(mode_of(base), 0700u);
    ::chmod(QFile::encodeName(base).constData(), 0777);
    // The folder was just opened to everyone, so this call must tighten an existing folder as well
    // as create one.
    EXPECT_EQ(cache_root(), QDir(base).filePath(QStringLiteral("pramble_mvp")));
    EXPECT_EQ(mode_of(base), 0700u);
}

TEST_F(CachePathsTest, PlantedLinksFilesAndForeignFoldersAreRefused) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QFile::link(elsewhere.path(), base));
    EXPECT_TRUE(refused());
    // Removes the link itself, not its target, freeing the path for the next case.
    QFile::remove(base);

    QFile file(base);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(refused());
    QFile::remove(base);

    // Placed after the first two cases so they run for every user.
    if (geteuid() != 0) GTEST_SKIP() << "only root can hand a folder to another user";
    ASSERT_EQ(::mkdir(QFile::encodeName(base).constData(), 0700), 0);
    // The mode is already 0700, so only the owner can cause the refusal.
    ASSERT_EQ(::chown(QFile::encodeName(base).constData(), 65534, 65534), 0);
    EXPECT_TRUE(refused());
}

}  // namespace
