/*
 * Opens a zip held in memory and indexes its entry names by their case-folded form. References
 * from the document's parts go through resolve, which tries several readings and returns the
 * archive's own spelling, and read then unpacks that entry. The archive, the stream and the
 * running total of unpacked bytes are shared by all reads of one object.
 */
#include "OfdPackage.h"

#include <QStringList>

namespace velumo {

// Keeps a reference to the context, which must outlive this object because the destructor uses it
// too. The stream reads straight from the buffer of m_bytes, so that member has to stay unmodified
// while the stream is open.
OfdPackage::OfdPackage(const MuPdfContext& ctx, const QByteArray& bytes) : m_ctx(ctx), m_bytes(bytes) {
    if (m_bytes.size() > MAX_FILE_BYTES) throw ServiceError(QStringLiteral("OFD 文件过大，无法读取"));
    try {
        const auto* data = reinterpret_cast<const unsigned char*>(m_bytes.constData());
        const auto size = size_t(m_bytes.size());
        m_stream = ctx.call([&] { return fz_open_memory(ctx, data, size); });
        m_archive = ctx.call([&] { return fz_open_zip_archive_with_stream(ctx, m_stream); });
        const int count = ctx.call([&] { return fz_count_archive_entries(ctx, m_archive); });
        if (count > MAX_ENTRIES) throw ServiceError(QStringLiteral("OFD 文件包含的条目过多，无法读取"));
        for (int i = 0; i < count; ++i) {
            const char* name = ctx.call([&] { return fz_list_archive_entry(ctx, m_archive, i); });
            if (!name) continue;
            const QString entry = QString::fromUtf8(name);
            // Entries whose names differ only in case share one key, and the one listed later
            // wins.
            m_entries.insert(entry.toCaseFolded(), entry);
        }
    } catch (const MuPdfError& error) {
        // A constructor that throws gets no destructor call, so whatever was opened so far is
        // dropped here.
        if (m_archive) fz_drop_archive(m_ctx, m_archive);
        if (m_stream) fz_drop_stream(m_ctx, m_stream);
        throw ServiceError(QStringLiteral("OFD 文件不是有效的压缩包: %1").arg(error.message()));
    } catch (...) {
        if (m_archive) fz_drop_archive(m_ctx, m_archive);
        if (m_stream) fz_drop_stream(m_ctx, m_stream);
        throw;
    }
}

// Runs before the members are destroyed, so the memory behind the stream still exists while both
// handles are dropped.
OfdPackage::~OfdPackage() {
    if (m_archive) fz_drop_archive(m_ctx, m_archive);
    if (m_stream) fz_drop_stream(m_ctx, m_stream);
}

QString OfdPackage::folder_of(const QString& entry) {
    const qsizetype slash = entry.lastIndexOf(u'/');
    return slash < 0 ? QString() : entry.left(slash);
}

// Treats backslashes as separators and resolves dots purely on the text:
// "Doc_0/Pages/../Res\a.png" becomes "Doc_0/Res/a.png". A path that cancels itself out, such as
// "a/..", is empty as well.
QString OfdPackage::normalise(const QString& path) {
    QStringList parts;
    for (const QString& part : QString(path).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (parts.isEmpty()) return {};
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return parts.join(u'/');
}

QString OfdPackage::_lookup(const QString& normalised) const {
    if (normalised.isEmpty()) return {};
    const QString key = normalised.toCaseFolded();
    if (auto it = m_entries.constFind(key); it != m_entries.constEnd()) return *it;
    // Some producers name a page's folder where its Content.xml is meant.
    if (auto it = m_entries.constFind(key + QStringLiteral("/content.xml")); it != m_entries.constEnd()) return *it;
    return {};
}

// Tries the nearest reading first. With base "Doc_0/Pages/Page_0", the reference "Res/a.png" is
// looked up below that base, then from the root, then below "Doc_0/Pages", and last below "Doc_0".
// A leading slash limits the search to the root.
QString OfdPackage::resolve(const QString& reference, const QString& base) const {
    const QString trimmed = reference.trimmed();
    if (trimmed.isEmpty()) return {};
    const QString from_root = normalise(trimmed);
    if (trimmed.startsWith(u'/') || trimmed.startsWith(u'\\')) return _lookup(from_root);
    const QString relative = base.isEmpty() ? from_root : normalise(base + u'/' + trimmed);
    // A name that climbs out of the package is refused, never looked up elsewhere.
    if (relative.isEmpty()) return {};
    if (QString found = _lookup(relative); !found.isEmpty()) return found;
    if (QString found = _lookup(from_root); !found.isEmpty()) return found;
    // Written relative to the document while read from a resource folder below it.
    for (QString folder = folder_of(base); !folder.isEmpty(); folder = folder_of(folder))
        if (QString found = _lookup(normalise(folder + u'/' + trimmed)); !found.isEmpty()) return found;
    return {};
}

// Expects a name that resolve returned, since the archive is asked for it exactly as passed.
QByteArray OfdPackage::read(const QString& entry) const {
    if (entry.isEmpty() || !m_entries.contains(entry.toCaseFolded()))
        throw ServiceError(QStringLiteral("OFD 文件缺少部件: %1").arg(entry));
    const QByteArray name = entry.toUtf8();
    const char* raw_name = name.constData();
    fz_stream* stream = nullptr;
    try {
        stream = m_ctx.call([&] { return fz_open_archive_entry(m_ctx, m_archive, raw_name); });
    } catch (const MuPdfError& error) {
        throw ServiceError(QStringLiteral("OFD 文件的部件 %1 无法读取: %2").arg(entry, error.message()));
    }
    // Read in pieces and stop at the cap: the declared size of a hostile entry means nothing.
    QByteArray out;
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    auto* buffer = reinterpret_cast<unsigned char*>(chunk.data());
    const auto chunk_size = size_t(chunk.size());
    try {
        for (;;) {
            const size_t got = m_ctx.call([&] { return fz_read(m_ctx, stream, buffer, chunk_size); });
            if (got == 0) break;
            out.append(chunk.constData(), qsizetype(got));
            m_total_read += qint64(got);
            // Checked after each piece, so the output exceeds a cap by less than one 64 KiB chunk
            // before the throw. The total grows over the life of the object, and reading the same
            // entry twice counts twice.
            if (out.size() > MAX_ENTRY_BYTES || m_total_read > MAX_TOTAL_BYTES)
                throw ServiceError(QStringLiteral("OFD 文件的部件 %1 解压后过大，已拒绝读取").arg(entry));
        }
    } catch (const MuPdfError& error) {
        fz_drop_stream(m_ctx, stream);
        throw ServiceError(QStringLiteral("OFD 文件的部件 %1 已损坏: %2").arg(entry, error.message()));
    } catch (...) {
        fz_drop_stream(m_ctx, stream);
        throw;
    }
    fz_drop_stream(m_ctx, stream);
    return out;
}

// Only a reference that resolves to nothing gives empty bytes; an entry that exists but is damaged
// or too large still throws.
QByteArray OfdPackage::read_optional(const QString& reference, const QString& base) const {
    const QString entry = resolve(reference, base);
    if (entry.isEmpty()) return {};
    return read(entry);
}

}  // namespace velumo
