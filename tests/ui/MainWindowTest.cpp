#include "ui/MainWindow.h"

#include <gtest/gtest.h>

using namespace velumo;

TEST(MainWindowTest, WindowIsTitledWithTheProductName) {
    MainWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Velumo电子发票打印工具"));
}
