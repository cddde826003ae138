/*
 * Exercises ImageParser on files written to temporary directories: the page size in points worked
 * out from pixels and stored resolution, the parse that puts recognition off, the fields filled
 * from recognised rows, and the error on undecodable data. The sizing tests patch resolution tags
 * into a TIFF and parse it without recognition. The two tests that involve recognition first
 * install a fake engine through ImageOcr's static factory setter, and its fixed rows supply the
 * expected invoice fields.
 */
#include "core/ImageOcr.h"
#include "core/ImageParser.h"
#include "support/ImageBytes.h"
#include "utils/ServiceError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>

#include <atomic>

using namespace velumo;

namespace {

// Nothing resets these counters, so a test must compare readings from before and after a parse,
// not absolute values.
std::atomic<int> g_factory_calls{0};
std::atomic<int> g_recognitions{0};

// Stands in for the OCR engine: the lines of an invoice, plus rows the parser must skip.
class InvoiceLinesEngine : public OcrEngine {
public:
    // The path is ignored: every image gives these same rows, so the fields asserted later depend
    // on this text and not on any pixels.
    OcrResult recognize(const QString&) override {
        ++g_recognitions;
        return QList<OcrRow>{
            {QRect(), QStringLiteral("增值税电子普通发票"), 0.9},
            {QRect()},  // fewer than two elements
            {QRect(), QStringLiteral("发票号码：12345678"), 0.9},
            {QRect(), QStringLiteral("开票日期：2023年05月12日"), 0.9},
            {QRect(), QStringLiteral("（小写）¥113.00"), 0.9},
        };
    }
};

// The factory is not put back when a test ends, so it stays set for whatever runs later in the
// same process.
void useFakeEngine() {
    ImageOcr::set_engine_factory([] {
        ++g_factory_calls;
        return std::make_unique<InvoiceLinesEngine>();
    });
}

QString writeImage(const QTemporaryDir& dir, const QString& name, int width, int height, double dpi) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    // An inch is 0.0254 m, and Qt stores whole dots per metre: 150 dpi is 5905.5, kept as 5906.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    const QString path = dir.filePath(name);
    // The format is given explicitly, so the bytes are PNG whatever extension the name carries,
    // "photo.jpg" included.
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

// A resolution tag's value (numerator, denominator), or none to leave the tag out.
using Stored = std::optional<std::pair<quint32, quint32>>;

// The page size the parser gives a TIFF image of that many pixels storing the resolution
// as given, in inches.
PageSize page_size_of(const QTemporaryDir& dir, int width, int height, Stored x, Stored y) {
    constexpr quint16 X_RESOLUTION = 0x011A;
    constexpr quint16 Y_RESOLUTION = 0x011B;
    QByteArray bytes = test::encoded_image(width, height, 72, "tiff");
    bytes = test::patch_tiff(bytes, X_RESOLUTION, x);
    bytes = test::patch_tiff(bytes, Y_RESOLUTION, y);
    QFile file(dir.filePath(QStringLiteral("scan.tif")));
    // Calls sharing a directory reuse one file name; truncating keeps bytes of an earlier, longer
    // image from trailing the new one.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
    // Closing flushes the buffered bytes before the parser opens the file by name.
    file.close();
    const PdfFileItem item = ImageParser().parse(file.fileName(), false);
    EXPECT_EQ(item.page_sizes.size(), 1u);
    // EXPECT_EQ lets the function go on after a failure, so an empty list must not be indexed.
    return item.page_sizes.empty() ? PageSize() : item.page_sizes[0];
}

Stored dpi(quint32 numerator, quint32 denominator = 1) { return std::pair{numerator, denominator}; }

TEST(ImageParserTest, ResolutionRules) {
    // 960 x 480 pixels: 720 x 360 points at the default 96 dpi.
    const Stored none;
    // Points are pixels * 72 / dpi: 960 * 72 / 150 = 460.8 and 480 * 72 / 300 = 115.2. A missing
    // tag borrows the other direction's value, but a stored zero falls back to 96 dpi by itself,
    // even when the other direction is valid.
    struct Case {
        const char* name;
        Stored x, y;
        double width, height;  // points
    } cases[] = {
        {"both stored", dpi(150), dpi(300), 460.8, 115.2},
        {"none stored", none, none, 720, 360},
        {"zero in one direction", dpi(0), dpi(150), 720, 230.4},
        {"zero in both", dpi(0), dpi(0), 720, 360},
        {"single value serves both", dpi(200), none, 345.6, 172.8},
        {"single zero", none, dpi(0), 720, 360},
        // Not the default: the page is measured at one dot per inch.
        {"below one stays as stored", dpi(1, 2), dpi(1, 2), 960 * 72, 480 * 72},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PageSize size = page_size_of(dir, 960, 480, c.x, c.y);
        EXPECT_DOUBLE_EQ(size.first, c.width);
        EXPECT_DOUBLE_EQ(size.second, c.height);
    }
}

TEST(ImageParserTest, PageSizeInPoints) {
    QTemporaryDir dir;
    const PageSize a4 = page_size_of(dir, 1240, 1754, dpi(150), dpi(150));
    EXPECT_DOUBLE_EQ(a4.first, 595.2);
    EXPECT_DOUBLE_EQ(a4.second, 841.92);
    const PageSize screen = page_size_of(dir, 960, 480, dpi(96), dpi(96));
    EXPECT_DOUBLE_EQ(screen.first, 720);
    EXPECT_DOUBLE_EQ(screen.second, 360);
    // Resolutions below one count as one.
    const PageSize tiny = page_size_of(dir, 10, 10, dpi(1, 2), dpi(1));
    // Taken literally, half a dot per inch would make the width 1440; equal sides show that it was
    // raised to one.
    EXPECT_DOUBLE_EQ(tiny.first, 720);
    EXPECT_DOUBLE_EQ(tiny.second, 720);
}

TEST(ImageParserTest, DeferredParseMeasuresWithoutTouchingTheEngine) {
    useFakeEngine();
    QTemporaryDir dir;
    const QString path = writeImage(dir, QStringLiteral("scan.png"), 1240, 1754, 150);
    const int factory_calls = g_factory_calls;
    const int recognitions = g_recognitions;

    const PdfFileItem item = ImageParser().parse(path, false);

    EXPECT_EQ(g_factory_calls, factory_calls);
    EXPECT_EQ(g_recognitions, recognitions);
    EXPECT_EQ(item.file_path, path);
    EXPECT_EQ(item.source_type, SourceType::IMAGE);
    EXPECT_EQ(item.status, ItemStatus::RECOGNIZING);
    EXPECT_EQ(item.page_count, 1);
    // Fatal on purpose, as the lines below index the first element.
    ASSERT_EQ(item.page_sizes.size(), 1u);
    // 1240 * 72 / 150 = 595.2 exactly, although the file's rounded 5906 dots per metre is about
    // 150.01 dpi.
    EXPECT_DOUBLE_EQ(item.page_sizes[0].first, 595.2);
    EXPECT_DOUBLE_EQ(item.page_sizes[0].second, 841.92);
    // Already set before any text is read, while the number, date and amount are still empty.
    EXPECT_TRUE(item.is_invoice_document);
    EXPECT_TRUE(item.invoice_number.isEmpty());
    EXPECT_TRUE(item.issue_date.isEmpty());
    EXPECT_FALSE(item.total_amount);
}

TEST(ImageParserTest, RecognitionFillsTheInvoiceFields) {
    useFakeEngine();
    QTemporaryDir dir;
    const QString path = writeImage(dir, QStringLiteral("photo.jpg"), 960, 480, 96);
    // With the second argument left out, recognition runs within the call and the item comes back
    // READY.
    const PdfFileItem item = ImageParser().parse(path);
    EXPECT_EQ(item.status, ItemStatus::READY);
    EXPECT_TRUE(item.is_invoice_document);
    EXPECT_EQ(item.invoice_number, QStringLiteral("12345678"));
    EXPECT_EQ(item.issue_date, QStringLiteral("2023年05月12日"));
    EXPECT_EQ(item.total_amount, Money::parse(u"113.00"));
    ASSERT_EQ(item.page_sizes.size(), 1u);
    EXPECT_DOUBLE_EQ(item.page_sizes[0].first, 720);
    EXPECT_DOUBLE_EQ(item.page_sizes[0].second, 360);
}

TEST(ImageParserTest, UndecodableImageThrows) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("broken.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A valid PNG signature with no proper chunks after it: the file looks like a PNG but cannot
    // be decoded.
    file.write("\x89PNG\r\n\x1a\n garbage");
    file.close();
    // The deferred parse must throw as well, since it too needs the image's size.
    for (const bool extract : {false, true}) {
        EXPECT_THROW(ImageParser().parse(file.fileName(), extract), ServiceError);
    }
}

}  // namespace
