/*
 * Turns a font name into an ordered list of installed font files in two steps. Keywords found in
 * the name choose a family, and the family chooses the preferred files. General fallbacks then
 * follow, and paths that do not exist on disk are dropped last. Nothing is cached, so each call
 * checks the disk again.
 */
#include "OfdFontMap.h"

#include <QFile>
#include <QStringList>

namespace velumo {

namespace {

const OfdFontMap::FontFile NOTO_SERIF_SC{QStringLiteral("/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc"), 2};
const OfdFontMap::FontFile NOTO_SANS_SC{QStringLiteral("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"), 2};
const OfdFontMap::FontFile UKAI_CN{QStringLiteral("/usr/share/fonts/truetype/arphic/ukai.ttc"), 0};
const OfdFontMap::FontFile UMING_CN{QStringLiteral("/usr/share/fonts/truetype/arphic/uming.ttc"), 0};
const OfdFontMap::FontFile WQY_ZENHEI{QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc"), 0};
const OfdFontMap::FontFile LIBERATION_MONO{
    QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf"), 0};
const OfdFontMap::FontFile LIBERATION_SERIF{
    QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSerif-Regular.ttf"), 0};
const OfdFontMap::FontFile LIBERATION_SANS{
    QStringLiteral("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf"), 0};
const OfdFontMap::FontFile DEJAVU_SANS{QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 0};

// Matches substrings without regard to case, so "kai" is found in "KaiTi" as well as in "STKaiti".
bool mentions(const QString& name, const QStringList& words) {
    for (const QString& word : words)
        if (name.contains(word, Qt::CaseInsensitive)) return true;
    return false;
}

}  // namespace

// The order of the tests decides names that hold several keywords. "宋体" and "Times New Roman"
// given together match 宋 first and yield SERIF, not LATIN_SERIF, so the Chinese face leads the
// list.
OfdFontMap::Family OfdFontMap::family_of(const QString& font_name) {
    if (mentions(font_name, {QStringLiteral("楷"), QStringLiteral("kai")})) return Family::KAI;
    if (mentions(font_name, {QStringLiteral("courier"), QStringLiteral("mono"), QStringLiteral("consol")}))
        return Family::MONO;
    if (mentions(font_name, {QStringLiteral("黑"), QStringLiteral("hei"), QStringLiteral("等线"),
                             QStringLiteral("dengxian"), QStringLiteral("yahei"), QStringLiteral("gothic")}))
        return Family::SANS;
    if (mentions(font_name, {QStringLiteral("宋"), QStringLiteral("song"), QStringLiteral("ming")}))
        return Family::SERIF;
    if (mentions(font_name, {QStringLiteral("times"), QStringLiteral("roman"), QStringLiteral("georgia")}))
        return Family::LATIN_SERIF;
    if (mentions(font_name, {QStringLiteral("arial"), QStringLiteral("helvetica"), QStringLiteral("verdana"),
                             QStringLiteral("tahoma"), QStringLiteral("calibri")}))
        return Family::LATIN_SANS;
    // Unknown names are most often a Song face under another name.
    return Family::SERIF;
}

std::vector<OfdFontMap::FontFile> OfdFontMap::candidates(const QString& font_name) {
    std::vector<FontFile> list;
    // There is no default case: a family added without a case here would start with an empty list
    // and get only the fallbacks below.
    switch (family_of(font_name)) {
    case Family::KAI: list = {UKAI_CN, NOTO_SERIF_SC}; break;
    case Family::MONO: list = {LIBERATION_MONO}; break;
    case Family::SANS: list = {NOTO_SANS_SC, WQY_ZENHEI}; break;
    case Family::LATIN_SERIF: list = {LIBERATION_SERIF}; break;
    case Family::LATIN_SANS: list = {LIBERATION_SANS}; break;
    case Family::SERIF: list = {NOTO_SERIF_SC, UMING_CN}; break;
    }
    // Preferred files keep their place and are not added twice. SERIF starts with NOTO_SERIF_SC
    // and UMING_CN, so only NOTO_SANS_SC, WQY_ZENHEI and DEJAVU_SANS are appended, five entries in
    // all.
    for (const FontFile& fallback : {NOTO_SERIF_SC, NOTO_SANS_SC, UMING_CN, WQY_ZENHEI, DEJAVU_SANS})
        if (std::find(list.begin(), list.end(), fallback) == list.end()) list.push_back(fallback);
    // Filtering last keeps the order of preference among the files that remain.
    std::erase_if(list, [](const FontFile& file) { return !QFile::exists(file.path); });
    return list;
}

}  // namespace velumo
