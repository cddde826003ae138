/*
 * Checks how font names found in OFD files are sorted into families, and which installed font
 * files are offered for a name. The candidate test depends on the machine: the expected Kai and
 * Liberation Mono files must be installed.
 */
#include "core/OfdFontMap.h"

#include <gtest/gtest.h>

#include <QFileInfo>

using namespace velumo;

namespace {

TEST(OfdFontMapTest, FontNamesOfRealInvoicesMapToTheirFamily) {
    using Family = OfdFontMap::Family;
    // A name may carry two spellings split by a line break. An empty name falls back to SERIF, and
    // so does 仿宋, which is not counted as KAI.
    const struct {
        const char* name;
        Family family;
    } cases[] = {
        {"宋体\nSimSun", Family::SERIF}, {"STSong-Light", Family::SERIF},
        {"SimSun", Family::SERIF},       {"楷体\n楷体", Family::KAI},
        {"KaiTi", Family::KAI},          {"黑体", Family::SANS},
        {"等线", Family::SANS},          {"Microsoft YaHei", Family::SANS},
        {"Courier New", Family::MONO},   {"Times New Roman", Family::LATIN_SERIF},
        {"Arial", Family::LATIN_SANS},   {"", Family::SERIF},
        {"仿宋_GB2312", Family::SERIF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OfdFontMap::family_of(QString::fromUtf8(c.name)), c.family);
    }
}

TEST(OfdFontMapTest, CandidatesAreInstalledFilesBestFirst) {
    const auto kai = OfdFontMap::candidates(QStringLiteral("楷体"));
    // Stops the test on an empty list, because front() on an empty vector is undefined.
    ASSERT_FALSE(kai.empty());
    EXPECT_TRUE(kai.front().path.endsWith(QStringLiteral("ukai.ttc")));
    const auto mono = OfdFontMap::candidates(QStringLiteral("Courier New"));
    ASSERT_FALSE(mono.empty());
    EXPECT_TRUE(mono.front().path.endsWith(QStringLiteral("LiberationMono-Regular.ttf")));
    for (const auto& file : OfdFontMap::candidates(QStringLiteral("宋体"))) EXPECT_TRUE(QFileInfo::exists(file.path));
    // CJK fallbacks follow a Latin face, for the characters it lacks.
    EXPECT_GT(mono.size(), 1u);
}

}  // namespace
