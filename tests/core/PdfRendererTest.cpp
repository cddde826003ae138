/*
 * Checks how PDF pages become PNG previews, from the choice of zoom to the bytes on disk. The
 * first tests call the static helpers for zoom, file names and PNG writing on their own. The
 * fixture tests then render small generated PDFs into a temporary folder and read the images back
 * with Qt, so the written files are judged by an independent decoder. The last test compares bands
 * and threads with a page drawn whole by MuPDF, and one thread's files with those of several.
 */
#include "core/PdfRenderer.h"

#include "services/PreviewService.h"
#include "support/PrintTestSupport.h"
#include "utils/MuPdfContext.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstring>
#include <vector>

using namespace velumo;

namespace {

// A4 in PDF points, 72 to the inch: 210 mm * 72 / 25.4 = 595.2756 and 297 mm * 72 / 25.4 =
// 841.8898.
constexpr double A4_W = 595.2756;
constexpr double A4_H = 841.8898;

// The zoom is the larger of the two ratios of target side * 1.9 to page side, raised to the base
// zoom when smaller and cut at 5.2. A target with a zero or negative side counts as no target at
// all: QSize(0, 5000) gives the base zoom although its height alone would reach the cap.
TEST(PdfRenderer, PageZoomFollowsTheTargetBetweenFloorAndCap) {
    struct Case {
        double w, h;
        std::optional<QSize> target;
        double expected;
    };
    const double z0 = PdfRenderer::DEFAULT_PREVIEW_ZOOM;
    // For 1500 x 2000 the width asks for 2850 / 595.28 = 4.79 and the height for 3800 / 841.89 =
    // 4.51, so the width decides. For 900 x 1000 the larger ratio is 2.87, below the base zoom,
    // and for 2000 x 2400 it is 6.38, above the cap.
    const std::vector<Case> cases = {
        {A4_W, A4_H, std::nullopt, z0},
        {A4_W, A4_H, QSize(900, 1000), z0},
        {A4_W, A4_H, QSize(1500, 2000), 1500 * 1.9 / A4_W},
        {A4_W, A4_H, QSize(2000, 2400), 5.2},
        {A4_W, A4_H, QSize(0, 5000), z0},
        {A4_W, A4_H, QSize(5000, -1), z0},
        {100, 100, QSize(1000, 1000), 5.2},
        {0.5, 0.5, QSize(1, 1), z0},  // sides below one point count as one
    };
    for (const Case& c : cases)
        EXPECT_NEAR(PdfRenderer::_resolve_page_zoom(c.w, c.h, z0, c.target), c.expected, 1e-9)
            << c.w << " " << c.expected;
    // The same case as a plain number, so that an error in the formula of the table cannot hide
    // behind itself.
    EXPECT_NEAR(PdfRenderer::_resolve_page_zoom(A4_W, A4_H, z0, QSize(1500, 2000)), 4.7877, 1e-4);
    // The floor is the zoom passed in, not the default constant: 10 * 1.9 / 595.28 is about 0.03
    // and rises to 2.0.
    EXPECT_DOUBLE_EQ(PdfRenderer::_resolve_page_zoom(A4_W, A4_H, 2.0, QSize(10, 10)), 2.0);
}

// Three digits are a minimum width, not a limit. Page 1000 keeps all four, so no two page numbers
// share a name.
TEST(PdfRenderer, PageFileNamesHaveAtLeastThreeDigits) {
    EXPECT_EQ(PdfRenderer::page_file_name(1), QStringLiteral("page_001.png"));
    EXPECT_EQ(PdfRenderer::page_file_name(42), QStringLiteral("page_042.png"));
    EXPECT_EQ(PdfRenderer::page_file_name(999), QStringLiteral("page_999.png"));
    EXPECT_EQ(PdfRenderer::page_file_name(1000), QStringLiteral("page_1000.png"));
}

TEST(PdfRenderer, PngWriterRoundTripsGreyAndRgbWithPaddedRows) {
    QTemporaryDir dir;
    for (const int channels : {1, 3}) {
        const int width = 37, height = 23;
        // Five spare bytes per row make the stride 42 for grey and 116 for RGB. A writer that took
        // the rows as contiguous would shift each row after the first and fail the pixel
        // comparison.
        const qsizetype stride = width * channels + 5;
        std::vector<unsigned char> samples(size_t(stride * height));
        // The spare bytes get random values too, so any that leak into the picture show up as
        // wrong pixels.
        for (auto& sample : samples) sample = static_cast<unsigned char>(QRandomGenerator::global()->bounded(256));
        const QString path = dir.filePath(QStringLiteral("c%1.png").arg(channels));
        PdfRenderer::write_png(path, samples.data(), width, height, channels, stride);
        const QImage image(path);
        ASSERT_FALSE(image.isNull());
        // Qt picks the format from the PNG header, which proves that one channel was stored as
        // real greyscale and that three channels carry no alpha.
        EXPECT_EQ(image.format(), channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const unsigned char* p = samples.data() + y * stride + x * channels;
                const QRgb expected = channels == 1 ? qRgb(p[0], p[0], p[0]) : qRgb(p[0], p[1], p[2]);
                ASSERT_EQ(image.pixel(x, y), expected) << channels << " " << x << "," << y;
            }
    }
}

// Gives each test its own temporary folder, removed with the fixture. The output path is nested
// and does not exist at the start, so a test that needs files there beforehand has to create it.
class PdfRendererFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString out() const { return dir.filePath(QStringLiteral("preview/images")); }
};

