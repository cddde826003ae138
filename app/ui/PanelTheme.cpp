/*
 * Turns Qt colours into stylesheet text and derived values, keeping no state between calls.
 */
#include "PanelTheme.h"

namespace velumo {

bool PanelTheme::is_dark(const QPalette& palette) { return palette.color(QPalette::Window).lightness() < 128; }

QString PanelTheme::color_name(const QColor& color) { return color.name(QColor::HexRgb); }

QString PanelTheme::color_css(const QColor& color) { return color.name(QColor::HexArgb); }

// Changes its own by-value copy, so the caller's colour stays as it was.
QColor PanelTheme::with_alpha(QColor color, int alpha) {
    color.setAlpha(alpha);
    return color;
}

}  // namespace velumo
