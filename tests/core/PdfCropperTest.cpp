#include "core/PdfCropper.h"
#include "services/ComposeTestPdf.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace velumo;
using namespace velumo::testpdf;
using Rect = PdfCropper::Rect;

namespace {

constexpr double A4_W = 595.2756;
constexpr double A4_H = 841.8898;
const Rect A4{0, 0, A4_W, A4_H};

void expect_rect(const Rect& actual, const Rect& expected, double tolerance = 1e-4) {
    EXPECT_NEAR(actual.x0, expected.x0, tolerance);
    EXPECT_NEAR(actual.y0, expected.y0, tolerance);
    EXPECT_NEAR(actual.x1, expected.x1, tolerance);
    EXPECT_NEAR(actual.y1, expected.y1, tolerance);
}

PageObject first_page(const QString& path) {
    auto doc = std::make_shared<QPDF>();
    doc->processFile(path.toUtf8().constData());
    return {doc, QPDFPageDocumentHelper(*doc).getAllPages().at(0)};
}

// Writes a one-page document holding page, so it can be rendered.
void save_single(const PageObject& page, const QString& path) {
    QPDF out;
    out.emptyPDF();
    QPDFPageDocumentHelper(out).addPage(page.page, false);
    const QByteArray output_name = path.toUtf8();
    QPDFWriter writer(out, output_name.constData());
    writer.write();
}

class PdfCropperTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }
};

}  // namespace

TEST_F(PdfCropperTest, WorkedExampleGivesTheFinalBoxAndTranslation) {
    const QString file = path(QStringLiteral("invoice.pdf"));
    write_pdf(file, {{A4_W, A4_H, black_box(A4_H, 60, 50, 530, 400)}});

    PdfCropper cropper;
    const auto box = cropper._detect_crop_rect(file, 0);
    ASSERT_TRUE(box);
    expect_rect(*box, {45.8346, 38, 545.8661, 774.5386});

    const PageObject source = first_page(file);
    const PageObject cropped = cropper.apply_crop(source, file, 0);
    ASSERT_NE(cropped.page.getObjectHandle().getObjGen(), source.page.getObjectHandle().getObjGen());
    const auto [w, h] = cropped.media_box_size();
    EXPECT_NEAR(w, 500.0315, 1e-4);
    EXPECT_NEAR(h, 736.5386, 1e-4);

    const QString out = path(QStringLiteral("cropped.pdf"));
    save_single(cropped, out);
    const auto matrices = placement_matrices(out, 0);
    ASSERT_EQ(matrices.size(), 1u);
    EXPECT_NEAR(matrices[0][4], -45.8346, 1e-4);
    EXPECT_NEAR(matrices[0][5], -67.3512, 1e-4);
    // The content sits where the crop box put it.
    const auto ink = pixel_box(out, 0, dark);
    ASSERT_TRUE(ink);
    EXPECT_NEAR(ink->left(), 60 - 45.8346, 0.6);
    EXPECT_NEAR(ink->top(), 50 - 38, 0.6);
    EXPECT_NEAR(ink->right(), 530 - 45.8346, 0.6);
    EXPECT_NEAR(ink->bottom(), 400 - 38, 0.6);
}

TEST_F(PdfCropperTest, ClampingFollowsTheRuleLimits) {
    const CropRule& invoice = PdfCropper::_select_rule(QStringLiteral("a.pdf"), A4);
    expect_rect(PdfCropper::_clamp_rect({50, 38, 540, 412}, A4, invoice), {45.8346, 38, 545.8661, 774.5386});

    // The general rule never lets a side lose more than 6 %, so 88 % always stays.
    const Rect square{0, 0, 600, 600};
    const Rect tiny = PdfCropper::_clamp_rect({290, 290, 310, 310}, square, PdfCropper::DEFAULT_RULE);
    expect_rect(tiny, {36, 36, 564, 564});

    // The waybill rule may cut up to 76 % of the height from the bottom but keeps 24 %.
    const CropRule& waybill = PdfCropper::_select_rule(QStringLiteral("顺丰运单.pdf"), A4);
    const Rect short_waybill = PdfCropper::_clamp_rect({40, 20, 560, 60}, A4, waybill);
    EXPECT_NEAR(short_waybill.height(), 0.24 * A4_H, 1e-4);
    EXPECT_NEAR(short_waybill.y0, 10, 1e-9);  // widened evenly around the clamped box

    // Widening stops at the page edge; what one side cannot take is not given to the other.
    const CropRule wide{QStringLiteral("t"), 0, 99, 0, 0, 0.5, 0.5, 0.9, 0.1};
    const Rect edge = PdfCropper::_clamp_rect({10, 0, 110, 600}, square, wide);
    EXPECT_NEAR(edge.x0, 0, 1e-9);
    EXPECT_NEAR(edge.x1, 425, 1e-9);  // 425 wide, below the 540 minimum
}

