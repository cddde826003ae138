/*
 * Checks how OfdPackage turns the references inside an OFD file into entry names and how it reads
 * those entries. The packages are built in memory with short marker contents, so a read shows at
 * once which entry was reached.
 */
#include "core/OfdPackage.h"
#include "support/OfdTestPackage.h"
#include "utils/ServiceError.h"

#include <gtest/gtest.h>

using namespace velumo;

namespace {

TEST(OfdPackageTest, ReferencesResolveLenientlyButNeverOutOfThePackage) {
    test::OfdTestPackage parts;
    parts.add(QStringLiteral("OFD.xml"), "root")
        .add(QStringLiteral("Doc_0/Document.xml"), "document")
        .add(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"), "page")
        .add(QStringLiteral("Doc_0/Res/image_1.png"), "image");
    // The package works through this context, so it is declared first and destroyed last.
    MuPdfContext ctx;
    const OfdPackage package(ctx, parts.zip());
    // `base` is the folder of the referring part, and an empty `entry` means the reference leads
    // nowhere. From Doc_0, one `..` reaches the root and finds OFD.xml; a second would climb above
    // it and gives an empty result.
    const struct {
        const char* reference;
        const char* base;
        const char* entry;
    } cases[] = {
        {"Doc_0/Document.xml", "", "Doc_0/Document.xml"},
        {"/Doc_0/Document.xml", "Doc_0/Pages", "Doc_0/Document.xml"},
        {"doc_0/DOCUMENT.XML", "", "Doc_0/Document.xml"},  // letter case
        {"Pages/Page_0/Content.xml", "Doc_0", "Doc_0/Pages/Page_0/Content.xml"},
        {"Pages\\Page_0\\Content.xml", "Doc_0", "Doc_0/Pages/Page_0/Content.xml"},
        {"Pages/Page_0", "Doc_0", "Doc_0/Pages/Page_0/Content.xml"},  // a folder named for its content
        {"image_1.png", "Doc_0/Res", "Doc_0/Res/image_1.png"},
        {"Res/image_1.png", "Doc_0/Pages", "Doc_0/Res/image_1.png"},  // relative to the document
        {"./Pages/../Document.xml", "Doc_0", "Doc_0/Document.xml"},
        {"../OFD.xml", "Doc_0", "OFD.xml"},
        {"../../OFD.xml", "Doc_0", ""},  // climbs out
        {"/../OFD.xml", "", ""},
        {"missing.xml", "Doc_0", ""},
        {"", "Doc_0", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reference);
        EXPECT_EQ(package.resolve(QString::fromUtf8(c.reference), QString::fromUtf8(c.base)),
                  QString::fromUtf8(c.entry));
    }
    EXPECT_EQ(package.read(QStringLiteral("Doc_0/Res/image_1.png")), QByteArray("image"));
    EXPECT_THROW((void)package.read(QStringLiteral("missing.xml")), ServiceError);
}

TEST(OfdPackageTest, AnEntryInflatingPastItsCapIsRefused) {
    // One byte over the cap, the smallest size that has to be refused.
    const QByteArray zeros(OfdPackage::MAX_ENTRY_BYTES + 1, '\0');
    test::OfdTestPackage parts;
    parts.add(QStringLiteral("OFD.xml"), zeros);
    MuPdfContext ctx;
    const OfdPackage package(ctx, parts.zip());
    // Caught by hand because the message is checked too. The package is opened outside the block,
    // so the refusal has to come from read().
    try {
        (void)package.read(QStringLiteral("OFD.xml"));
        ADD_FAILURE() << "read";
    } catch (const ServiceError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("OFD 文件的部件 OFD.xml 解压后过大")));
    }
}

}  // namespace
