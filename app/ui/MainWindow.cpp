#include "MainWindow.h"

#include "config/AppConfig.h"

#include <QLabel>
#include <QStatusBar>

namespace velumo {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(PRODUCT_NAME);
    resize(1400, 860);
    auto* placeholder = new QLabel(QStringLiteral("等待导入 PDF 或图片文件"), this);
    placeholder->setAlignment(Qt::AlignCenter);
    setCentralWidget(placeholder);
    statusBar()->showMessage(QStringLiteral("等待导入 PDF 或图片文件"));
}

}  // namespace velumo
