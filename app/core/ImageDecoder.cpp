#include "ImageDecoder.h"

#include "ImageHeaderReader.h"
#include "utils/ServiceError.h"

#include <QImageReader>
#include <QPainter>

#include <algorithm>

namespace velumo {

QImage ImageDecoder::read(const QString& path, QString* error, int max_long_side) {
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    // The stored size, before the orientation turns it: the scaled size is given so too.
    const QSize stored = reader.size();
    double scale = 1;
    if (stored.isValid() && std::max(stored.width(), stored.height()) > max_long_side) {
        scale = double(max_long_side) / std::max(stored.width(), stored.height());
        reader.setScaledSize(
            QSize(std::max(1, qRound(stored.width() * scale)), std::max(1, qRound(stored.height() * scale))));
    }
    QImage image = reader.read();
    if (image.isNull()) {
        if (error) *error = reader.errorString();
        return image;
    }
    if (scale != 1) {
        // The page keeps its size on paper: fewer pixels span it. Some decoders scale the
        // resolution they report with the pixels and some do not, so it is taken from the file.
        try {
            const ImageHeader header = ImageHeaderReader::read(path);
            const auto dots_per_meter = [&](std::optional<double> dpi) { return qRound(*dpi / 0.0254 * scale); };
            if (header.dpi_x) image.setDotsPerMeterX(dots_per_meter(header.dpi_x));
            if (header.dpi_y) image.setDotsPerMeterY(dots_per_meter(header.dpi_y));
        } catch (const ServiceError&) {
            // No resolution to keep: the decoded image's stands.
        }
    }
    return on_white(image);
}

QImage ImageDecoder::on_white(const QImage& image) {
    if (!image.hasAlphaChannel()) return image;
    QImage out(image.size(), QImage::Format_RGB32);
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, image);
    return out;
}

}  // namespace velumo
