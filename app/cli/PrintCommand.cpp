#include "PrintCommand.h"

#include "CliApp.h"
#include "CliOptions.h"
#include "CliProgress.h"
#include "CliUsageError.h"
#include "models/PrintConfig.h"
#include "utils/PrintJobFile.h"
#include "utils/PrintJobOutputReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace velumo {

namespace {

QString runner_executable() {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("main.exe");
#else
    const QString name = QStringLiteral("main");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

QProcessEnvironment runner_environment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The runner never shows a window; without a display it must not try to open one.
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")) && !environment.contains(QStringLiteral("DISPLAY")) &&
        !environment.contains(QStringLiteral("WAYLAND_DISPLAY")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
#endif
    return environment;
}

}  // namespace

QString PrintCommand::help() {
    return QStringLiteral(
        "用法: velumo-cli print PDF [--printer 名称] [--mode 模式] [--copies 份数] [--quality 质量]\n"
        "                       [--paper 纸张] [--orientation 方向] [--quiet]\n"
        "\n"
        "与窗口程序相同地打印 PDF：写入打印任务文件，由子进程 main --print-job-runner 执行。\n"
        "\n"
        "选项:\n"
        "  --printer 名称       打印机名称（默认使用系统默认打印机）\n"
        "  --mode 模式          \"兼容模式\"|compatible, \"快速模式\"|fast（默认兼容模式）\n"
        "  --copies 份数        1 到 999（默认 1）\n"
        "  --quality 质量       \"草稿\"|draft, \"标准\"|standard, \"高清\"|high（默认标准）\n"
        "  --paper 纸张         \"A4\"|a4, \"A5\"|a5（默认 A4）\n"
        "  --orientation 方向   \"纵向\"|portrait, \"横向\"|landscape（默认纵向）\n"
        "  --quiet              不显示进度\n");
}

int PrintCommand::run(const QStringList& args) {
    QString pdf_path;
    PrintConfig config;
    bool quiet = false;
    CliOptions::Reader reader(args);
    while (!reader.atEnd()) {
        const QString arg = reader.next();
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            CliApp::writeOut(help());
            return CliApp::EXIT_OK;
        } else if (arg == QLatin1String("--printer")) {
            config.printer_name = reader.value();
        } else if (arg == QLatin1String("--mode")) {
            config.print_mode = CliOptions::mode(reader.value());
        } else if (arg == QLatin1String("--copies")) {
            config.copy_count = CliOptions::integer(arg, reader.value(), 1, 999);
        } else if (arg == QLatin1String("--quality")) {
            config.print_quality = CliOptions::quality(reader.value());
        } else if (arg == QLatin1String("--paper")) {
            config.paper_size = CliOptions::paper(reader.value());
        } else if (arg == QLatin1String("--orientation")) {
            config.orientation = CliOptions::orientation(reader.value());
        } else if (arg == QLatin1String("--quiet")) {
            quiet = true;
        } else {
            CliOptions::Reader::rejectUnknownOption(arg);
            if (!pdf_path.isEmpty()) throw CliUsageError(QStringLiteral("多余的参数: \"%1\"（print 只接受一个 PDF 文件）").arg(arg));
            pdf_path = arg;
        }
    }
    if (pdf_path.isEmpty()) throw CliUsageError(QStringLiteral("缺少要打印的 PDF 文件"));

    const QString job_file = PrintJobFile::write(QFileInfo(pdf_path).absoluteFilePath(), config);
    const struct JobFileCleanup {
        QString path;
        ~JobFileCleanup() { QFile::remove(path); }
    } cleanup{job_file};

    CliProgress progress(quiet);
    std::optional<PrintJobOutputReader::Event> outcome;
    QStringList child_log;
    PrintJobOutputReader output(
        [&](const PrintJobOutputReader::Event& event) {
            if (event.kind == PrintJobOutputReader::Event::Kind::Progress)
                progress.report(event.value, event.maximum, event.message);
            else
                outcome = event;
        },
        [&](const QString& text) { child_log << text; });

    QProcess child;
    child.setProcessEnvironment(runner_environment());
    child.start(runner_executable(), {QStringLiteral("--print-job-runner"), job_file});
    if (!child.waitForStarted(30000)) {
        progress.finish();
        throw ServiceError(QStringLiteral("无法启动打印子进程: %1").arg(child.errorString()));
    }
    while (child.state() != QProcess::NotRunning) {
        child.waitForReadyRead(200);
        output.feed_stdout(child.readAllStandardOutput());
        output.feed_stderr(child.readAllStandardError());
    }
    output.feed_stdout(child.readAllStandardOutput());
    output.feed_stderr(child.readAllStandardError());
    // A crash must never count as success, whatever exit code it leaves behind.
    const bool had_result_line = output.result_received();
    const int exit_code = child.exitStatus() == QProcess::CrashExit && child.exitCode() == 0 ? -1 : child.exitCode();
    output.finish(exit_code);
    progress.finish();

    if (outcome && outcome->kind == PrintJobOutputReader::Event::Kind::Success) {
        CliApp::writeOut(outcome->message + QLatin1Char('\n'));
        return CliApp::EXIT_OK;
    }
    const QString message = outcome ? outcome->message : PrintJobOutputReader::DEFAULT_FAILURE;
    CliApp::writeErr(message + QLatin1Char('\n'));
    // Without a result line, what the child said on standard error is all there is to explain it.
    if (!had_result_line)
        for (const QString& line : std::as_const(child_log)) CliApp::writeErr(line + QLatin1Char('\n'));
    return CliApp::EXIT_FAILED;
}

}  // namespace velumo
