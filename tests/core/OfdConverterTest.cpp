/*
 * Converts OFD packages with OfdConverter and judges the PDF that comes out by its text, its raw
 * bytes or the pixels of a rendered page. The packages are either real files from a shared fixture
 * folder or small ones built in memory, where a test needs one exact feature. Positions are
 * written in page millimetres and turned into pixels with the factor ZOOM * 72 / 25.4. That factor
 * has to match the scale render() draws at, or the pixel checks look in the wrong place.
 */
#include "core/OfdConverter.h"
#include "core/OfdReader.h"
#include "core/PdfParser.h"
#include "support/OfdTestPackage.h"
#include "support/PrivateHome.h"
#include "utils/MuPdfContext.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace velumo;

namespace {

// The macro must expand to a string literal, because it is joined with the folder name at compile
// time. The name is decoded as UTF-8 since some fixture names hold Chinese characters.
QString real_ofd(const char* name) {
    return QStringLiteral(VELUMO_SHARED_FIXTURES "/real-ofd/") + QString::fromUtf8(name);
}

// Pixels per PDF point. At 72 points to 25.4 mm this makes about 5.67 pixels per millimetre, so a
// 210 mm wide page is roughly 1190 pixels across.
constexpr double ZOOM = 2.0;

// Page `index` of PDF bytes drawn at ZOOM, RGB; MuPDF's warnings go to `warnings`.
QImage render(const QByteArray& pdf, int index, QStringList* warnings = nullptr) {
    // Declared before the handles below, so it is destroyed after them and they can still be
    // released through it.
    MuPdfContext ctx;
    // Installed before the document is opened, so that warnings from parsing are collected as well
    // as those from drawing. The lambda captures nothing because MuPDF takes a plain function
    // pointer; the list travels through the user argument.
    if (warnings)
        fz_set_warning_callback(
            ctx,
            [](void* user, const char* message) {
                static_cast<QStringList*>(user)->append(QString::fromUtf8(message));
            },
            warnings);
    // fz_open_memory reads these bytes in place instead of copying them, so `pdf` must stay alive
    // and unchanged until the stream and the document are gone.
    const auto* raw = reinterpret_cast<const unsigned char*>(pdf.constData());
    const auto size = size_t(pdf.size());
    FzHandle<fz_stream, fz_drop_stream> stream(ctx, ctx.call([&] { return fz_open_memory(ctx, raw, size); }));
    FzDocument document(ctx, ctx.call([&] { return fz_open_document_with_stream(ctx, "pdf", stream.get()); }));
    // The last argument asks for no alpha channel. A pixel is then three bytes, as Format_RGB888
    // below expects, and bare paper comes out white, which the checks for blank spots depend on.
    FzPixmap pixmap(ctx, ctx.call([&] {
        return fz_new_pixmap_from_page_number(ctx, document.get(), index, fz_scale(float(ZOOM), float(ZOOM)),
                                              fz_device_rgb(ctx), 0);
    }));
    // A QImage built on foreign memory only points at it. copy() gives the result its own pixels
    // before the pixmap is released at the end of this function; the stride is passed on because
    // rows may be padded.
    return QImage(pixmap->samples, pixmap->w, pixmap->h, int(pixmap->stride), QImage::Format_RGB888).copy();
}

// Share of the pixels inside a rectangle given in millimetres that are seal red.
double reddish_share(const QImage& page, double x_mm, double y_mm, double w_mm, double h_mm) {
    const double scale = ZOOM * 72 / 25.4;
    // Truncated to whole pixels: the seal box 90, 8, 30, 20 mm becomes x 510, y 45, width 170,
    // height 113.
    const QRect box(int(x_mm * scale), int(y_mm * scale), int(w_mm * scale), int(h_mm * scale));
    int red = 0;
    int all = 0;
    // QRect::bottom() and right() name the last row and column inside the box, hence the `<=`.
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = page.pixelColor(x, y);
            ++all;
            // Seal red, not the brown (156 82 35) of the forms' titles and lines.
            if (c.red() > 190 && c.green() < 110 && c.blue() < 110) ++red;
        }
    // A rectangle that rounds down to nothing has no pixels and counts as 0, which avoids dividing
    // by zero.
    return all ? double(red) / all : 0;
}