TEST_F(PdfCropperTest, RuleChoiceByFileNameThenShape) {
    struct Case {
        const char16_t* name;
        Rect page;
        const char16_t* rule;
    };
    const Case cases[] = {
        {u"发票.pdf", A4, u"电子发票纵向模板"},
        {u"滴滴行程单.pdf", A4, u"行程单纵向模板"},
        {u"报销单明细.pdf", A4, u"行程单纵向模板"},  // the itinerary test comes first
        {u"快递.pdf", A4, u"运单明细模板"},
        {u"x.pdf", {0, 0, 100, 130}, u"电子发票纵向模板"},  // a = 1.3
        {u"x.pdf", {0, 0, 100, 125}, u"行程单纵向模板"},    // 1.2 <= a < 1.3
        {u"x.pdf", {0, 0, 100, 150}, u"运单明细模板"},      // 1.48 < a <= 1.6
        {u"x.pdf", {0, 0, 100, 170}, u"通用模板"},          // above 1.6
        {u"x.pdf", {0, 0, A4_H, A4_W}, u"通用模板"},        // landscape
        {u"x.pdf", {0, 0, 0.5, 1.3}, u"电子发票纵向模板"},  // width counts as at least 1
    };
    for (const Case& c : cases) {
        const QString name = QString::fromUtf16(c.name);
        EXPECT_EQ(PdfCropper::_select_rule(QStringLiteral("/some/dir/") + name, c.page).name,
                  QString::fromUtf16(c.rule))
            << name.toStdString() << " " << c.page.height();
    }
}

TEST_F(PdfCropperTest, FooterPageNumbersInTheBottomBandAreIgnored) {
    struct Case {
        const char16_t* text;
        Rect word;
        bool ignored;
    };
    const double band = 0.85 * A4_H;
    const Case cases[] = {
        {u"1/2", {280, band, 300, band + 10}, true},
        {u"第2页", {280, band + 5, 310, band + 15}, true},
        {u"页码：1/2", {280, 820, 330, 830}, true},
        {u"页码:3/4", {280, 820, 330, 830}, true},
        {u"页码1/2", {280, 820, 330, 830}, true},
        {u"２/５", {280, 820, 300, 830}, true},  // full-width digits
        {u"2-5", {280, 820, 300, 830}, true},
        {u"Page3", {280, 820, 310, 830}, true},
        {u"PAGE1/4", {280, 820, 320, 830}, true},
        {u" 1/2 ", {280, 820, 300, 830}, true},
        {u"1/2", {280, band - 1, 300, band + 9}, false},      // above the band
        {u"1/2", {280, 820, 300, 838.1}, false},              // taller than 18 points
        {u"1/2", {100, 820, 100 + 0.19 * A4_W, 830}, false},  // too wide
        {u"第", {280, 820, 290, 830}, false},                 // "第 2 页" comes as three words
        {u"页", {280, 820, 290, 830}, false},
        {u"2", {280, 820, 290, 830}, false},
        {u"合计", {280, 820, 300, 830}, false},
        {u"1/2/3", {280, 820, 300, 830}, false},
        {u"page", {280, 820, 300, 830}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PdfCropper::_should_ignore_footer_word(c.word, QString::fromUtf16(c.text), A4), c.ignored)
            << QString::fromUtf16(c.text).toStdString() << " at " << c.word.y0;
    }
}

TEST_F(PdfCropperTest, ContentBoxUnitesWordsDrawingsAndImagesButNotFooters) {
    // Each side of the content is set by another kind of content, each far enough out that
    // the invoice rule's limits leave the padded box as it is: the crop box shows it.
    const QString file = path(QStringLiteral("content.pdf"));
    // A box (the left side), a word (the top), a footer page number at the bottom, and an
    // image shown through a form XObject (the right side and the bottom).
    std::string content = black_box(A4_H, 50, 300, 300, 400);
    content += text_at(300, A4_H - 72, 12, "Total");
    content += text_at(290, 30, 10, "1/2");
    write_pdf(file, {{A4_W, A4_H, content}});
    // Add the form XObject holding an image by hand.
    {
        QPDF pdf;
        pdf.processFile(file.toUtf8().constData());
        auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0);
        QPDFObjectHandle image = pdf.newStream(std::string(3, '\0'));
        image.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        image.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        image.getDict().replaceKey("/Width", QPDFObjectHandle::newInteger(1));
        image.getDict().replaceKey("/Height", QPDFObjectHandle::newInteger(1));
        image.getDict().replaceKey("/ColorSpace", QPDFObjectHandle::newName("/DeviceRGB"));
        image.getDict().replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
        QPDFObjectHandle form = pdf.newStream("q 50 0 0 40 0 0 cm /Im1 Do Q");
        form.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        form.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
        form.getDict().replaceKey("/BBox", QPDFObjectHandle::newFromRectangle({0, 0, 50, 40}));
        form.getDict().replaceKey("/Resources", QPDFObjectHandle::parse("<< /XObject << >> >>"));
        form.getDict().getKey("/Resources").getKey("/XObject").replaceKey("/Im1", image);
        auto resources = page.getObjectHandle().getKey("/Resources");
        resources.replaceKey("/XObject", QPDFObjectHandle::newDictionary());
        resources.getKey("/XObject").replaceKey("/Fm1", form);
        // Placed with its bottom-left corner at PDF (495, 50): MuPDF y from A4_H-90 to A4_H-50.
        page.addPageContents(pdf.newStream("q 1 0 0 1 495 50 cm /Fm1 Do Q"), false);
        const QByteArray output_name = file.toUtf8();
        QPDFWriter writer(pdf, output_name.constData());
        writer.write();
    }
    // The invoice rule pads by 10 points across and 12 down.
    const auto box = PdfCropper()._detect_crop_rect(file, 0);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->x0, 50 - 10, 0.01);
    EXPECT_NEAR(box->y0, 60 - 12, 4);            // the top of "Total" (12 pt type, baseline 72)
    EXPECT_NEAR(box->x1, 545 + 10, 0.01);        // right edge of the image
    EXPECT_NEAR(box->y1, A4_H - 50 + 12, 0.01);  // bottom of the image; the footer below it is left out

    // The same page number higher up is content. The itinerary rule (by the name) may
    // trim most of the page's height, so the crop box follows the content far up.
    const QString high = path(QStringLiteral("行程单.pdf"));
    write_pdf(high, {{A4_W, A4_H, black_box(A4_H, 100, 200, 300, 300) + text_at(290, 200, 10, "1/2")}});
    const auto high_box = PdfCropper()._detect_crop_rect(high, 0);
    ASSERT_TRUE(high_box);
    EXPECT_GT(high_box->y1, A4_H - 200);
}

