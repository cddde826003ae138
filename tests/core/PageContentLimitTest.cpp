#include "core/PageContentLimit.h"
#include "utils/ServiceError.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <gtest/gtest.h>

#include <memory>

using namespace velumo;

namespace {

// Hands out `size` spaces one byte at a time and counts every byte taken from it, so
// a test sees how far the content was read.
class CountedSpaces : public QPDFObjectHandle::StreamDataProvider {
public:
    CountedSpaces(int size, std::shared_ptr<qint64> taken) : m_size(size), m_taken(std::move(taken)) {}
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        static const unsigned char space = ' ';
        for (int i = 0; i < m_size; ++i) {
            ++*m_taken;
            pipeline->write(&space, 1);
        }
        pipeline->finish();
    }

private:
    int m_size;
    std::shared_ptr<qint64> m_taken;
};

// A page whose /Contents is one stream per given size (bytes of spaces), or an array of
// them when there are several; `as_array` forces the array form. `taken` counts the
// bytes read from all of them.
QPDFPageObjectHelper page_with_contents(QPDF& pdf, const std::vector<int>& sizes, bool as_array,
                                        const std::shared_ptr<qint64>& taken) {
    pdf.emptyPDF();
    QPDFObjectHandle page =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] /Resources << >> >>"));
    std::vector<QPDFObjectHandle> streams;
    for (int size : sizes) {
        QPDFObjectHandle stream = QPDFObjectHandle::newStream(&pdf);
        stream.replaceStreamData(std::make_shared<CountedSpaces>(size, taken), QPDFObjectHandle::newNull(),
                                 QPDFObjectHandle::newNull());
        streams.push_back(stream);
    }
    if (!as_array && streams.size() == 1)
        page.replaceKey("/Contents", streams.front());
    else if (!streams.empty())
        page.replaceKey("/Contents", QPDFObjectHandle::newArray(streams));
    pdf.addPage(page, false);
    return QPDFPageDocumentHelper(pdf).getAllPages().front();
}

}  // namespace

TEST(PageContentLimitTest, ContentUpToTheLimitPassesAndBeyondItIsRefused) {
    constexpr qint64 LIMIT = 1000;
    struct {
        const char* name;
        std::vector<int> sizes;
        bool as_array;
        bool refused;
    } cases[] = {
        {"no content", {}, false, false},
        {"exactly the limit", {1000}, false, false},
        {"one byte over", {1001}, false, true},
        {"streams of an array add up", {600, 401}, true, true},
        {"array within the limit", {600, 400}, true, false},
        {"far over the limit", {100000}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPDF pdf;
        const auto taken = std::make_shared<qint64>(0);
        QPDFPageObjectHelper page = page_with_contents(pdf, c.sizes, c.as_array, taken);
        if (c.refused) {
            try {
                PageContentLimit::check(page, 3, LIMIT);
                ADD_FAILURE() << "not refused";
            } catch (const ServiceError& error) {
                EXPECT_TRUE(error.message().startsWith(QStringLiteral("PDF 第 3 页的内容"))) << error.what();
            }
            // Counting stops just past the limit, not at the end of the content.
            EXPECT_LE(*taken, 1001);
        } else {
            EXPECT_NO_THROW(PageContentLimit::check(page, 3, LIMIT));
        }
    }
}
