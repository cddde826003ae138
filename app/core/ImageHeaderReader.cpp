/*
 * Reads an image's format, pixel size and stored resolution without decoding its pixels. read
 * takes format and size from Qt, then reopens the file and lets read_resolution choose a parser by
 * format name. The parsers walk the header structures through readAt, and turn counts per metre or
 * centimetre into dots per inch with _to_dpi. The JPEG parser passes an embedded EXIF block to the
 * TIFF parser. An unreadable image throws, while a missing or broken resolution structure just
 * ends the parsing.
 */
#include "ImageHeaderReader.h"

#include "utils/ServiceError.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QtEndian>

#include <cmath>

namespace velumo {

namespace {

// Inches in one unit: about 39.37 in a metre and 0.3937 in a centimetre. _to_dpi divides a count
// by this.
constexpr double METRE_IN_INCHES = 1.0 / 0.0254;
constexpr double CENTIMETRE_IN_INCHES = 1.0 / 2.54;

// All or nothing: a failed seek or a short read gives an empty array, so callers need only test
// isEmpty before indexing up to the length they asked for.
QByteArray readAt(QIODevice& device, qint64 offset, qint64 length) {
    if (offset < 0 || !device.seek(offset)) return {};
    QByteArray bytes = device.read(length);
    return bytes.size() == length ? bytes : QByteArray();
}

// Neither helper checks bounds. The caller must already hold four or two bytes from at onwards.
quint32 be32(const QByteArray& bytes, qsizetype at) { return qFromBigEndian<quint32>(bytes.constData() + at); }
quint16 be16(const QByteArray& bytes, qsizetype at) { return qFromBigEndian<quint16>(bytes.constData() + at); }

}  // namespace

// A 300 dpi image stores 11811 dots per metre, which converts back to 299.9994. The nearest whole
// number, 300, would be 11811.02 per metre, within half a count of the stored value, so exactly
// 300 is returned. A count of 11830 is about 19 away from that and stays 300.482.
double ImageHeaderReader::_to_dpi(double count, double unit_in_inches) {
    const double dpi = count / unit_in_inches;
    const double whole = std::round(dpi);
    if (whole >= 1.0 && std::abs(count - whole * unit_in_inches) <= 0.5) return whole;
    return dpi;
}

ImageHeader ImageHeaderReader::read(const QString& path) {
    ImageHeader header;
    {
        // The reader lives in its own block so that it has let go of the file before the file is
        // opened again below.
        QImageReader reader(path);
        reader.setDecideFormatFromContent(true);
        if (!reader.canRead()) throw ServiceError(reader.errorString());
        header.format = reader.format();
        header.size = reader.size();
        // Qt gives an invalid size when the format handler cannot tell it from the header; that
        // counts as unreadable.
        if (!header.size.isValid()) throw ServiceError(reader.errorString());
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw ServiceError(file.errorString());
    read_resolution(header.format, file, header);
    return header;
}

void ImageHeaderReader::read_resolution(const QByteArray& format, QIODevice& device, ImageHeader& header) {
    if (format == "png")
        _read_png(device, header);
    else if (format == "jpeg" || format == "jpg")
        _read_jpeg(device, header);
    else if (format == "bmp")
        _read_bmp(device, header);
    else if (format == "tiff" || format == "tif")
        _read_tiff(device, header);
}

void ImageHeaderReader::_read_png(QIODevice& device, ImageHeader& header) {
    // The pHYs chunk must come before the image data.
    qint64 offset = 8;
    // Each round reads a chunk's length and type. Running off the end of the file gives an empty
    // read and ends the loop.
    for (;;) {
        const QByteArray chunk = readAt(device, offset, 8);
        if (chunk.isEmpty()) return;
        const quint32 length = be32(chunk, 0);
        const QByteArray type = chunk.mid(4, 4);
        if (type == "IDAT" || type == "IEND") return;
        if (type == "pHYs" && length >= 9) {
            const QByteArray data = readAt(device, offset + 8, 9);
            if (data.isEmpty() || data[8] != 1) return;  // unit 0: an aspect ratio only
            header.dpi_x = _to_dpi(be32(data, 0), METRE_IN_INCHES);
            header.dpi_y = _to_dpi(be32(data, 4), METRE_IN_INCHES);
            return;
        }
        // The 12 bytes are length, type and checksum, which the length field does not count. An
        // IHDR of 13 bytes at offset 8 puts the next chunk at 33. The sum is 64-bit, so a huge
        // length cannot wrap round.
        offset += 12 + qint64(length);
    }
}

// Walks the marker segments after the two-byte start marker. A JFIF density with a real unit is
// used at once; the EXIF block is only remembered, because a JFIF segment may still follow it.
void ImageHeaderReader::_read_jpeg(QIODevice& device, ImageHeader& header) {
    QByteArray exif;
    qint64 offset = 2;
    for (;;) {
        const QByteArray marker = readAt(device, offset, 4);
        if (marker.isEmpty() || quint8(marker[0]) != 0xFF) break;
        const quint8 code = quint8(marker[1]);
        if (code == 0xFF) {  // fill byte
            ++offset;
            continue;
        }
        if (code == 0xDA || code == 0xD9) break;  // image data follows: no more headers
        const quint16 length = be16(marker, 2);
        // The length counts its own two bytes, so a smaller value is damaged and would make the
        // payload size below negative.
        if (length < 2) break;
        if (code == 0xE0) {
            const QByteArray data = readAt(device, offset + 4, 12);
            // The explicit size keeps the terminating zero byte in the comparison; it is part of
            // the identifier.
            if (data.startsWith(QByteArray("JFIF\0", 5))) {
                const quint8 unit = quint8(data[7]);
                // Unit 0 gives only an aspect ratio, so the walk goes on and EXIF can still supply
                // a resolution.
                if (unit == 1 || unit == 2) {
                    const double unit_in_inches = unit == 1 ? 1.0 : CENTIMETRE_IN_INCHES;
                    header.dpi_x = _to_dpi(be16(data, 8), unit_in_inches);
                    header.dpi_y = _to_dpi(be16(data, 10), unit_in_inches);
                    return;  // JFIF wins over EXIF
                }
            }
        } else if (code == 0xE1 && exif.isEmpty()) {
            const QByteArray data = readAt(device, offset + 4, length - 2);
            // The identifier is cut off because offsets inside the block count from the TIFF
            // header that follows it.
            if (data.startsWith(QByteArray("Exif\0\0", 6))) exif = data.mid(6);
        }
        offset += 2 + length;
    }
    if (exif.isEmpty()) return;
    QBuffer buffer(&exif);
    buffer.open(QIODevice::ReadOnly);
    _read_tiff(buffer, header);
}

void ImageHeaderReader::_read_bmp(QIODevice& device, ImageHeader& header) {
    // Offset 14 is just past the file header, so the data begins with the info header's own size.
    // The two counts at 24 and 28 are the last fields these 32 bytes cover.
    const QByteArray data = readAt(device, 14, 32);
    // The 12-byte core header of old files has no resolution fields.
    if (data.isEmpty() || qFromLittleEndian<quint32>(data.constData()) < 40) return;
    // Signed in the format; a negative count is no resolution at all.
    const qint32 x = qFromLittleEndian<qint32>(data.constData() + 24);
    const qint32 y = qFromLittleEndian<qint32>(data.constData() + 28);
    header.dpi_x = _to_dpi(std::max(x, 0), METRE_IN_INCHES);
    header.dpi_y = _to_dpi(std::max(y, 0), METRE_IN_INCHES);
}

// Reads the first directory only. Resolutions and unit are collected first and converted after the
// loop, since the unit's entry normally comes after both resolutions.
void ImageHeaderReader::_read_tiff(QIODevice& device, ImageHeader& header) {
    const QByteArray head = readAt(device, 0, 8);
    if (head.isEmpty()) return;
    const bool little = head.startsWith("II");
    if (!little && !head.startsWith("MM")) return;
    // Both readers follow the byte order announced by the first two bytes, which holds for the
    // whole structure.
    auto u16 = [little](const QByteArray& b, qsizetype at) {
        return little ? qFromLittleEndian<quint16>(b.constData() + at) : qFromBigEndian<quint16>(b.constData() + at);
    };
    auto u32 = [little](const QByteArray& b, qsizetype at) {
        return little ? qFromLittleEndian<quint32>(b.constData() + at) : qFromBigEndian<quint32>(b.constData() + at);
    };
    const qint64 ifd = u32(head, 4);
    const QByteArray count_bytes = readAt(device, ifd, 2);
    if (count_bytes.isEmpty()) return;
    // An entry is 12 bytes: tag at 0, type at 2, value count at 4, and value or offset at 8. A
    // directory that is cut short is dropped as a whole.
    const QByteArray entries = readAt(device, ifd + 2, qint64(u16(count_bytes, 0)) * 12);
    if (entries.isEmpty()) return;

    std::optional<double> x;
    std::optional<double> y;
    quint16 unit = 2;  // inch unless stated
    auto rational = [&](const QByteArray& entry) -> std::optional<double> {
        if (u16(entry, 2) != 5) return std::nullopt;  // RATIONAL
        // A rational takes eight bytes and does not fit in the entry, so the entry holds its
        // offset instead.
        const QByteArray value = readAt(device, u32(entry, 8), 8);
        if (value.isEmpty()) return std::nullopt;
        const quint32 denominator = u32(value, 4);
        return denominator == 0 ? 0.0 : double(u32(value, 0)) / denominator;
    };
    for (qsizetype at = 0; at < entries.size(); at += 12) {
        const QByteArray entry = entries.mid(at, 12);
        switch (u16(entry, 0)) {
        case 0x011A: x = rational(entry); break;
        case 0x011B: y = rational(entry); break;
        case 0x0128:
            // Type 3 is a 16-bit value, small enough to stand in the entry itself.
            if (u16(entry, 2) == 3) unit = u16(entry, 8);
            break;
        default: break;
        }
    }
    if (unit != 2 && unit != 3) return;  // 1: no absolute unit
    const double unit_in_inches = unit == 2 ? 1.0 : CENTIMETRE_IN_INCHES;
    // Values per inch are taken as stored: _to_dpi would round a genuine 299.7 to 300. Values per
    // centimetre do go through it, so 118 becomes 300 and not 299.72.
    if (x) header.dpi_x = unit == 2 ? *x : _to_dpi(*x, unit_in_inches);
    if (y) header.dpi_y = unit == 2 ? *y : _to_dpi(*y, unit_in_inches);
}

}  // namespace velumo