TEST_F(PdfCropperTest, PagesThatStayUntouched) {
    PdfCropper cropper;
    // Blank page.
    const QString blank = path(QStringLiteral("blank.pdf"));
    write_pdf(blank, {{A4_W, A4_H, ""}});
    EXPECT_FALSE(cropper._detect_crop_rect(blank, 0));
    PageObject page = first_page(blank);
    EXPECT_EQ(cropper.apply_crop(page, blank, 0).page.getObjectHandle().getObjGen(),
              page.page.getObjectHandle().getObjGen());

    // Content that fills the page saves less than 6 points.
    const QString full = path(QStringLiteral("full.pdf"));
    write_pdf(full, {{A4_W, A4_H, black_box(A4_H, 2, 2, A4_W - 2, A4_H - 2)}});
    EXPECT_FALSE(cropper._detect_crop_rect(full, 0));

    // A picture covering the page (an image file as its own source).
    const QString scan = path(QStringLiteral("scan.png"));
    write_image(scan, 400, 560, 72);
    EXPECT_FALSE(cropper._detect_crop_rect(scan, 0));

    // A crop is worth it from 6 points less in either direction. On a square page the
    // general rule pads by 10 points and keeps what lies within 6 % of the edges.
    struct Case {
        Rect content;
        std::optional<Rect> crop;
    };
    const Case cases[] = {
        {{13, 13, 587.5, 587.5}, std::nullopt},      // 5.5 points less each way
        {{13, 13, 587, 587}, Rect{3, 3, 597, 597}},  // 6 points less each way
        {{16, 5, 590, 595}, Rect{6, 0, 600, 600}},   // 6 points less across only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content.x0);
        const QString square = path(QStringLiteral("square.pdf"));
        write_pdf(square, {{600, 600, black_box(600, c.content.x0, c.content.y0, c.content.x1, c.content.y1)}});
        const auto crop = cropper._detect_crop_rect(square, 0);
        ASSERT_EQ(crop.has_value(), c.crop.has_value());
        if (crop) expect_rect(*crop, *c.crop);
    }
}

TEST_F(PdfCropperTest, UnreadableFileFailsWithTheLibraryError) {
    const QString bad = path(QStringLiteral("bad.pdf"));
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("not a pdf at all");
    f.close();
    EXPECT_THROW(PdfCropper()._detect_crop_rect(bad, 0), ServiceError);
    const QString ok = path(QStringLiteral("ok.pdf"));
    write_pdf(ok, {{A4_W, A4_H, ""}});
    EXPECT_THROW(PdfCropper()._detect_crop_rect(ok, 3), ServiceError);
}

TEST_F(PdfCropperTest, AnnotationsMoveWithTheCroppedContent) {
    const QString file = path(QStringLiteral("stamped.pdf"));
    PageSpec spec{A4_W, A4_H, black_box(A4_H, 60, 50, 530, 400)};
    spec.stamp = Stamp{400, 500, 480, 560};  // MuPDF y 281.9 to 341.9
    write_pdf(file, {spec});

    const PageObject cropped = PdfCropper().apply_crop(first_page(file), file, 0);
    const QString out = path(QStringLiteral("cropped.pdf"));
    save_single(cropped, out);
    const auto stamp = pixel_box(out, 0, red);
    ASSERT_TRUE(stamp);
    EXPECT_NEAR(stamp->left(), 400 - 45.8346, 0.6);
    EXPECT_NEAR(stamp->top(), (A4_H - 560) - 38, 0.6);
    EXPECT_NEAR(stamp->right(), 480 - 45.8346, 0.6);
    EXPECT_NEAR(stamp->bottom(), (A4_H - 500) - 38, 0.6);
}
