/*
 * Keeps finished page files in one folder and an index of them in memory, both guarded by one
 * mutex. A lookup derives the key from the file's present state, reads the cached file without the
 * lock, then takes the lock again to confirm the entry and mark it as recently used. Storing makes
 * room first, writes the file and only then records it. The index starts empty, so files already
 * in the folder are not found.
 */
#include "FlattenedPageCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <list>
#include <map>
#include <mutex>
#include <optional>

namespace velumo {

namespace {

// The page's file name in the cache: a digest of the path, size, modification time and index.
std::optional<QString> key_of(const QString& file_path, int page_index) {
    const QFileInfo info(file_path);
    // A missing file or a folder has no key, which find treats as a miss and store as nothing to
    // keep.
    if (!info.isFile()) return std::nullopt;
    const QString identity = QStringLiteral("%1\n%2\n%3\n%4")
                                 .arg(info.absoluteFilePath())
                                 .arg(info.size())
                                 .arg(info.lastModified().toMSecsSinceEpoch())
                                 .arg(page_index);
    return QString::fromLatin1(QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha256).toHex()) +
           QStringLiteral(".pdf");
}

}  // namespace

struct FlattenedPageCache::Private {
    mutable std::mutex mutex;
    QString folder;
    std::size_t limit = DEFAULT_LIMIT_BYTES;
    std::size_t bytes = 0;
    std::list<QString> order;  // most recently used first
    // Each entry holds its size and its place in order. List iterators survive moves and the
    // removal of other elements, so these places stay valid.
    std::map<QString, std::pair<std::size_t, std::list<QString>::iterator>> entries;

    void forget(const QString key) {  // a copy: the caller may pass an element of order
        const auto it = entries.find(key);
        if (it == entries.end()) return;
        bytes -= it->second.first;
        order.erase(it->second.second);
        entries.erase(it);
        QFile::remove(QDir(folder).filePath(key));
    }

    // The caller holds the mutex. With 250 bytes held in pages of 30 and a target of 200, two
    // pages go and 190 bytes remain.
    void evict_to(std::size_t target) {
        while (bytes > target && !order.empty()) forget(order.back());
    }
};

FlattenedPageCache::FlattenedPageCache() : d(std::make_unique<Private>()) {}

FlattenedPageCache::~FlattenedPageCache() = default;

FlattenedPageCache& FlattenedPageCache::instance() {
    static FlattenedPageCache cache;
    return cache;
}

void FlattenedPageCache::set_folder(const QString& folder, std::size_t limit_bytes) {
    // Must run before the lock, since clear takes the same non-recursive mutex, and before the
    // folder changes, since forget deletes files by the old folder.
    clear();
    const std::lock_guard lock(d->mutex);
    d->folder = folder;
    d->limit = limit_bytes;
}

std::shared_ptr<const std::string> FlattenedPageCache::find(const QString& file_path, int page_index) {
    const std::optional<QString> key = key_of(file_path, page_index);
    if (!key) return nullptr;
    QString path;
    std::size_t size = 0;
    {
        const std::lock_guard lock(d->mutex);
        const auto it = d->entries.find(*key);
        if (d->folder.isEmpty() || it == d->entries.end()) return nullptr;
        path = QDir(d->folder).filePath(*key);
        size = it->second.first;
    }
    // Read outside the lock: the flattening threads look pages up at the same time.
    QFile file(path);
    const QByteArray content = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    const std::lock_guard lock(d->mutex);
    // Searched again because another thread may have dropped the entry during the read, which
    // would leave the earlier iterator dangling.
    const auto it = d->entries.find(*key);
    if (it == d->entries.end()) return nullptr;
    // Also catches a file that could not be opened, which reads as empty; the entry is dropped and
    // the page counts as a miss.
    if (std::size_t(content.size()) != size) {
        d->forget(*key);
        return nullptr;
    }
    d->order.splice(d->order.begin(), d->order, it->second.second);
    return std::make_shared<const std::string>(content.constData(), std::size_t(content.size()));
}

void FlattenedPageCache::store(const QString& file_path, int page_index, const std::string& pdf_bytes) {
    const std::lock_guard lock(d->mutex);
    // Refusing pages above the limit also keeps the unsigned subtraction below from wrapping
    // around.
    if (d->folder.isEmpty() || pdf_bytes.size() > d->limit) return;
    const std::optional<QString> key = key_of(file_path, page_index);
    if (!key) return;
    // An older copy of the same page goes first, so its bytes do not push out other pages.
    d->forget(*key);
    d->evict_to(d->limit - pdf_bytes.size());
    // Written whole or not at all; a page that cannot be kept is simply rendered again.
    if (!QDir().mkpath(d->folder)) return;
    QSaveFile file(QDir(d->folder).filePath(*key));
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(pdf_bytes.data(), qint64(pdf_bytes.size())) != qint64(pdf_bytes.size()) || !file.commit())
        return;
    d->order.push_front(*key);
    d->bytes += pdf_bytes.size();
    d->entries.emplace(*key, std::pair{pdf_bytes.size(), d->order.begin()});
}

void FlattenedPageCache::clear() {
    const std::lock_guard lock(d->mutex);
    while (!d->order.empty()) d->forget(d->order.back());
}

std::size_t FlattenedPageCache::size_bytes() const {
    const std::lock_guard lock(d->mutex);
    return d->bytes;
}

}  // namespace velumo
