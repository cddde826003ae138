/*
 * Runs the log viewer window as a program of its own. The name, translations, font and icon are
 * set on the application before the window is built. If building it throws a ServiceError, a
 * message box shows the reason and the exit code is 1; otherwise it is the event loop's result.
 */
#include "config/AppConfig.h"
#include "ui/LogViewerWindow.h"
#include "utils/AppFont.h"
#include "utils/QtTranslations.h"
#include "utils/ResourcePath.h"
#include "utils/ServiceError.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>
#include <QMessageBox>

#include <memory>

using namespace velumo;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(PRODUCT_NAME + QStringLiteral(" 日志查看器"));
    install_qt_translations(app);
    apply_preferred_app_font(app);
    const QString icon_path = resource_path({QStringLiteral("assets"), QStringLiteral("ravlet_icon.ico")});
    const bool has_icon = QFileInfo::exists(icon_path);
    if (has_icon) QApplication::setWindowIcon(QIcon(icon_path));

    // Declared after app, so the window is destroyed before the QApplication that widgets need.
    std::unique_ptr<LogViewerWindow> window;
    try {
        window = std::make_unique<LogViewerWindow>();
    } catch (const ServiceError& error) {
        // The log location could not be determined (an unsafe temporary folder).
        QMessageBox::critical(nullptr, QApplication::applicationName(), error.message());
        return 1;
    }
    if (has_icon) window->setWindowIcon(QIcon(icon_path));
    window->show();
    return app.exec();
}
