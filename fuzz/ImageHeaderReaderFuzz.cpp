// The image header reader and the decoder recognition reads images with on arbitrary file
// contents, and each resolution parser on the same bytes regardless of what the content is
// recognised as.
#include "FuzzSupport.h"

#include "core/ImageDecoder.h"
#include "core/ImageHeaderReader.h"
#include "utils/ServiceError.h"

#include <QBuffer>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    velumo::fuzz::start_application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using velumo::ImageHeaderReader;
    const QString path = velumo::fuzz::write_input(data, size, ".img");
    try {
        (void)ImageHeaderReader::read(path);
    } catch (const velumo::ServiceError&) {
    }
    (void)velumo::ImageDecoder::read(path);
    QByteArray input = velumo::fuzz::bytes(data, size);
    for (const char* format : {"png", "jpeg", "bmp", "tiff"}) {
        QBuffer buffer(&input);
        buffer.open(QIODevice::ReadOnly);
        velumo::ImageHeader header;
        ImageHeaderReader::read_resolution(format, buffer, header);
    }
    return 0;
}
