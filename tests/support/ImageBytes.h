#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace velumo::test {

// A white image of that size in `format`, with the resolution stored as Qt writes it.
QByteArray encoded_image(int width, int height, double dpi, const char* format);

// Sets the value of one RATIONAL tag of a little-endian TIFF, or removes the tag.
QByteArray patch_tiff(QByteArray bytes, quint16 tag, std::optional<std::pair<quint32, quint32>> value);

}  // namespace velumo::test
