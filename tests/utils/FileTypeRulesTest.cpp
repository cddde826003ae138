/*
 * Checks which paths count as a PDF, an image or neither. One test runs the three predicates over
 * a shared table of paths, and the other looks at the extension string itself. Both rely on the
 * last dot of the last path component.
 */
#include "utils/FileTypeRules.h"

#include <gtest/gtest.h>

using namespace velumo;

namespace {

struct Case {
    const char* path;
    bool pdf;
    bool image;
};

TEST(FileTypeRulesTest, ExtensionDecidesTypeWithoutRegardToCase) {
    const Case cases[] = {
        {"A.PDF", true, false},
        {"dir/b.Jpeg", false, true},
        {"scan.png", false, true},
        {"scan.JPG", false, true},
        {"scan.bmp", false, true},
        {"scan.tif", false, true},
        {"scan.TIFF", false, true},
        {"c.gif", false, false},
        {"d.pdf.bak", false, false},
        {"no_extension", false, false},
        {".pdf", false, false},               // leading dot: a hidden name, no extension
        {"invoice.", false, false},           // trailing dot: no extension
        {"folder.pdf/readme", false, false},  // only the last component counts
        {"发票 2024.pdf", true, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        const QString path = QString::fromUtf8(c.path);
        // All rows share the same three assertions, so the trace tells which path failed.
        SCOPED_TRACE(c.path);
        EXPECT_EQ(is_pdf_file(path), c.pdf);
        EXPECT_EQ(is_image_file(path), c.image);
        EXPECT_EQ(is_supported_invoice_file(path), c.pdf || c.image);
    }
}

TEST(FileTypeRulesTest, ExtensionIsLowerCaseFromLastDot) {
    EXPECT_EQ(file_extension(QStringLiteral("a.b.JPEG")), QStringLiteral(".jpeg"));
    // The last dot is at index 1, so it is not a leading dot and the extension counts; a bare
    // ".pdf" has none.
    EXPECT_EQ(file_extension(QStringLiteral("..pdf")), QStringLiteral(".pdf"));
    EXPECT_EQ(file_extension(QStringLiteral("/x/.hidden")), QString());
}

}  // namespace
