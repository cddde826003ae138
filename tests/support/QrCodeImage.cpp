/*
 * Encodes a text as a matrix of QR modules and paints the dark ones as squares onto a white
 * grayscale image.
 */
#include "support/QrCodeImage.h"

#define ZX_USE_UTF8
#include <ZXing/BitMatrix.h>
#include <ZXing/MultiFormatWriter.h>

#include <QPainter>

namespace velumo::test {

QImage qr_code_image(const QString& payload, int module) {
    constexpr int QUIET_MODULES = 4;
    // Margin 0 and size 0 give one cell per module, so border and scale come from below: 21 cells
    // at 4 pixels make (21 + 8) * 4 = 116.
    const ZXing::BitMatrix bits =
        ZXing::MultiFormatWriter(ZXing::BarcodeFormat::QRCode).setMargin(0).encode(payload.toStdString(), 0, 0);
    QImage image((bits.width() + 2 * QUIET_MODULES) * module, (bits.height() + 2 * QUIET_MODULES) * module,
                 QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    for (int y = 0; y < bits.height(); ++y)
        for (int x = 0; x < bits.width(); ++x)
            if (bits.get(x, y))
                painter.fillRect((QUIET_MODULES + x) * module, (QUIET_MODULES + y) * module, module, module, Qt::black);
    return image;
}

}  // namespace velumo::test
