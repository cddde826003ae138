#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QSize>
#include <QString>

#include <optional>

namespace velumo {

// What an image file's header says about it, without decoding pixels.
struct ImageHeader {
    QByteArray format;  // as recognised from the content: "png", "jpeg", "bmp", "tiff", ...
    QSize size;         // pixels, as stored (before any EXIF orientation)
    // Stored resolution in dots per inch, per direction; absent when the file stores none
    // (or only an aspect ratio). A file may store one direction only.
    std::optional<double> dpi_x;
    std::optional<double> dpi_y;
};

// Size and format come from Qt's image reader, which recognises the format from the
// content, not the name. Qt exposes no resolution without decoding the pixels, so
// the resolution is read here from the PNG, JPEG (JFIF or EXIF), BMP and TIFF headers.
class ImageHeaderReader {
public:
    // Throws ServiceError with the decoder's text when the file cannot be read as an image.
    static ImageHeader read(const QString& path);

    // Fills the resolution of one format from the header structures in `device`; leaves
    // it absent for other formats and for damaged structures (the size is what counts).
    static void read_resolution(const QByteArray& format, QIODevice& device, ImageHeader& header);

private:
    static void _read_png(QIODevice& device, ImageHeader& header);
    static void _read_jpeg(QIODevice& device, ImageHeader& header);
    static void _read_bmp(QIODevice& device, ImageHeader& header);
    // A TIFF structure (a TIFF file, or the EXIF block of a JPEG) from the device's start.
    static void _read_tiff(QIODevice& device, ImageHeader& header);

    // Dots per inch from a count per metre or centimetre. Writers round the count from
    // the whole-number resolution the user chose; that number is recovered exactly.
    static double _to_dpi(double count, double unit_in_inches);
};

}  // namespace velumo
