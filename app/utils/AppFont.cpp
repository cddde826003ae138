/*
 * Tries the candidate families in order on copies of the platform font, so its other attributes
 * carry over, and stops at the first one that resolves to itself.
 */
#include "AppFont.h"

#include "config/AppConfig.h"

#include <QFont>
#include <QFontInfo>
#include <QGuiApplication>

namespace velumo {

QString apply_preferred_app_font(QGuiApplication& app) {
    QFont base = app.font();
    if (base.pointSizeF() <= 0) base.setPointSize(FALLBACK_FONT_POINT_SIZE);
    for (const QString& family : FONT_FAMILY_CANDIDATES) {
        QFont candidate = base;
        candidate.setFamily(family);
        // A family that silently resolves to a substitute counts as missing.
        if (QFontInfo(candidate).family().compare(family, Qt::CaseInsensitive) == 0) {
            QGuiApplication::setFont(candidate);
            return family;
        }
    }
    // Even without a match the base is set, so a replaced point size takes effect.
    QGuiApplication::setFont(base);
    return QFontInfo(base).family();
}

}  // namespace velumo
