#pragma once

#include <QtGlobal>

class QPDFObjectHandle;
class QPDFPageObjectHelper;

namespace velumo {

// A page's drawing instructions, decompressed, are at most this large. Invoices need a
// few hundred kilobytes; a small file whose streams inflate to gigabytes would otherwise
// keep import busy for many seconds and make the n-up merge hold all of it in memory.
class PageContentLimit {
public:
    static constexpr qint64 MAX_PAGE_CONTENT_BYTES = qint64(64) << 20;

    // Throws ServiceError naming the page when its content streams decode to more than
    // `limit` bytes. Decoding stops as soon as the limit is passed.
    static void check(QPDFPageObjectHelper& page, int page_number, qint64 limit = MAX_PAGE_CONTENT_BYTES);

private:
    // Decoded bytes of the page's content streams, counted up to just past `limit`.
    static qint64 _decoded_size(QPDFPageObjectHelper& page, qint64 limit);
};

}  // namespace velumo
