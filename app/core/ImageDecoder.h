#pragma once

#include <QImage>
#include <QString>

namespace velumo {

// An image file decoded for recognition: its format told by its content, turned the way its
// EXIF orientation says, transparent parts on white, and no larger than recognition reads.
class ImageDecoder {
public:
    // Larger images are decoded scaled down to this long side (a JPEG's decoder scales as it
    // decodes): the page is read at 3200 pixels, and a 48-megapixel photo decoded whole
    // takes 190 MB, over the image reader's limit. A 12-megapixel photo is read as it is.
    static constexpr int MAX_LONG_SIDE = 4096;

    // A null image, and `error` set to the decoder's text, when the file cannot be decoded.
    static QImage read(const QString& path, QString* error = nullptr, int max_long_side = MAX_LONG_SIDE);

    // An image with transparent parts as a viewer shows it, on white: a rendering or clipping
    // saved with its paper transparent stores that paper as black, and black it reads as
    // nothing. Opaque images are returned as they are.
    static QImage on_white(const QImage& image);
};

}  // namespace velumo
