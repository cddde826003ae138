#include "core/ImageOcr.h"
#include "core/ImageParser.h"
#include "utils/ServiceError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>

#include <atomic>

using namespace velumo;

namespace {

std::atomic<int> g_factory_calls{0};
std::atomic<int> g_recognitions{0};

// Stands in for the OCR engine: the lines of an invoice, plus rows the parser must skip.
class InvoiceLinesEngine : public OcrEngine {
public:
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

void useFakeEngine() {
    ImageOcr::set_engine_factory([] {
        ++g_factory_calls;
        return std::make_unique<InvoiceLinesEngine>();
    });
}

QString writeImage(const QTemporaryDir& dir, const QString& name, int width, int height, double dpi) {
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    const QString path = dir.filePath(name);
    EXPECT_TRUE(image.save(path, "PNG"));
    return path;
}

TEST(ImageParserTest, ResolutionRules) {
    const std::optional<double> none;
    struct Case {
        const char* name;
        std::optional<double> x, y;
        double want_x, want_y;
    } cases[] = {
        {"both stored", 150.0, 300.0, 150, 300},
        {"none stored", none, none, 96, 96},
        {"zero in one direction", 0.0, 150.0, 96, 150},
        {"zero in both", 0.0, 0.0, 96, 96},
        {"single value serves both", 200.0, none, 200, 200},
        {"single zero", none, 0.0, 96, 96},
        {"below one stays as stored", 0.5, 0.5, 0.5, 0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [x, y] = ImageParser::_resolve_resolution(c.x, c.y);
        EXPECT_EQ(x, c.want_x);
        EXPECT_EQ(y, c.want_y);
    }
}

TEST(ImageParserTest, PageSizeInPoints) {
    const PageSize a4 = ImageParser::_page_size(1240, 1754, {150, 150});
    EXPECT_DOUBLE_EQ(a4.first, 595.2);
    EXPECT_DOUBLE_EQ(a4.second, 841.92);
    const PageSize screen = ImageParser::_page_size(960, 480, {96, 96});
    EXPECT_DOUBLE_EQ(screen.first, 720);
    EXPECT_DOUBLE_EQ(screen.second, 360);
    // Resolutions below one count as one.
    const PageSize tiny = ImageParser::_page_size(10, 10, {0.5, 1});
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
    ASSERT_EQ(item.page_sizes.size(), 1u);
    EXPECT_DOUBLE_EQ(item.page_sizes[0].first, 595.2);
    EXPECT_DOUBLE_EQ(item.page_sizes[0].second, 841.92);
    EXPECT_TRUE(item.is_invoice_document);
    EXPECT_TRUE(item.invoice_number.isEmpty());
    EXPECT_TRUE(item.issue_date.isEmpty());
    EXPECT_FALSE(item.total_amount);
}

TEST(ImageParserTest, RecognitionFillsTheInvoiceFields) {
    useFakeEngine();
    QTemporaryDir dir;
    const QString path = writeImage(dir, QStringLiteral("photo.jpg"), 960, 480, 96);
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
    file.write("\x89PNG\r\n\x1a\n garbage");
    file.close();
    for (const bool extract : {false, true}) {
        EXPECT_THROW(ImageParser().parse(file.fileName(), extract), ServiceError);
    }
}

}  // namespace
