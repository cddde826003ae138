#pragma once

#include <QString>

class QGuiApplication;

namespace velumo {

// Makes the first installed family of FONT_FAMILY_CANDIDATES the application
// font (10 pt when the platform font is sized in pixels) and returns the family
// actually used.
QString apply_preferred_app_font(QGuiApplication& app);

}  // namespace velumo
