#pragma once

#include <QImage>
#include <QString>

namespace velumo::test {

// The payload as a black-on-white QR code, `module` pixels per module, with the
// four-module quiet zone readers need.
QImage qr_code_image(const QString& payload, int module);

}  // namespace velumo::test
