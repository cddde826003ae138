/*
 * Checks how the application font is chosen and how resource paths are built. The font tests first
 * install a known application font, call apply_preferred_app_font(), then compare both the
 * returned family and the font now in force; the fixture restores the shared font afterwards.
 */
#include "config/AppConfig.h"
#include "utils/AppFont.h"
#include "utils/ResourcePath.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontInfo>

using namespace velumo;

namespace {
// Restores the application font after each test.
class AppFontTest : public ::testing::Test {
protected:
    void SetUp() override { saved = QApplication::font(); }
    void TearDown() override { QApplication::setFont(saved); }
    QFont saved;
};
}  // namespace

TEST_F(AppFontTest, PixelSizedPlatformFontBecomesTenPoints) {
    QFont pixelFont = QApplication::font();
    pixelFont.setPixelSize(13);
    pixelFont.setBold(true);
    QApplication::setFont(pixelFont);
    // A font sized in pixels reports -1 as its point size; this confirms the starting condition
    // took effect.
    ASSERT_LE(QApplication::font().pointSizeF(), 0);

    const QString family = apply_preferred_app_font(*qApp);
    const QFont applied = QApplication::font();
    // The pixel size of 13 is not converted; 10 points replaces it.
    EXPECT_EQ(applied.pointSizeF(), 10.0);
    EXPECT_TRUE(applied.bold()) << "other attributes of the base font stay";
    EXPECT_EQ(QFontInfo(applied).family(), family);
}

TEST_F(AppFontTest, PicksTheFirstInstalledCandidateOrKeepsThePlatformFamily) {
    QFont base = QApplication::font();
    base.setPointSize(12);
    QApplication::setFont(base);
    QString expected;
    for (const QString& candidate : FONT_FAMILY_CANDIDATES) {
        QFont probe = base;
        probe.setFamily(candidate);
        // QFontInfo names the family the system really matched, so a candidate that is not
        // installed comes back under another name. The first match wins, as list order is
        // preference.
        if (QFontInfo(probe).family().compare(candidate, Qt::CaseInsensitive) == 0) {
            expected = candidate;
            break;
        }
    }
    // With no candidate installed, the platform's own family is expected.
    if (expected.isEmpty()) expected = QFontInfo(base).family();

    EXPECT_EQ(apply_preferred_app_font(*qApp), expected);
    EXPECT_EQ(QApplication::font().pointSizeF(), 12.0) << "a point-sized font keeps its size";
}

TEST(ResourcePathTest, JoinsPartsToTheExecutableFolderWithoutCheckingExistence) {
    const QString dir = QCoreApplication::applicationDirPath();
    EXPECT_EQ(resource_path({QStringLiteral("assets"), QStringLiteral("app_icon.ico")}),
              QDir(dir).filePath(QStringLiteral("assets/app_icon.ico")));
    EXPECT_EQ(resource_path({QStringLiteral("no"), QStringLiteral("such"), QStringLiteral("file.txt")}),
              dir + QStringLiteral("/no/such/file.txt"));
}
