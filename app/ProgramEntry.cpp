/*
 * Chooses between running one print job and opening the window, judging by the arguments alone
 * before any application object is built. In runner mode the runner's result becomes the exit code
 * and no window code is reached. In window mode the application object comes first, then
 * translations, font and icon, then the main window, and the event loop supplies the exit code.
 */
#include "ProgramEntry.h"

#include "PrintJobRunner.h"
#include "config/AppConfig.h"
#include "printjob/PrintJobClient.h"
#include "ui/MainWindow.h"
#include "utils/AppFont.h"
#include "utils/QtTranslations.h"
#include "utils/ResourcePath.h"
#include "utils/ServiceError.h"

#include <QApplication>
#include <QFileInfo>
#include <QIcon>

#include <cstdio>
#include <memory>

namespace velumo {

std::optional<int> ProgramEntry::_run_print_job_from_argv(const QStringList& argv, const JobRunner& runner) {
    const qsizetype index = argv.indexOf(PrintJobClient::RUNNER_SWITCH);
    if (index < 0) return std::nullopt;
    // The switch as the last argument has no job file after it. Returning 1 ends the process as a
    // failed job; returning nothing would open a window in a process started to print.
    if (index == argv.size() - 1) return 1;
    return runner(argv.at(index + 1));
}

int ProgramEntry::run(int argc, char** argv) {
    // Decoded by hand because QCoreApplication::arguments() needs an application object, and none
    // exists yet.
    QStringList args;
    args.reserve(argc);
    for (int i = 0; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
    if (const std::optional<int> code = _run_print_job_from_argv(
            args, [&](const QString& job_file) { return PrintJobRunner::run_print_job(job_file, argc, argv); }))
        return *code;

    // Declared before the window pointer, so the window is destroyed first; widgets must not
    // outlive the QApplication.
    QApplication app(argc, argv);
    QApplication::setApplicationName(PRODUCT_NAME);
    install_qt_translations(app);
    apply_preferred_app_font(app);
    const QString icon_path = resource_path({QStringLiteral("assets"), QStringLiteral("app_icon.ico")});
    const bool has_icon = QFileInfo::exists(icon_path);
    if (has_icon) QApplication::setWindowIcon(QIcon(icon_path));

    // The window needs the cache folder and the print log; without them it cannot work.
    std::unique_ptr<MainWindow> window;
    try {
        window = std::make_unique<MainWindow>();
    } catch (const ServiceError& error) {
        const QByteArray text = (PRODUCT_NAME + QStringLiteral(": ") + error.message() + QLatin1Char('\n')).toUtf8();
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
        return 1;
    }
    if (has_icon) window->setWindowIcon(QIcon(icon_path));
    window->show();
    return app.exec();
}

}  // namespace velumo
