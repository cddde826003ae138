#pragma once

#include <QString>

#include <vector>

namespace velumo {

// Which installed free font draws a font an OFD file names. No invoice seen embeds its
// fonts; they name Windows fonts (宋体, 楷体, 黑体, Courier New, ...) and rely on the
// reader. The first font of the list that holds a character draws it.
class OfdFontMap {
public:
    struct FontFile {
        QString path;
        int index = 0;  // face inside a collection
        bool operator==(const FontFile&) const = default;
    };

    // Installed candidates for `font_name` (FontName and FamilyName, one per line), best
    // first, then the general fallbacks. Empty only when no known font is installed.
    static std::vector<FontFile> candidates(const QString& font_name);

    enum class Family { SERIF, KAI, SANS, MONO, LATIN_SERIF, LATIN_SANS };
    static Family family_of(const QString& font_name);
};

}  // namespace velumo
