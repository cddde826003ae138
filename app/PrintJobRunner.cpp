#include "PrintJobRunner.h"

#include "services/PrintService.h"
#include "utils/AppFont.h"
#include "utils/QtTranslations.h"
#include "utils/ServiceError.h"

#include <QApplication>

#include <cstdio>
#include <memory>

namespace velumo {

namespace {

// The runner never shows a window, and it is started from services and scripts as well
// as from the window: when the usual platform cannot open a display, it goes on with
// one that needs none instead of aborting before it could write a line.
void allow_platform_without_display() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    static const QByteArray HEADLESS = "offscreen";
    QByteArray platforms = qgetenv("QT_QPA_PLATFORM");
    if (platforms.split(';').contains(HEADLESS)) return;
    if (platforms.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", HEADLESS);  // nothing to try first
        return;
    }
    if (platforms.isEmpty()) platforms = "xcb";
    qputenv("QT_QPA_PLATFORM", platforms + ';' + HEADLESS);
#endif
}

QString failure_text(const std::exception& error) {
    if (const auto* service_error = dynamic_cast<const ServiceError*>(&error)) return service_error->message();
    return QString::fromUtf8(error.what());
}

}  // namespace

int PrintJobRunner::run_print_job(const QString& job_file, int /*argc*/, char** /*argv*/) {
    // The printer, painter and PDF classes need an application object, not an event loop.
    static int app_argc = 1;
    static char app_name[] = "pramble_job_runner";
    static char* app_argv[] = {app_name, nullptr};
    std::unique_ptr<QApplication> own_app;
    if (!QCoreApplication::instance()) {
        allow_platform_without_display();
        own_app = std::make_unique<QApplication>(app_argc, app_argv);
    }
    if (own_app) install_qt_translations(*own_app);
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) apply_preferred_app_font(*gui);

    PrintJobFile job;
    try {
        job = PrintJobFile::read(job_file);
    } catch (const std::exception& error) {
        _emit_error(QStringLiteral("无法读取打印任务配置: %1").arg(failure_text(error)));
        return 1;
    }

    try {
        PrintService service;
        const QString result =
            service.print_pdf(job.pdf_path, job.config, [](int value, int maximum, const QString& message) {
                _emit({{QStringLiteral("type"), QStringLiteral("progress")},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("maximum"), maximum},
                       {QStringLiteral("message"), message}});
            });
        _emit({{QStringLiteral("type"), QStringLiteral("success")}, {QStringLiteral("message"), result}});
        return 0;
    } catch (const std::exception& error) {
        const QString text = failure_text(error);
        // The parent logs standard error, which matters when the print log itself failed.
        std::fprintf(stderr, "%s\n", text.toUtf8().constData());
        _emit_error(text);
        return 1;
    } catch (...) {
        _emit_error(QStringLiteral("打印失败: 未知错误"));
        return 1;
    }
}

void PrintJobRunner::_emit(const PrintJobFile::Members& members) {
    QByteArray text = PrintJobFile::encode_object(members, true);
    text.append('\n');
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fflush(stdout);
}

void PrintJobRunner::_emit_error(const QString& message) {
    _emit({{QStringLiteral("type"), QStringLiteral("error")}, {QStringLiteral("message"), message}});
}

}  // namespace velumo
