/*
 * Measures how large a page's content becomes once decompressed, without storing it, and refuses
 * pages past a limit. The check hands the page's content streams one after another to a counting
 * pipeline that discards the bytes and throws when the running total passes the limit. The total
 * is then compared again, so the verdict rests on the count and not on how decoding ended.
 */
#include "PageContentLimit.h"

#include "utils/ServiceError.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <stdexcept>

namespace velumo {

namespace {

// Counts what the decoder produces and stops it once the limit is passed.
class CountingSink : public Pipeline {
public:
    explicit CountingSink(qint64 limit) : Pipeline("content size", nullptr), m_limit(limit) {}

    // The block that crosses the limit is counted before the throw, so a total above the limit is
    // what marks an oversized page.
    void write(unsigned char const*, size_t length) override {
        m_count += qint64(length);
        if (m_count > m_limit) throw std::length_error("page content over the limit");
    }
    // Runs at the end of a stream and must not reset the count, because one sink adds up all
    // streams of the page.
    void finish() override {}

    qint64 count() const { return m_count; }

private:
    qint64 m_limit;
    qint64 m_count = 0;
};

}  // namespace

qint64 PageContentLimit::_decoded_size(QPDFPageObjectHelper& page, qint64 limit) {
    QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
    std::vector<QPDFObjectHandle> streams;
    if (contents.isStream()) {
        streams.push_back(contents);
    } else if (contents.isArray()) {
        for (int i = 0; i < contents.getArrayNItems(); ++i)
            if (QPDFObjectHandle item = contents.getArrayItem(i); item.isStream()) streams.push_back(item);
    }
    CountingSink sink(limit);
    for (QPDFObjectHandle& stream : streams) {
        try {
            // The library may report the stop as a decoding failure instead of passing it on.
            stream.pipeStreamData(&sink, 0, qpdf_dl_generalized, true, false);
        } catch (const std::length_error&) {
        }
        if (sink.count() > limit) break;
    }
    return sink.count();
}

void PageContentLimit::check(QPDFPageObjectHelper& page, int page_number, qint64 limit) {
    // Shifting by 20 turns bytes into MiB for the message: 67108864 >> 20 is 64.
    if (_decoded_size(page, limit) > limit)
        throw ServiceError(
            QStringLiteral("PDF 第 %1 页的内容解压后超过 %2 MiB，无法处理").arg(page_number).arg(limit >> 20));
}

}  // namespace velumo
