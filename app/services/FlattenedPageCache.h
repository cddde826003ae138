#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <string>

namespace velumo {

// Flattened pages (one-page PDFs showing a page rendered with its annotations) kept as
// files for the session, so a second merge of the same files (another layout, paper or
// crop, or a print with another configuration) does not render them again. A page is
// known by its file's path, size and modification time and its index, so a changed file
// is rendered anew. Off until a folder is set (the window sets one in its cache and empties
// it at close); bounded in bytes, the least recently used pages go first. Any thread may use it.
class FlattenedPageCache {
public:
    static constexpr std::size_t DEFAULT_LIMIT_BYTES = 256u * 1024u * 1024u;

    static FlattenedPageCache& instance();

    // An empty folder turns the cache off.
    void set_folder(const QString& folder, std::size_t limit_bytes = DEFAULT_LIMIT_BYTES);
    // nullptr when the page is not kept (or its file changed since).
    std::shared_ptr<const std::string> find(const QString& file_path, int page_index);
    void store(const QString& file_path, int page_index, const std::string& pdf_bytes);
    // Forgets every page and deletes their files.
    void clear();
    std::size_t size_bytes() const;

private:
    FlattenedPageCache();
    ~FlattenedPageCache();
    struct Private;
    std::unique_ptr<Private> d;
};

}  // namespace velumo
