/*
 * Produces image bytes in memory for tests, and edits a TIFF's directory in place to get
 * resolution tags that the encoder would not write itself.
 */
#include "ImageBytes.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QtEndian>

#include <cstring>

namespace velumo::test {

QByteArray encoded_image(int width, int height, double dpi, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Qt keeps the resolution as whole dots per metre, so it is rounded: 300 dpi becomes 11811.
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << qPrintable(writer.errorString());
    return bytes;
}

// Changes the first entry with this tag. If there is none, the test is marked as failed and the
// bytes come back unchanged.
QByteArray patch_tiff(QByteArray bytes, quint16 tag, std::optional<std::pair<quint32, quint32>> value) {
    EXPECT_TRUE(bytes.startsWith("II"));
    const quint32 ifd = qFromLittleEndian<quint32>(bytes.constData() + 4);
    const quint16 count = qFromLittleEndian<quint16>(bytes.constData() + ifd);
    for (quint16 i = 0; i < count; ++i) {
        char* entry = bytes.data() + ifd + 2 + i * 12;
        if (qFromLittleEndian<quint16>(entry) != tag) continue;
        if (value) {
            // Two 32-bit numbers do not fit the entry's four-byte value field, so the field holds
            // the offset of the numerator, with the denominator right after it.
            const quint32 at = qFromLittleEndian<quint32>(entry + 8);
            qToLittleEndian<quint32>(value->first, bytes.data() + at);
            qToLittleEndian<quint32>(value->second, bytes.data() + at + 4);
        } else {
            // Later entries and the next-directory offset move up one place.
            std::memmove(entry, entry + 12, size_t(count - i - 1) * 12 + 4);
            // Removing entry 2 of 5 moves 2 * 12 + 4 = 28 bytes; the file keeps its length, so
            // offsets stored elsewhere stay valid.
            qToLittleEndian<quint16>(quint16(count - 1), bytes.data() + ifd);
        }
        return bytes;
    }
    ADD_FAILURE() << "tag " << tag << " not found";
    return bytes;
}

}  // namespace velumo::test