// Writes the PDF under a fixed name in `dir`, because the text extraction takes a path. A later
// call with the same directory replaces the file, and a caller may open converted.pdf itself once
// this has run.
QString text_of(const QByteArray& pdf, const QTemporaryDir& dir) {
    const QString path = dir.filePath(QStringLiteral("converted.pdf"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(pdf);
    // Closing flushes the data, so the extraction that opens the path next sees the whole file.
    file.close();
    return PdfParser::_extract_text(path);
}

// The package again, with OFD.xml no longer naming its signatures.
QByteArray without_signatures(const QString& path) {
    MuPdfContext ctx;
    // MuPDF takes the path as plain bytes, so it is put into the encoding the file system uses.
    const QByteArray name = QFile::encodeName(path);
    FzHandle<fz_archive, fz_drop_archive> archive(ctx,
                                                  ctx.call([&] { return fz_open_archive(ctx, name.constData()); }));
    test::OfdTestPackage copy;
    const int count = ctx.call([&] { return fz_count_archive_entries(ctx, archive.get()); });
    for (int i = 0; i < count; ++i) {
        const char* entry = ctx.call([&] { return fz_list_archive_entry(ctx, archive.get(), i); });
        if (QByteArray(entry).endsWith('/')) continue;  // folders
        FzBuffer data(ctx, ctx.call([&] { return fz_read_archive_entry(ctx, archive.get(), entry); }));
        unsigned char* raw = nullptr;
        const size_t size = fz_buffer_storage(ctx, data.get(), &raw);
        QByteArray bytes(reinterpret_cast<const char*>(raw), qsizetype(size));
        // The pattern has no leading bracket, so it matches the end of both the opening and the
        // closing tag. Both are renamed together and the XML stays well formed; the signature
        // entries themselves are still copied.
        if (QByteArray(entry) == "OFD.xml") bytes.replace("ofd:Signatures>", "ofd:Unused>");
        copy.add(QString::fromUtf8(entry), bytes);
    }
    return copy.zip();
}

// The expected strings are looked up in text whose spaces have been removed, so they must not
// contain spaces themselves.
struct RealFile {
    const char* file;
    std::vector<const char*> printed;  // text the converted page must read back
    int pages;
};

// Takes each real file through conversion, text extraction, page counting and rendering. The order
// matters: text_of() writes the file that the page count then reads.
TEST(OfdConverterTest, RealFilesReadBackTheirCharactersPageByPage) {
    const std::vector<RealFile> files = {
        {"ofdrw__发票示例.ofd", {"99999951", "318.00", "价税合计", "电子普通发票"}, 1},
        {"ofdrw__20240531141733.ofd", {"24112000000048542163", "4449.00", "2024年05月28日"}, 1},
        {"ofdrw__SignScaleError.ofd", {"99934328", "11.20", "壹拾壹圆贰角"}, 1},
        {"rs_ofd__033002200811_26192800.ofd", {"26192800", "1300.00"}, 1},
        {"rs_ofd__dzfp_23442000000075223501_20230601201823.ofd", {"23442000000075223501", "49.28", "47.84"}, 2},
    };
    QTemporaryDir dir;
    for (const RealFile& real : files) {
        SCOPED_TRACE(real.file);
        const QByteArray pdf = OfdConverter::convert_file(real_ofd(real.file));
        // Fonts go in as subsets: a page is tens of kilobytes, not the megabytes of a CJK font.
        EXPECT_LT(pdf.size(), 1 << 20);
        // With the spaces gone, it makes no difference where the extraction puts gaps between
        // characters that the file places one by one.
        const QString text = QString(text_of(pdf, dir)).remove(u' ');
        for (const char* printed : real.printed) EXPECT_TRUE(text.contains(QString::fromUtf8(printed))) << printed;
        EXPECT_EQ(PdfParser().parse(dir.filePath(QStringLiteral("converted.pdf"))).page_count, real.pages);
        // MuPDF draws every glyph of the embedded subsets (renumbered CFF glyphs it could not).
        QStringList warnings;
        // The images are thrown away. Each page is drawn only because a glyph problem shows up as
        // a warning while drawing, and one list gathers the warnings of all pages of the file.
        for (int page = 0; page < real.pages; ++page) (void)render(pdf, page, &warnings);
        EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
    }
}

// Measures the same rectangle twice, with the signatures and without them. The unsealed copy is
// the control: it shows that the red found in the sealed page comes from the seal and not from the
// form beneath.
TEST(OfdConverterTest, SealsAreDrawnWhereTheSignaturePlacesThem) {
    // Left, top, width and height are in page millimetres, as reddish_share() takes them.
    struct Seal {
        const char* file;
        double x, y, w, h;
    };
    // StampAnnot boundaries of the sealed files (SignScaleError names its page by ID 2; its
    // seal picture is a nested OFD package, the others' a PNG inside the signature data).
    for (const Seal& seal :
         {Seal{"ofdrw__发票示例.ofd", 90, 8, 30, 20}, Seal{"ofdrw__SignScaleError.ofd", 87, 4, 34, 26},
          Seal{"rs_ofd__033002200811_26192800.ofd", 90, 8, 30, 20}}) {
        SCOPED_TRACE(seal.file);
        const QByteArray sealed = OfdConverter::to_pdf(OfdReader::read_file(real_ofd(seal.file)));
        const QByteArray unsealed = OfdConverter::to_pdf(OfdReader::read(without_signatures(real_ofd(seal.file))));
        // A seal is mostly thin lines on open paper, so a small share is enough. For a box of 30
        // by 20 mm, about 170 by 113 pixels, 3 % is some 580 red pixels, while the control below
        // may have fewer than 100.
        EXPECT_GT(reddish_share(render(sealed, 0), seal.x, seal.y, seal.w, seal.h), 0.03);
        EXPECT_LT(reddish_share(render(unsealed, 0), seal.x, seal.y, seal.w, seal.h), 0.005);
    }
}

TEST(OfdConverterTest, AFontTheFileEmbedsDrawsItsTextBeforeAnyInstalledOne) {
    QFile dejavu(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
    // The test needs this system font. Without it the test stops here, since the embedding pass
    // would have nothing to put into the package.
    ASSERT_TRUE(dejavu.open(QIODevice::ReadOnly));
    // Mixes Latin letters with CJK characters, so that a single text object needs two fonts once
    // the embedded one has no glyphs for part of it.
    const QByteArray text =
        "<ofd:Content><ofd:Layer><ofd:TextObject ID=\"2\" Boundary=\"10 10 80 8\" Font=\"1\" "
        "Size=\"5\"><ofd:TextCode X=\"0\" Y=\"5\">Ab 发票</ofd:TextCode></ofd:TextObject>"
        "</ofd:Layer></ofd:Content>";
    for (const bool embedded : {false, true}) {
        SCOPED_TRACE(embedded);
        test::OfdTestPackage package = test::OfdTestPackage::single_page(text);
        // Res2.xml lies in Doc_0 and sets BaseLoc to Res, so font_1.ttf is found as
        // Doc_0/Res/font_1.ttf. The font file is read to its end here; a further embedding pass
        // would get no bytes unless the file were rewound.
        if (embedded) {
            // The shared public resources are replaced by ones whose font names a file in the package.
            package = test::OfdTestPackage::single_page(text,
                                                        "<ofd:CommonData><ofd:DocumentRes>Res2.xml"
                                                        "</ofd:DocumentRes></ofd:CommonData>");
            package.add(QStringLiteral("Doc_0/Res2.xml"),
                        "<ofd:Res xmlns:ofd=\"http://www.ofdspec.org/2016\" BaseLoc=\"Res\"><ofd:Fonts>"
                        "<ofd:Font ID=\"1\" FontName=\"宋体\"><ofd:FontFile>font_1.ttf</ofd:FontFile></ofd:Font>"
                        "</ofd:Fonts></ofd:Res>");
            package.add(QStringLiteral("Doc_0/Res/font_1.ttf"), dejavu.readAll());
        }
        // The font names are searched for in the raw PDF bytes, which works as long as they stand
        // uncompressed in the file.
        const QByteArray pdf = OfdConverter::to_pdf(OfdReader::read(package.zip()));
        // Latin letters from the embedded font; the CJK characters it lacks from an installed one.
        EXPECT_EQ(pdf.contains("DejaVu"), embedded);
        EXPECT_TRUE(pdf.contains("Noto"));
        QTemporaryDir dir;
        // Reading the text back shows that both fonts keep their link from glyph to character; the
        // blank of the source text is removed before comparing.
        EXPECT_EQ(QString(text_of(pdf, dir)).remove(u' '), QStringLiteral("Ab发票"));
    }
}

TEST(OfdConverterTest, CachedConversionIsMadeOnceAndReused) {
    // Must exist before the first cached_pdf() call, since the cached file is expected below this
    // home.
    test::PrivateHome home;
    const QString first = OfdConverter::cached_pdf(real_ofd("ofdrw__20240531141733.ofd"));
    const QString second = OfdConverter::cached_pdf(real_ofd("ofdrw__20240531141733.ofd"));
    EXPECT_EQ(first, second);
    EXPECT_TRUE(first.startsWith(home.path()));
    // Equal paths alone would not show that a usable file lies there, so the cached PDF is opened
    // as well.
    EXPECT_EQ(PdfParser().parse(first).page_count, 1);
}

// Dash patterns, the even-odd rule and clip areas decide where a path leaves ink.
TEST(OfdConverterTest, LineStylesFillRulesAndClipsShapeTheInk) {
    // An outer square from 0 to 40 and an inner one from 10 to 30, both drawn in the same
    // direction. A point in the inner square is wound twice: not zero, so the non-zero rule fills
    // it, but even, so the even-odd rule leaves it open.
    const QByteArray square = "M 0 0 L 40 0 L 40 40 L 0 40 C M 10 10 L 30 10 L 30 30 L 10 30 C";
    // Ends the start tag of the PathObject and adds its first child, so any further attribute has
    // to be placed before it.
    const QByteArray filled = "Fill=\"true\" Stroke=\"false\"><ofd:FillColor Value=\"0 0 0\"/>";
    struct Case {
        const char* name;
        QByteArray object;
        std::vector<QPointF> ink, blank;  // page millimetres
    };
    // The lines start at x 20 mm and run at y 25. With the pattern 5 5, ink covers 20 to 25 and 30
    // to 35, so 22.5 is inked and 27.5 blank; an offset of 5 starts in the gap and swaps them.
    // Clip coordinates count from the object's corner: a clip 0 to 20 wide keeps 20 to 40 on the
    // page. Of the two clips, one keeps the left half and the other the top half, so the blank
    // points each lie in just one of them.
    const Case cases[] = {
        {"solid line",
         "<ofd:PathObject ID=\"2\" Boundary=\"20 20 100 10\" LineWidth=\"2\"><ofd:AbbreviatedData>M 0 5 L 100 5"
         "</ofd:AbbreviatedData></ofd:PathObject>",
         {{22.5, 25}, {27.5, 25}},
         {}},
        {"dashed line: 5 on, 5 off",
         "<ofd:PathObject ID=\"2\" Boundary=\"20 20 100 10\" LineWidth=\"2\" DashPattern=\"5 5\">"
         "<ofd:AbbreviatedData>M 0 5 L 100 5</ofd:AbbreviatedData></ofd:PathObject>",
         {{22.5, 25}, {32.5, 25}},
         {{27.5, 25}, {37.5, 25}}},
        {"dash offset moves the pattern",
         "<ofd:PathObject ID=\"2\" Boundary=\"20 20 100 10\" LineWidth=\"2\" DashPattern=\"5 5\" DashOffset=\"5\">"
         "<ofd:AbbreviatedData>M 0 5 L 100 5</ofd:AbbreviatedData></ofd:PathObject>",
         {{27.5, 25}},
         {{22.5, 25}}},
        {"a broken pattern draws solid",
         "<ofd:PathObject ID=\"2\" Boundary=\"20 20 100 10\" LineWidth=\"2\" DashPattern=\"5 -5\">"
         "<ofd:AbbreviatedData>M 0 5 L 100 5</ofd:AbbreviatedData></ofd:PathObject>",
         {{22.5, 25}, {27.5, 25}},
         {}},
        {"non-zero fills the inner square",
         "<ofd:PathObject ID=\"2\" Boundary=\"20 20 40 40\" " + filled + "<ofd:AbbreviatedData>" + square +
             "</ofd:AbbreviatedData></ofd:PathObject>",
         {{25, 25}, {40, 40}},
         {}},
        {"even-odd leaves it a hole",
         "<ofd:PathObject ID=\"2\" Boundary=\"20 20 40 40\" Rule=\"Even-Odd\" " + filled + "<ofd:AbbreviatedData>" +
             square + "</ofd:AbbreviatedData></ofd:PathObject>",
         {{25, 25}},
         {{40, 40}}},
        {"a clip area keeps the left half",
         "<ofd:PathObject ID=\"2\" Boundary=\"20 20 40 40\" " + filled +
             "<ofd:Clips><ofd:Clip><ofd:Area><ofd:Path Boundary=\"0 0 20 40\"><ofd:AbbreviatedData>"
             "M 0 0 L 20 0 L 20 40 L 0 40 C</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip></ofd:Clips>"
             "<ofd:AbbreviatedData>M 0 0 L 40 0 L 40 40 L 0 40 C</ofd:AbbreviatedData></ofd:PathObject>",
         {{25, 40}},
         {{50, 40}}},
        {"two clips keep only where they overlap",
         "<ofd:PathObject ID=\"2\" Boundary=\"20 20 40 40\" " + filled +
             "<ofd:Clips><ofd:Clip><ofd:Area><ofd:Path><ofd:AbbreviatedData>M 0 0 L 20 0 L 20 40 L 0 40 C"
             "</ofd:AbbreviatedData></ofd:Path></ofd:Area></ofd:Clip><ofd:Clip><ofd:Area><ofd:Path>"
             "<ofd:AbbreviatedData>M 0 0 L 40 0 L 40 20 L 0 20 C</ofd:AbbreviatedData></ofd:Path></ofd:Area>"
             "</ofd:Clip></ofd:Clips><ofd:AbbreviatedData>M 0 0 L 40 0 L 40 40 L 0 40 C</ofd:AbbreviatedData>"
             "</ofd:PathObject>",
         {{25, 25}},
         {{50, 25}, {25, 50}}},
    };
    const double scale = ZOOM * 72 / 25.4;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray content = "<ofd:Content><ofd:Layer ID=\"1\">" + c.object + "</ofd:Layer></ofd:Content>";
        const QImage page =
            render(OfdConverter::to_pdf(OfdReader::read(test::OfdTestPackage::single_page(content).zip())), 0);
        // Reads one pixel per point, for example pixel 127, 141 for 22.5, 25 mm. The points
        // therefore keep well away from edges, where smoothing would mix ink and paper.
        const auto grey = [&](QPointF mm) { return qGray(page.pixel(int(mm.x() * scale), int(mm.y() * scale))); };
        // Values from 100 to 200 pass neither this check nor the next, so a half-covered pixel
        // fails whichever way it was meant.
        for (const QPointF& at : c.ink) EXPECT_LT(grey(at), 100) << at.x() << ", " << at.y();
        for (const QPointF& at : c.blank) EXPECT_GT(grey(at), 200) << at.x() << ", " << at.y();
    }
}

// A composite object draws its unit's objects inside its own boundary, under its CTM; a
// unit's reference to itself draws nothing.
TEST(OfdConverterTest, CompositeObjectsDrawTheirUnitWhereTheyArePlaced) {
    // Objects 10 and 11 place the same unit at two sizes, 12 places a unit that refers to itself,
    // and 13 names a resource that Res2.xml does not define.
    test::OfdTestPackage package = test::OfdTestPackage::single_page(
        "<ofd:Content><ofd:Layer ID=\"1\">"
        "<ofd:CompositeObject ID=\"10\" ResourceID=\"5\" Boundary=\"20 20 10 10\"/>"
        "<ofd:CompositeObject ID=\"11\" ResourceID=\"5\" Boundary=\"100 20 40 40\" CTM=\"4 0 0 4 0 0\"/>"
        "<ofd:CompositeObject ID=\"12\" ResourceID=\"6\" Boundary=\"20 100 10 10\"/>"
        "<ofd:CompositeObject ID=\"13\" ResourceID=\"404\" Boundary=\"20 150 10 10\"/>"
        "</ofd:Layer></ofd:Content>",
        "<ofd:CommonData><ofd:DocumentRes>Res2.xml</ofd:DocumentRes></ofd:CommonData>");
    // Fills the whole 10 by 10 mm unit and serves both units, so any drawn instance shows as a
    // solid black square.
    const QByteArray square =
        "<ofd:PathObject ID=\"3\" Boundary=\"0 0 10 10\" Fill=\"true\" Stroke=\"false\"><ofd:FillColor "
        "Value=\"0 0 0\"/><ofd:AbbreviatedData>M 0 0 L 10 0 L 10 10 L 0 10 C</ofd:AbbreviatedData></ofd:PathObject>";
    package.add(QStringLiteral("Doc_0/Res2.xml"),
                "<ofd:Res xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CompositeGraphicUnits>"
                "<ofd:CompositeGraphicUnit ID=\"5\" Width=\"10\" Height=\"10\"><ofd:Content>" +
                    square +
                    "</ofd:Content></ofd:CompositeGraphicUnit>"
                    "<ofd:CompositeGraphicUnit ID=\"6\" Width=\"10\" Height=\"10\"><ofd:Content>" +
                    square +
                    "<ofd:CompositeObject ID=\"4\" ResourceID=\"6\" Boundary=\"20 0 10 10\"/>"
                    "</ofd:Content></ofd:CompositeGraphicUnit></ofd:CompositeGraphicUnits></ofd:Res>");
    // Getting past this line already shows that the unit containing itself does not send the
    // conversion into an endless loop.
    const QImage page = render(OfdConverter::to_pdf(OfdReader::read(package.zip())), 0);
    const double scale = ZOOM * 72 / 25.4;
    const auto grey = [&](double x_mm, double y_mm) { return qGray(page.pixel(int(x_mm * scale), int(y_mm * scale))); };
    EXPECT_LT(grey(25, 25), 100);   // the unit at its boundary
    EXPECT_GT(grey(35, 25), 200);   // and no larger
    // This point is 35 mm from the object's corner both ways, which is 8.75 in the unit after
    // dividing by 4. Unscaled, the square would end at 110, 30.
    EXPECT_LT(grey(135, 55), 100);  // four times as large under its CTM
    EXPECT_LT(grey(25, 105), 100);  // the looping unit: itself
    // The inner reference sits 20 mm to the right in the unit, so following it even once would
    // blacken 40 to 50 mm across.
    EXPECT_GT(grey(45, 105), 200);  // but not its reference to itself
    EXPECT_GT(grey(25, 155), 200);  // a dangling reference draws nothing
}

}  // namespace
