#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

namespace velumo {

// Colour helpers shared by the panels, which derive every colour from the
// current palette so light and dark system themes need no code of their own.
class PanelTheme {
public:
    // A palette counts as dark when its Window colour's HSL lightness is below 128.
    static bool is_dark(const QPalette& palette);
    // "#rrggbb" (alpha dropped).
    static QString color_name(const QColor& color);
    // "#aarrggbb", for the translucent overlay colours.
    static QString color_css(const QColor& color);
    static QColor with_alpha(QColor color, int alpha);

    // Holds a widget's re-entrancy flag for one application of its colours:
    // styling a widget raises palette-change events that must not restyle it again.
    class ApplyingGuard {
    public:
        explicit ApplyingGuard(bool& flag) : m_flag(flag) { m_flag = true; }
        ~ApplyingGuard() { m_flag = false; }
        ApplyingGuard(const ApplyingGuard&) = delete;
        ApplyingGuard& operator=(const ApplyingGuard&) = delete;

    private:
        bool& m_flag;
    };
};

}  // namespace velumo
