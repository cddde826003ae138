#include "core/ImageDecoder.h"

#include <gtest/gtest.h>

#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

using namespace velumo;

// Images as recognition receives them from files.

namespace {

QString fixture(const char* name) {
    return QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/") + QString::fromUtf8(name);
}

TEST(ImageDecoderTest, LargeImagesAreDecodedScaledDownKeepingTheirShapeAndSizeOnPaper) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A 50-megapixel photo and a 600 dpi colour scan of an A4 page, each over what the image
    // reader decodes whole, and a 12-megapixel photo, read as it is.
    struct Case {
        QSize stored;
        const char* format;
        QSize read;
    };
    const Case cases[] = {
        {{8192, 6144}, "jpeg", {4096, 3072}},
        {{6144, 8192}, "jpeg", {3072, 4096}},
        {{4032, 3024}, "jpeg", {4032, 3024}},
        {{4960, 7016}, "png", {2896, 4096}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.width());
        QImage image(c.stored, QImage::Format_RGB32);  // decoded whole, 4 bytes a pixel
        image.fill(Qt::white);
        QPainter(&image).fillRect(QRect(QPoint(0, 0), c.stored / 2), Qt::black);
        image.setDotsPerMeterX(11811);  // 300 dpi
        image.setDotsPerMeterY(11811);
        const QString path = dir.filePath(QStringLiteral("photo.") + QString::fromLatin1(c.format));
        ASSERT_TRUE(QImageWriter(path, c.format).write(image));
        QString error;
        const QImage read = ImageDecoder::read(path, &error);
        ASSERT_FALSE(read.isNull()) << qPrintable(error);
        EXPECT_EQ(read.size(), c.read);
        EXPECT_NEAR(read.dotsPerMeterX(), 11811.0 * c.read.width() / c.stored.width(), 2);
        // The top left quarter is still the dark one.
        EXPECT_LT(qGray(read.pixel(c.read.width() / 4, c.read.height() / 4)), 40);
        EXPECT_GT(qGray(read.pixel(c.read.width() * 3 / 4, c.read.height() * 3 / 4)), 215);
    }
}

TEST(ImageDecoderTest, AnImageIsTurnedAsItsOrientationSaysAndScaledSo) {
    // Stored 1654 × 2835, turned a quarter by its EXIF orientation.
    const QString path = fixture("einvoice_digital_exif_orientation.jpg");
    EXPECT_EQ(ImageDecoder::read(path).size(), QSize(2835, 1654));
    EXPECT_EQ(ImageDecoder::read(path, nullptr, 1000).size(), QSize(1000, 583));
}

TEST(ImageDecoderTest, AFileThatIsNoImageGivesTheDecodersReason) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("broken.png"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG\r\n\x1a\n not really");
    file.close();
    QString error;
    EXPECT_TRUE(ImageDecoder::read(path, &error).isNull());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(ImageDecoder::read(dir.filePath(QStringLiteral("missing.jpg")), &error).isNull());
    EXPECT_FALSE(error.isEmpty());
}

TEST(ImageDecoderTest, TransparentPartsAreShownOnWhite) {
    struct Case {
        QRgb stored;
        int shown;  // grey level on white
    };
    const Case cases[] = {
        {qRgba(0, 0, 0, 0), 255},      // paper saved as transparent black
        {qRgba(0, 0, 0, 255), 0},      // print
        {qRgba(0, 0, 0, 128), 127},    // a glyph's soft edge
        {qRgba(200, 30, 30, 0), 255},  // transparent, whatever colour it stores
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        QImage image(4, 3, QImage::Format_ARGB32);
        image.fill(c.stored);
        image.setDotsPerMeterX(5906);
        const QImage shown = ImageDecoder::on_white(image);
        EXPECT_FALSE(shown.hasAlphaChannel());
        EXPECT_EQ(shown.size(), image.size());
        EXPECT_EQ(shown.dotsPerMeterX(), 5906);
        EXPECT_NEAR(qGray(shown.pixel(2, 1)), c.shown, 1);
    }
    QImage opaque(4, 3, QImage::Format_RGB32);
    opaque.fill(Qt::black);
    EXPECT_EQ(ImageDecoder::on_white(opaque).constBits(), opaque.constBits());
}

}  // namespace