TEST_F(PdfRendererFiles, RendersEachPageWithProgressAndLeavesLaterOldPagesAlone) {
    const QString pdf = dir.filePath(QStringLiteral("merged.pdf"));
    test::write_colour_pdf(pdf, {Qt::red, Qt::green, Qt::blue});
    QDir().mkpath(out());
    // Five stale files face a three-page document: pages 1 to 3 must be overwritten and 4 and 5
    // must survive, since rendering does not clear the folder.
    for (int i = 1; i <= 5; ++i) {
        QFile old(QDir(out()).filePath(PdfRenderer::page_file_name(i)));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    std::vector<std::tuple<int, int, QString>> reports;
    // Goes through the service rather than the renderer, without a target size, so the default
    // zoom applies.
    const PreviewDocument document = PreviewService().build_preview(
        pdf, out(), std::nullopt, false, [&](int c, int t, const QString& m) { reports.emplace_back(c, t, m); });

    EXPECT_EQ(document.pdf_path, pdf);
    ASSERT_EQ(document.total_pages(), 3);
    const QList<QColor> colours = {Qt::red, Qt::green, Qt::blue};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(document.pages[i].page_number, i + 1);
        EXPECT_EQ(document.pages[i].image_path, QDir(out()).filePath(PdfRenderer::page_file_name(i + 1)));
        const QImage image(document.pages[i].image_path);
        ASSERT_FALSE(image.isNull());
        EXPECT_FALSE(image.hasAlphaChannel());
        EXPECT_NEAR(image.width(), 2480, 1);  // A4 at 300 dots per inch
        EXPECT_NEAR(image.height(), 3508, 1);
        // One sample in the upper half and one in the lower: a page rendered upside down would
        // swap the colour and the white.
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 4), colours[i]);
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() * 3 / 4), QColor(Qt::white));
        EXPECT_EQ(reports[i], std::make_tuple(i + 1, 3, QStringLiteral("正在渲染预览页 %1/3").arg(i + 1)));
    }
    EXPECT_EQ(reports.size(), 3u);
    for (int i = 4; i <= 5; ++i) {
        QFile old(QDir(out()).filePath(PdfRenderer::page_file_name(i)));
        ASSERT_TRUE(old.open(QIODevice::ReadOnly));
        EXPECT_EQ(old.readAll(), QByteArray("old"));
    }
}

