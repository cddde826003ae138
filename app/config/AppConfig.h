#pragma once

#include <QString>
#include <QStringList>

namespace velumo {

// Product identity shared by both programs.
inline const QString PRODUCT_NAME = QStringLiteral("Velumo电子发票打印工具");
// The build's project version (one place: the top-level CMakeLists.txt).
inline const QString PRODUCT_VERSION = QStringLiteral(VELUMO_VERSION);

// Preferred UI font families, most wanted first.
inline const QStringList FONT_FAMILY_CANDIDATES = {
    QStringLiteral("Microsoft YaHei UI"), QStringLiteral("Microsoft YaHei"),  QStringLiteral("Segoe UI"),
    QStringLiteral("PingFang SC"),        QStringLiteral("Noto Sans CJK SC"),
};

// Application point size when the platform font is sized in pixels.
inline constexpr int FALLBACK_FONT_POINT_SIZE = 10;

}  // namespace velumo
