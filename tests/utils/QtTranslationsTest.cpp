/*
 * Checks two things the user sees: Qt's standard buttons in Chinese, and the icon files in the
 * source tree holding the full set of sizes.
 */
#include "utils/QtTranslations.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QImageReader>
#include <QPushButton>

using namespace velumo;

TEST(QtTranslationsTest, StandardButtonsSpeakChinese) {
    // The translations go in before the box is built, so its buttons get their texts from them.
    ASSERT_TRUE(install_qt_translations(*qApp)) << "qtbase_zh_CN.qm not found";
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    EXPECT_EQ(box.button(QDialogButtonBox::Ok)->text(), QStringLiteral("确定"));
}

TEST(QtTranslationsTest, ShippedIconsHoldEverySizeFromSixteenTo256) {
    for (const char* name : {"app_icon.ico", "ravlet_icon.ico"}) {
        QImageReader reader(QStringLiteral(VELUMO_SOURCE_DIR "/assets/") + QString::fromLatin1(name));
        ASSERT_TRUE(reader.canRead()) << name << ": " << reader.errorString().toStdString();
        QList<int> widths;
        for (int i = 0; i < reader.imageCount(); ++i) {
            reader.jumpToImage(i);
            widths << reader.read().width();
        }
        // The comparison includes order, so the images must be stored from smallest to largest, as
        // writeIco in tools/make_icons.cpp stores them.
        EXPECT_EQ(widths, (QList<int>{16, 24, 32, 48, 64, 128, 256})) << name;
    }
}