TEST_F(PdfRendererFiles, MonochromeIsGreyAndEachPageGetsItsOwnZoom) {
    const QString a4 = dir.filePath(QStringLiteral("a4.pdf"));
    test::write_colour_pdf(a4, {Qt::red});
    const QString small = dir.filePath(QStringLiteral("small.pdf"));
    // QSizeF takes millimetres here, so 100 points are converted as 100 * 25.4 / 72 = 35.28 mm.
    test::write_colour_pdf(small, {Qt::blue}, QSizeF(100 * 25.4 / 72, 100 * 25.4 / 72));

    const PreviewDocument grey =
        PdfRenderer().render_document(a4, out(), PdfRenderer::DEFAULT_PREVIEW_ZOOM, QSize(1500, 2000), true);
    QImageReader grey_reader(grey.pages[0].image_path);
    const QImage grey_image = grey_reader.read();
    EXPECT_EQ(grey_image.format(), QImage::Format_Grayscale8);
    // The zoom of 4.7877 on a width of 595.28 points gives 2850 pixels. The tolerance leaves room
    // for rounding of the page size, which the zoom multiplies.
    EXPECT_NEAR(grey_image.width(), 1500 * 1.9, 4.0);  // about 344.7 dots per inch

    const PreviewDocument tiny = PdfRenderer().render_document(small, dir.filePath(QStringLiteral("tiny")),
                                                               PdfRenderer::DEFAULT_PREVIEW_ZOOM, QSize(1000, 1000));
    const QImage tiny_image(tiny.pages[0].image_path);
    // The target asks for 1000 * 1.9 / 100 = 19, which is cut to 5.2, hence 520 pixels. The A4
    // page above got 4.79 from the same base zoom, so the factor belongs to the page.
    EXPECT_NEAR(tiny_image.width(), 520, 1);
    EXPECT_EQ(tiny_image.format(), QImage::Format_RGB32);
}

TEST_F(PdfRendererFiles, EmptyDocumentWritesNothingAndBrokenFilesFail) {
    const QString empty = dir.filePath(QStringLiteral("empty.pdf"));
    {
        // The context is declared before the document, so it is destroyed after it; MuPDF needs a
        // live context to drop a document. The block ends before the renderer opens the file.
        MuPdfContext ctx;
        PdfDocument document(ctx, ctx.call([&] { return pdf_create_document(ctx); }));
        const QByteArray name = empty.toUtf8();
        ctx.call([&] { pdf_save_document(ctx, document.get(), name.constData(), nullptr); });
    }
    int reports = 0;
    const PreviewDocument document =
        PdfRenderer().render_document(empty, out(), PdfRenderer::DEFAULT_PREVIEW_ZOOM, std::nullopt, false,
                                      [&](int, int, const QString&) { ++reports; });
    // No pages is a valid result, not an error: the page list is empty, progress is not called and
    // no image appears.
    EXPECT_EQ(document.total_pages(), 0);
    EXPECT_EQ(reports, 0);
    EXPECT_TRUE(QDir(out()).isEmpty());

    const QString broken = dir.filePath(QStringLiteral("broken.pdf"));
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("%PDF-1.7 garbage");
    // Closing flushes the buffered bytes, so the renderer reads the broken content and not an
    // empty file.
    file.close();
    // A file with a PDF header but no usable body and a file that does not exist end in the same
    // exception type, which callers can catch in one place.
    EXPECT_THROW(PdfRenderer().render_document(broken, out()), ServiceError);
    EXPECT_THROW(PdfRenderer().render_document(dir.filePath(QStringLiteral("absent.pdf")), out()), ServiceError);
}

}  // namespace

