#include "core/PageContentLimit.h"
#include "utils/ServiceError.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <gtest/gtest.h>

using namespace velumo;

namespace {

// A page whose /Contents is one stream per given size (bytes of spaces), or an array of
// them when there are several; `as_array` forces the array form.
QPDFPageObjectHelper page_with_contents(QPDF& pdf, const std::vector<int>& sizes, bool as_array) {
    pdf.emptyPDF();
    QPDFObjectHandle page =
        pdf.makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 595 842] /Resources << >> >>"));
    std::vector<QPDFObjectHandle> streams;
    for (int size : sizes) streams.push_back(QPDFObjectHandle::newStream(&pdf, std::string(size_t(size), ' ')));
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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QPDF pdf;
        QPDFPageObjectHelper page = page_with_contents(pdf, c.sizes, c.as_array);
        if (c.refused) {
            try {
                PageContentLimit::check(page, 3, LIMIT);
                ADD_FAILURE() << "not refused";
            } catch (const ServiceError& error) {
                EXPECT_TRUE(error.message().startsWith(QStringLiteral("PDF 第 3 页的内容"))) << error.what();
            }
            // Counting stops just past the limit, not at the end of the content.
            EXPECT_LE(PageContentLimit::_decoded_size(page, LIMIT), 1001);
        } else {
            EXPECT_NO_THROW(PageContentLimit::check(page, 3, LIMIT));
        }
    }
}
