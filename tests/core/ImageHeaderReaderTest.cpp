/*
 * Builds small images in memory, alters their stored resolution byte by byte, writes them to
 * temporary files and checks what ImageHeaderReader::read makes of them. The helpers take their
 * bytes by value and return a changed copy, so they can be nested inside a table entry. Each test
 * owns a temporary directory, and a file has to be closed before its path is read. Two tests
 * compare format, size and resolution; the last expects a ServiceError.
 */
#include "core/ImageHeaderReader.h"
#include "support/ImageBytes.h"
#include "utils/ServiceError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

using namespace velumo;
using test::encoded_image;
using test::patch_tiff;

namespace {

// Qt always stores a resolution (96 dpi by default); these take it out again.
QByteArray withoutPngResolution(QByteArray bytes) {
    // A PNG chunk is a four-byte length, the type, the data and a four-byte CRC. The match is on
    // the type, so removal starts four bytes earlier and takes 21 bytes, leaving the neighbouring
    // chunks adjacent.
    const qsizetype type = bytes.indexOf("pHYs");
    EXPECT_GT(type, 0);
    bytes.remove(type - 4, 4 + 4 + 9 + 4);
    return bytes;
}

// The unit byte sits at offset 13, after the two markers, the length, the five-byte identifier and
// the two-byte version. The densities behind it stay as they were.
QByteArray withJfifUnit(QByteArray bytes, char unit) {
    EXPECT_EQ(bytes.mid(6, 5), QByteArray("JFIF\0", 5));
    bytes[13] = unit;
    return bytes;
}

// A little-endian EXIF block with the given resolution and unit.
QByteArray exifSegment(quint32 x, quint32 y, quint16 unit) {
    // The explicit length keeps the zero bytes, which would otherwise end the string early. The
    // last four bytes say that the directory starts at offset 8.
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    auto u16 = [&](quint16 v) { tiff.append(char(v & 0xFF)).append(char(v >> 8)); };
    auto u32 = [&](quint32 v) {
        u16(quint16(v & 0xFFFF));
        u16(quint16(v >> 16));
    };
    u16(3);
    // A rational takes eight bytes and does not fit an entry's four-byte value field, so the
    // entries hold offsets instead: x at 50, y at 58, counted from the "II". Adding an entry moves
    // both by 12.
    const quint32 data = 8 + 2 + 3 * 12 + 4;
    u16(0x011A);
    u16(5);
    u32(1);
    u32(data);
    u16(0x011B);
    u16(5);
    u32(1);
    u32(data + 8);
    u16(0x0128);
    u16(3);
    u32(1);
    // The unit is a 16-bit value stored in the entry itself; written low byte first, it fills the
    // first two bytes and zeros pad the rest.
    u32(unit);
    u32(0);
    u32(x);
    u32(1);
    u32(y);
    u32(1);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    // JPEG lengths are big-endian, unlike the block inside, and count their own two bytes but not
    // the marker: a payload of 72 gives 74.
    segment.append(char((payload.size() + 2) >> 8)).append(char((payload.size() + 2) & 0xFF));
    return segment + payload;
}

// A JPEG without a JFIF resolution (unit 0) and with an EXIF block after the JFIF one.
QByteArray jpegWithExif(quint32 x, quint32 y, quint16 unit) {
    QByteArray bytes = withJfifUnit(encoded_image(40, 30, 72, "jpeg"), 0);
    EXPECT_EQ(quint8(bytes[3]), 0xE0);
    // The length at offset 4 counts from its own position, so adding 4 gives the first byte after
    // the segment; a length of 16 gives 20.
    const int jfif_end = 4 + qFromBigEndian<quint16>(bytes.constData() + 4);
    bytes.insert(jfif_end, exifSegment(x, y, unit));
    return bytes;
}

// The counts per metre lie at 38 and 42: a 14-byte file header, then 24 bytes into the info
// header.
QByteArray patchBmp(QByteArray bytes, qint32 x_ppm, qint32 y_ppm) {
    qToLittleEndian<qint32>(x_ppm, bytes.data() + 38);
    qToLittleEndian<qint32>(y_ppm, bytes.data() + 42);
    return bytes;
}

// PNG with a pHYs chunk of unit 0: an aspect ratio, no resolution.
QByteArray pngAspectOnly() {
    QByteArray bytes = encoded_image(40, 30, 150, "png");
    const qsizetype at = bytes.indexOf("pHYs");
    EXPECT_GT(at, 0);
    // The unit follows the four type letters and two four-byte counts.
    bytes[at + 4 + 8] = 0;  // the CRC no longer matches; readers of the size do not care
    return bytes;
}

// An empty dpi means that no resolution is expected, while 0.0 means a stored zero is reported as
// such.
struct Case {
    const char* name;
    const char* file_name;
    QByteArray bytes;
    QByteArray format;
    QSize size;
    std::optional<double> dpi_x;
    std::optional<double> dpi_y;
};

TEST(ImageHeaderReaderTest, SizeAndStoredResolutionOfEachFormat) {
    const std::optional<double> none;
    // Unequal values such as 200 and 100 reveal swapped axes. The centimetre case needs rounding:
    // 118 × 2.54 is 299.72, expected as exactly 300.
    const Case cases[] = {
        {"png 150 dpi", "a.png", encoded_image(1240, 1754, 150, "png"), "png", {1240, 1754}, 150.0, 150.0},
        {"png without pHYs",
         "a.png",
         withoutPngResolution(encoded_image(960, 480, 72, "png")),
         "png",
         {960, 480},
         none,
         none},
        {"png pHYs aspect only", "a.png", pngAspectOnly(), "png", {40, 30}, none, none},
        {"jpeg JFIF 300 dpi", "a.jpg", encoded_image(64, 48, 300, "jpeg"), "jpeg", {64, 48}, 300.0, 300.0},
        {"jpeg JFIF unit 0", "a.jpg", withJfifUnit(encoded_image(64, 48, 72, "jpeg"), 0), "jpeg", {64, 48}, none, none},
        {"jpeg EXIF inch", "a.jpg", jpegWithExif(200, 100, 2), "jpeg", {40, 30}, 200.0, 100.0},
        {"jpeg EXIF centimetre", "a.jpg", jpegWithExif(118, 118, 3), "jpeg", {40, 30}, 300.0, 300.0},
        {"jpeg EXIF no unit", "a.jpg", jpegWithExif(72, 72, 1), "jpeg", {40, 30}, none, none},
        {"jpeg EXIF zero", "a.jpg", jpegWithExif(0, 0, 2), "jpeg", {40, 30}, 0.0, 0.0},
        {"bmp 150 dpi", "a.bmp", encoded_image(50, 20, 150, "bmp"), "bmp", {50, 20}, 150.0, 150.0},
        {"bmp zero", "a.bmp", patchBmp(encoded_image(50, 20, 72, "bmp"), 0, 0), "bmp", {50, 20}, 0.0, 0.0},
        {"bmp zero horizontally",
         "a.bmp",
         patchBmp(encoded_image(50, 20, 72, "bmp"), 0, 5906),
         "bmp",
         {50, 20},
         0.0,
         150.0},
        {"tiff 150 dpi", "a.tif", encoded_image(30, 20, 150, "tiff"), "tiff", {30, 20}, 150.0, 150.0},
        {"tiff below one dpi",
         "a.tif",
         patch_tiff(encoded_image(30, 20, 150, "tiff"), 0x011A, std::pair{1u, 2u}),
         "tiff",
         {30, 20},
         0.5,
         150.0},
        {"tiff one direction only",
         "a.tif",
         patch_tiff(encoded_image(30, 20, 150, "tiff"), 0x011B, std::nullopt),
         "tiff",
         {30, 20},
         150.0,
         none},
        // Content decides, not the name: a JPEG saved as .png and the reverse.
        {"jpeg under a png name", "photo.png", encoded_image(64, 48, 300, "jpeg"), "jpeg", {64, 48}, 300.0, 300.0},
        {"png under a jpg name", "shot.jpg", encoded_image(40, 30, 150, "png"), "png", {40, 30}, 150.0, 150.0},
    };
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(dir.filePath(QString::fromUtf8(c.file_name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.bytes);
        // Closing flushes the buffered bytes before the reader opens the path.
        file.close();
        const ImageHeader header = ImageHeaderReader::read(file.fileName());
        EXPECT_EQ(header.format, c.format);
        EXPECT_EQ(header.size, c.size);
        EXPECT_EQ(header.dpi_x, c.dpi_x);
        EXPECT_EQ(header.dpi_y, c.dpi_y);
    }
}

// Here 2835 × 0.0254 is 72.009 and must come back as 72, since 72 dpi rounds to 2835 per metre.
// 5920 gives 150.368, but 150 dpi would be stored as 5906, so the fraction has to stay.
TEST(ImageHeaderReaderTest, CountsPerMetreGiveBackTheWholeResolutionTheyCameFrom) {
    // A BMP stores its resolution as a whole count per metre, in both directions.
    struct {
        qint32 per_metre;
        double dpi;
        double tolerance;  // 0: exactly
    } cases[] = {
        {5906, 150.0, 0},  // 150 dpi stored as 5906 per metre
        {2835, 72.0, 0},
        {5920, 150.368, 1e-9},  // not from a whole number
        {0, 0.0, 0},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.per_metre);
        QFile file(dir.filePath(QStringLiteral("%1.bmp").arg(c.per_metre)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(patchBmp(encoded_image(50, 20, 72, "bmp"), c.per_metre, c.per_metre));
        file.close();
        const ImageHeader header = ImageHeaderReader::read(file.fileName());
        // Stops the test before an empty optional is dereferenced below.
        ASSERT_TRUE(header.dpi_x && header.dpi_y);
        EXPECT_NEAR(*header.dpi_x, c.dpi, c.tolerance);
        EXPECT_NEAR(*header.dpi_y, c.dpi, c.tolerance);
    }
}

TEST(ImageHeaderReaderTest, UnreadableFilesThrowTheDecodersText) {
    QTemporaryDir dir;
    // The file is closed when the lambda returns, so the path it hands back refers to complete
    // contents.
    auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QString::fromUtf8(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString paths[] = {
        write("empty.png", {}),
        write("text.jpg", "this is not an image"),
        write("cut.png", encoded_image(100, 100, 150, "png").left(12)),  // ends inside the header
        dir.filePath(QStringLiteral("missing.png")),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(qPrintable(path));
        try {
            // Reaching the line after this call means nothing was thrown, which fails the case;
            // the error's wording is not compared, only that it has some.
            ImageHeaderReader::read(path);
            ADD_FAILURE() << "no error";
        } catch (const ServiceError& error) {
            EXPECT_FALSE(error.message().isEmpty());
        }
    }
}

}  // namespace