namespace {

// Pages rendered on several threads must come out as one thread writes them, with the
// progress in page order: the window shows the steps as they come.
TEST(PdfRenderer, SeveralThreadsWriteTheSameFilesWithProgressInPageOrder) {
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("colours.pdf"));
    test::write_colour_pdf(pdf, {Qt::red, Qt::green, Qt::blue, Qt::cyan, Qt::magenta, Qt::yellow, Qt::black});
    struct Run {
        QStringList steps;
        QList<QByteArray> files;
    };
    // Renders the whole document once and keeps the progress lines and the raw file bytes. Each
    // combination writes to its own folder, such as out_3_1, so a run cannot pass by reading the
    // files of an earlier one.
    const auto run = [&](int threads, bool monochrome) {
        Run r;
        const QString out = dir.filePath(QStringLiteral("out_%1_%2").arg(threads).arg(monochrome));
        const PreviewDocument document = PdfRenderer(threads).render_document(
            pdf, out, 2.0, std::nullopt, monochrome, [&](int value, int maximum, const QString& message) {
                // The list is filled without a lock, so this relies on progress calls that do not
                // overlap, even with several threads.
                r.steps << QStringLiteral("%1/%2 %3").arg(value).arg(maximum).arg(message);
            });
        for (const PreviewPage& page : document.pages) {
            QFile file(page.image_path);
            // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
            // lambda returns a Run.
            EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << page.image_path.toStdString();
            r.files << file.readAll();
        }
        // The folder must hold the pages and nothing else, so a leftover temporary file would be
        // counted and fail here.
        EXPECT_EQ(QDir(out).entryList(QDir::Files).size(), document.total_pages());
        return r;
    };
    for (const bool monochrome : {false, true}) {
        const Run one = run(1, monochrome);
        ASSERT_EQ(one.files.size(), 7);
        // Drawn band by band, each page has the pixels of the page drawn whole.
        for (int index = 0; index < 7; index += 3) {
            MuPdfContext ctx;
            const QByteArray name = pdf.toUtf8();
            FzDocument doc(ctx, ctx.call([&] { return fz_open_document(ctx, name.constData()); }));
            FzPage page(ctx, ctx.call([&] { return fz_load_page(ctx, doc.get(), index); }));
            const float zoom = 2.0f;  // 1684 rows: four bands
            // The last argument asks for no alpha, so the pixmap has one or three bytes per pixel
            // and can be compared directly with the converted image.
            FzPixmap whole(ctx, ctx.call([&] {
                return fz_new_pixmap_from_page(ctx, page.get(), fz_scale(zoom, zoom),
                                               monochrome ? fz_device_gray(ctx) : fz_device_rgb(ctx), 0);
            }));
            QImage written = QImage::fromData(one.files[index]);
            // Qt loads an RGB PNG with four bytes per pixel, while the pixmap has three, so the
            // layouts must be made equal first.
            written = written.convertToFormat(monochrome ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
            ASSERT_EQ(written.width(), whole->w);
            ASSERT_EQ(written.height(), whole->h);
            // Compared row by row over width * channels bytes only, because QImage and the pixmap
            // may pad their rows differently and the padding has no defined content.
            for (int y = 0; y < whole->h; ++y)
                ASSERT_EQ(std::memcmp(written.constScanLine(y), whole->samples + size_t(y) * whole->stride,
                                      size_t(whole->w) * whole->n),
                          0)
                    << "page " << index + 1 << " row " << y;
        }
        EXPECT_EQ(one.steps.first(), QStringLiteral("1/7 正在渲染预览页 1/7"));
        // With 16 threads there are more workers than the seven pages, and with 2 and 3 the pages
        // do not divide evenly.
        for (const int threads : {2, 3, 16}) {
            const Run many = run(threads, monochrome);
            EXPECT_EQ(many.steps, one.steps) << threads;
            // A plain comparison inside EXPECT_TRUE keeps a failure from printing the contents of
            // all the PNG files.
            EXPECT_TRUE(many.files == one.files) << threads << " threads wrote other bytes";
        }
    }
}

}  // namespace
