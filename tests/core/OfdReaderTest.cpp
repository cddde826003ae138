/*
 * Checks how OFD packages are read into pages, drawing items and invoice fields. Two tests feed
 * strings straight to the parsers for character spacing and path data. The others build a package
 * in memory from XML fragments, hand its zipped bytes to OfdReader::read and inspect the returned
 * document. The small builders below supply the fragments, and texts() flattens a page into
 * strings in drawing order, so one comparison covers both content and stacking. The last test
 * covers packages that must be refused with a ServiceError.
 */
#include "core/OfdReader.h"
#include "support/OfdTestPackage.h"
#include "utils/ServiceError.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

using namespace velumo;
using test::OfdTestPackage;

namespace {

// Each XML part written by these tests, except the plain attachment, starts with this declaration.
const QByteArray HEAD = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// The leading space lets this be appended directly to an element name, as in "<ofd:Page" + NS +
// ">".
const QByteArray NS = " xmlns:ofd=\"http://www.ofdspec.org/2016\"";

// Builds one text object whose baseline lies 3 units below the top of its Boundary. The caller
// passes Boundary through attributes. The code argument goes in unescaped, so a test can pass a
// CDATA section, and a caller must escape any markup characters itself.
QByteArray text_object(const QByteArray& id, const QByteArray& attributes, const QByteArray& code) {
    return "<ofd:TextObject ID=\"" + id + "\" Font=\"1\" Size=\"3\" " + attributes + "><ofd:TextCode X=\"0\" Y=\"3\">" +
           code + "</ofd:TextCode></ofd:TextObject>";
}

// Wraps the objects in a single layer; their order in the string is their order in the layer.
QByteArray content(const QByteArray& objects) {
    return "<ofd:Content><ofd:Layer ID=\"2\">" + objects + "</ofd:Layer></ofd:Content>";
}

// Encodes a plain image in memory through a QBuffer that writes into bytes, so no image file is
// needed. The format has to be named because a buffer has no file extension to derive it from.
QByteArray png(int width, int height, QColor color) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Collects the text of each run in item order and skips items that are not text. Because items
// keep drawing order, the first string is the lowest on the page and the last is the topmost.
std::vector<QString> texts(const OfdPage& page) {
    std::vector<QString> out;
    for (const OfdItem& item : page.items)
        if (const auto* text = std::get_if<OfdText>(&item))
            for (const OfdTextRun& run : text->runs) out.push_back(QString::fromStdU32String(run.text));
    return out;
}

TEST(OfdReaderTest, DeltasExpandTheCompressedForm) {
    struct Case {
        const char* text;
        std::vector<double> expected;
    };
    // A "g" is followed by a count and a value to repeat, and plain numbers may stand between
    // groups: "g 2 1 3.175 g 2 2" reads as 1 twice, then 3.175, then 2 twice. Empty input gives an
    // empty list.
    for (const Case& c : {Case{"g 3 1.5", {1.5, 1.5, 1.5}}, Case{"g 2 1 3.175 g 2 2", {1, 1, 3.175, 2, 2}},
                          Case{"0.5 -4 2", {0.5, -4, 2}}, Case{"", {}}, Case{"g 1000000000 1", {}}}) {
        SCOPED_TRACE(c.text);
        const std::vector<double> values = OfdReader::parse_deltas(QString::fromUtf8(c.text));
        // A huge repeat count is cut off at MAX_GLYPHS_PER_RUN, so a few bytes of input cannot
        // demand a billion doubles. Only the length is compared here; the empty expected list of
        // that case is not used.
        if (QByteArray(c.text).startsWith("g 1000000000"))
            EXPECT_EQ(values.size(), size_t(OfdReader::MAX_GLYPHS_PER_RUN));
        else
            EXPECT_EQ(values, c.expected);
    }
}

TEST(OfdReaderTest, PathDataCommandsBecomeSegments) {
    struct Case {
        const char* data;
        int elements;
        QRectF bounds;
    };
    // Element counts follow QPainterPath: a move or line is one element and a cubic curve is
    // three. Closing the first path adds a line back to the start, giving 4. The quadratic curve
    // is stored as one cubic, so 1 + 3 = 4, and it peaks at y = 5, half the height of its control
    // point. The half circle takes two cubics, 1 + 6 = 7. In the last case the bad number ends the
    // reading, so only the opening move remains and "L 2 2" is dropped too.
    for (const Case& c :
         {Case{"M 0 0 L 10 0 L 10 5 C", 4, QRectF(0, 0, 10, 5)}, Case{"S 1 1 B 1 2 3 4 5 5", 4, QRectF(1, 1, 4, 4)},
          Case{"M 0 0 Q 5 10 10 0", 4, QRectF(0, 0, 10, 5)}, Case{"M 0 5 A 5 5 0 1 1 10 5", 7, QRectF(0, 0, 10, 5)},
          Case{"M 0 0 L 1 x L 2 2", 1, QRectF()}}) {
        SCOPED_TRACE(c.data);
        const QPainterPath path = OfdReader::parse_path_data(QString::fromUtf8(c.data));
        EXPECT_EQ(path.elementCount(), c.elements);
        // A null rectangle marks the case without an expected outline; there the element count
        // alone decides.
        if (!c.bounds.isNull()) {
            EXPECT_NEAR(path.boundingRect().left(), c.bounds.left(), 0.05);
            EXPECT_NEAR(path.boundingRect().right(), c.bounds.right(), 0.05);
            EXPECT_NEAR(path.boundingRect().bottom(), c.bounds.bottom(), 0.3);
        }
    }
}

TEST(OfdReaderTest, PagesComeFromTheDocumentNotTheZipListing) {
    // The page gets its size from its own PhysicalBox, and its text comes as CDATA, which must
    // reach the run without the wrapper. The second page file added below is present in the zip
    // but is not entered in the document's page list, so it must not appear as a page.
    OfdTestPackage package =
        OfdTestPackage::single_page("<ofd:Area><ofd:PhysicalBox>0 0 210 140</ofd:PhysicalBox></ofd:Area>" +
                                    content(text_object("3", "Boundary=\"10 10 50 5\"", "<![CDATA[发票号码]]>")));
    package.add(
        QStringLiteral("Doc_0/Pages/Page_1/Content.xml"),
        HEAD + "<ofd:Page" + NS + ">" + content(text_object("4", "Boundary=\"0 0 5 5\"", "占位")) + "</ofd:Page>");
    const OfdDocument document = OfdReader::read(package.zip());
    // Stops here if the count is wrong, since the following lines index pages[0].
    ASSERT_EQ(document.pages.size(), 1u);
    EXPECT_EQ(document.pages[0].id, QStringLiteral("7"));
    EXPECT_EQ(document.pages[0].width_mm, 210);
    EXPECT_EQ(document.pages[0].height_mm, 140);
    EXPECT_EQ(texts(document.pages[0]), std::vector<QString>{QStringLiteral("发票号码")});
    const auto& text = std::get<OfdText>(document.pages[0].items[0]);
    // Boundary origin plus the TextCode position, in page millimetres.
    EXPECT_EQ(text.to_page.map(QPointF(0, 3)), QPointF(10, 13));
}

TEST(OfdReaderTest, TemplatesAreDrawnBelowOrAboveAsTheirZOrderSays) {
    // Template 20 is marked Foreground and must end up above the page text; 21 has no ZOrder and
    // must end up below it. The location of 21 starts with a slash and differs in case from the
    // stored name Doc_0/Tpls/Bottom.xml, so this also checks that paths are resolved from the
    // package root and matched without regard to case.
    OfdTestPackage package = OfdTestPackage::single_page(
        "<ofd:Template TemplateID=\"20\" ZOrder=\"Foreground\"/><ofd:Template TemplateID=\"21\"/>" +
            content(text_object("3", "Boundary=\"0 0 5 5\"", "页")),
        "<ofd:CommonData><ofd:TemplatePage ID=\"20\" BaseLoc=\"Tpls/Top.xml\"/>"
        "<ofd:TemplatePage ID=\"21\" BaseLoc=\"/doc_0/tpls/BOTTOM.XML\"/></ofd:CommonData>");
    package.add(QStringLiteral("Doc_0/Tpls/Top.xml"), HEAD + "<ofd:Page" + NS + "><ofd:Template TemplateID=\"21\"/>" +
                                                          content(text_object("5", "Boundary=\"0 0 5 5\"", "上")) +
                                                          "</ofd:Page>");
    // A template that names the first again: the loop is drawn once, not forever.
    package.add(QStringLiteral("Doc_0/Tpls/Bottom.xml"),
                HEAD + "<ofd:Page" + NS + "><ofd:Template TemplateID=\"20\" ZOrder=\"Foreground\"/>" +
                    content(text_object("6", "Boundary=\"0 0 5 5\"", "下")) + "</ofd:Page>");
    const OfdDocument document = OfdReader::read(package.zip());
    // Document.xml has two CommonData here; the second names the templates.
    ASSERT_EQ(document.pages.size(), 1u);
    const std::vector<QString> drawn = texts(document.pages[0]);
    ASSERT_FALSE(drawn.empty());
    // The bottom template must be drawn first and the top one last, whatever is repeated in
    // between.
    EXPECT_EQ(drawn.front(), QStringLiteral("下"));
    EXPECT_EQ(drawn.back(), QStringLiteral("上"));
    // An upper bound instead of an exact count: the two templates refer to each other, and the
    // test only requires that following them comes to an end soon.
    EXPECT_LE(drawn.size(), 8u);

    // A template that is not well formed leaves the page's own content.
    OfdTestPackage damaged = OfdTestPackage::single_page(
        "<ofd:Template TemplateID=\"20\"/>" + content(text_object("3", "Boundary=\"0 0 5 5\"", "页")),
        "<ofd:CommonData><ofd:TemplatePage ID=\"20\" BaseLoc=\"Tpls/Broken.xml\"/></ofd:CommonData>");
    // Both Page and Content are left open, so parsing this part fails while the page that refers
    // to it is intact.
    damaged.add(QStringLiteral("Doc_0/Tpls/Broken.xml"), HEAD + "<ofd:Page" + NS + "><ofd:Content>");
    EXPECT_EQ(texts(OfdReader::read(damaged.zip()).pages[0]), std::vector<QString>{QStringLiteral("页")});
}

TEST(OfdReaderTest, SealGoesOnThePageItsPageRefNamesByID) {
    // The length is given explicitly because the fourth byte is zero and would end the string
    // early. The PNG sits between leading bytes and trailing text, so the reader has to find the
    // picture inside the signed value.
    QByteArray signed_value = QByteArray("\x30\x82\x10\x00 DER header bytes ", 20) + png(8, 8, Qt::red) + "trailing";
    // The page has ID 7. A reader that took PageRef for a position would put the second stamp,
    // PageRef 1, on this page; matching by ID finds no page for it. The locations in the signature
    // files are relative to the file that names them, such as Sign_0/Signature.xml below
    // Doc_0/Signs.
    OfdTestPackage package =
        OfdTestPackage::single_page(content(text_object("3", "Boundary=\"0 0 5 5\"", "一")), {},
                                    "<ofd:Signatures>/Doc_0/Signs/Signatures.xml</ofd:Signatures>");
    package.add(QStringLiteral("Doc_0/Signs/Signatures.xml"),
                HEAD + "<ofd:Signatures" + NS +
                    "><ofd:Signature ID=\"1\" BaseLoc=\"Sign_0/Signature.xml\"/>"
                    "</ofd:Signatures>");
    package.add(QStringLiteral("Doc_0/Signs/Sign_0/Signature.xml"),
                HEAD + "<ofd:Signature" + NS +
                    "><ofd:SignedInfo>"
                    "<ofd:StampAnnot ID=\"1\" PageRef=\"7\" Boundary=\"90 8 30 20\"/>"
                    "<ofd:StampAnnot ID=\"2\" PageRef=\"1\" Boundary=\"0 0 30 20\"/></ofd:SignedInfo>"
                    "<ofd:SignedValue>SignedValue.dat</ofd:SignedValue></ofd:Signature>");
    package.add(QStringLiteral("Doc_0/Signs/Sign_0/SignedValue.dat"), signed_value);
    const OfdDocument document = OfdReader::read(package.zip());
    ASSERT_EQ(document.pages.size(), 1u);
    // The seal must be the last item, which puts it on top of the page's text. If the last item is
    // of another kind, get_if gives null and the next line stops the test.
    const auto* seal = std::get_if<OfdImage>(&document.pages[0].items.back());
    ASSERT_NE(seal, nullptr);
    // An image item is drawn in a unit square, and to_page stretches it onto the stamp's Boundary:
    // x runs from 90 to 120 and y from 8 to 28.
    EXPECT_EQ(seal->to_page.mapRect(QRectF(0, 0, 1, 1)), QRectF(90, 8, 30, 20));
    // The data must begin at the PNG signature, with the bytes in front of it removed.
    EXPECT_TRUE(seal->data.startsWith("\x89PNG"));
    // Page ID 1 does not exist: the second stamp is left out.
    EXPECT_EQ(document.pages[0].items.size(), 2u);
}

TEST(OfdReaderTest, StructuredFieldsFollowObjectReferencesAndSkipBrokenFiles) {
    // The tag file holds no values, only references to these text objects by ID. The amount is
    // split over objects 31 and 32, so it has to be put together from two references. Broken.xml
    // is listed before the good tag file, so giving up at the first failure would lose the tag
    // fields.
    OfdTestPackage package = OfdTestPackage::single_page(content(text_object("30", "Boundary=\"0 0 5 5\"", "12345678") +
                                                                 text_object("31", "Boundary=\"0 10 5 5\"", "¥") +
                                                                 text_object("32", "Boundary=\"5 10 5 5\"", "4449.00")),
                                                         "<ofd:CustomTags>Tags/CustomTags.xml</ofd:CustomTags>"
                                                         "<ofd:Attachments>Attachs/Attachments.xml</ofd:Attachments>");
    package.add(QStringLiteral("Doc_0/Tags/CustomTags.xml"),
                HEAD + "<ofd:CustomTags" + NS +
                    "><ofd:CustomTag><ofd:FileLoc>Broken.xml</ofd:FileLoc></ofd:CustomTag>"
                    "<ofd:CustomTag><ofd:FileLoc>CustomTag.xml</ofd:FileLoc></ofd:CustomTag></ofd:CustomTags>");
    package.add(QStringLiteral("Doc_0/Tags/Broken.xml"), HEAD + "<:eInvoice xmlns:=\"\"><InvoiceNo>1</InvoiceNo>");
    package.add(QStringLiteral("Doc_0/Tags/CustomTag.xml"),
                HEAD + "<ofd:root" + NS +
                    "><ofd:InvoiceNo><ofd:ObjectRef PageRef=\"7\">30</ofd:ObjectRef></ofd:InvoiceNo>"
                    "<ofd:TaxInclusiveTotalAmount><ofd:ObjectRef PageRef=\"7\">31</ofd:ObjectRef>"
                    "<ofd:ObjectRef PageRef=\"7\">32</ofd:ObjectRef></ofd:TaxInclusiveTotalAmount></ofd:root>");
    package.add(QStringLiteral("Doc_0/Attachs/Attachments.xml"),
                HEAD + "<ofd:Attachments" + NS +
                    "><ofd:Attachment ID=\"1\"><ofd:FileLoc>inv.xml</ofd:FileLoc>"
                    "</ofd:Attachment></ofd:Attachments>");
    package.add(QStringLiteral("Doc_0/Attachs/inv.xml"),
                "<xbrl xmlns:inv=\"urn:x\"><inv:NumberOfInvoice>87654321</inv:NumberOfInvoice>"
                "<inv:DateOfIssue>2022-09-01</inv:DateOfIssue></xbrl>");
    const OfdDocument document = OfdReader::read(package.zip());
    EXPECT_EQ(document.tag_fields.invoice_number, QStringLiteral("12345678"));
    EXPECT_EQ(document.tag_fields.total_amount, QStringLiteral("¥4449.00"));
    // The attachment carries a different number from the tags on purpose: it shows that the two
    // sources are kept apart and neither overwrites the other. Its values stand directly in the
    // elements, without references.
    EXPECT_EQ(document.attachment_fields.invoice_number, QStringLiteral("87654321"));
    EXPECT_EQ(document.attachment_fields.issue_date, QStringLiteral("2022-09-01"));
}

TEST(OfdReaderTest, PackagesThatCannotBeReadSaySo) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Puts the given markup into an otherwise complete package, so that a failure comes from the
    // content of Document.xml and not from a missing entry file.
    auto with_document = [](const QByteArray& document) {
        return OfdTestPackage()
            .add(QStringLiteral("OFD.xml"), HEAD + "<ofd:OFD" + NS +
                                                "><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>"
                                                "</ofd:DocBody></ofd:OFD>")
            .add(QStringLiteral("Doc_0/Document.xml"), HEAD + "<ofd:Document" + NS + ">" + document + "</ofd:Document>")
            .zip();
    };
    // An empty page list counts as an error, not as an empty document. In the path case,
    // "../../OFD.xml" starts in Doc_0: the first step reaches the package root and the second
    // leaves it. OFD.xml does exist at the root, so a reader that ignored the extra step would
    // find a file there.
    const std::vector<Case> cases = {
        {"not a zip", "%PDF-1.7 not a zip"},
        {"no OFD.xml", OfdTestPackage().add(QStringLiteral("readme.txt"), "hello").zip()},
        {"no pages", with_document("<ofd:Pages/>")},
        {"page file missing", with_document("<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/P.xml\"/></ofd:Pages>")},
        {"page outside the package",
         with_document("<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"../../OFD.xml\"/></ofd:Pages>")},
        {"document not well formed", with_document("<ofd:Pages>")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            (void)OfdReader::read(c.bytes);
            // Reached only when read() returns normally. An exception of another type is not
            // caught below and fails the test as well.
            ADD_FAILURE() << "read";
        } catch (const ServiceError& error) {
            // Fixes only the beginning of the message, so the detail after it may be reworded
            // freely.
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("OFD 文件"))) << error.message().toStdString();
        }
    }
}

}  // namespace
