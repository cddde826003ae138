/*
 * Prints a PDF through a child process and waits for its outcome. Options fill a PrintConfig, then
 * a PrintJobClient starts the runner executable and reports back through signals, whose handlers
 * store the results in local variables. A local event loop keeps the command waiting until the job
 * is finished; only then are those variables read to choose the output and the exit code.
 */
#include "PrintCommand.h"

#include "CliApp.h"
#include "CliCommandLine.h"
#include "CliOptions.h"
#include "CliProgress.h"
#include "CliUsageError.h"
#include "models/PrintConfig.h"
#include "printjob/PrintJobClient.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>

namespace velumo {

namespace {

// The runner is expected beside this executable, so the result depends neither on the working
// directory nor on the search path.
QString runner_executable() {
#ifdef Q_OS_WIN
    const QString name = QStringLiteral("main.exe");
#else
    const QString name = QStringLiteral("main");
#endif
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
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
    PrintConfig config;
    CliCommandLine command_line(help());
    command_line.add_value({QStringLiteral("--printer")},
                           [&](const QString&, const QString& value) { config.printer_name = value; });
    command_line.add_value({QStringLiteral("--mode")},
                           [&](const QString&, const QString& value) { config.print_mode = CliOptions::mode(value); });
    command_line.add_value({QStringLiteral("--copies")}, [&](const QString& option, const QString& value) {
        // Both bounds are included, so "--copies 0" and "--copies 1000" are refused while parsing,
        // before a child process is started.
        config.copy_count = CliOptions::integer(option, value, 1, 999);
    });
    command_line.add_value({QStringLiteral("--quality")}, [&](const QString&, const QString& value) {
        config.print_quality = CliOptions::quality(value);
    });
    command_line.add_value({QStringLiteral("--paper")},
                           [&](const QString&, const QString& value) { config.paper_size = CliOptions::paper(value); });
    command_line.add_value({QStringLiteral("--orientation")}, [&](const QString&, const QString& value) {
        config.orientation = CliOptions::orientation(value);
    });
    // Help ends the command here, before the client and the event loop are set up.
    if (!command_line.parse(args)) return CliApp::EXIT_OK;
    const QString pdf_path = command_line.single_positional(QStringLiteral("print"), QStringLiteral("PDF"));
    if (pdf_path.isEmpty()) throw CliUsageError(QStringLiteral("缺少要打印的 PDF 文件"));

    CliProgress progress(command_line.quiet());
    // Has three states: empty while no outcome has been signalled, then true or false. The empty
    // state is told apart from a reported failure when the error text is chosen below.
    std::optional<bool> succeeded;
    QString message;
    bool had_result_line = false;
    QStringList child_log;
    QEventLoop loop;
    // Declared after the variables that the handlers capture by reference, so it is destroyed
    // before them. Its connections go with it, and no handler can run on a dead variable.
    PrintJobClient client;
    client.set_command_builder([](const QString& job_file) {
        // The job file must directly follow the switch, because the runner's entry point reads its
        // path from the argument after it.
        return std::pair{runner_executable(), QStringList{PrintJobClient::RUNNER_SWITCH, job_file}};
    });
    QObject::connect(&client, &PrintJobClient::progress, &client,
                     [&](int value, int maximum, const QString& text) { progress.report(value, maximum, text); });
    QObject::connect(&client, &PrintJobClient::succeeded, &client, [&](const QString& text) {
        succeeded = true;
        message = text;
    });
    QObject::connect(&client, &PrintJobClient::failed, &client, [&](const QString& text) {
        succeeded = false;
        message = text;
    });
    // Remembers whether the child delivered a result line, which decides at the end whether its
    // other output is shown. The exit code and status are not used here.
    QObject::connect(&client, &PrintJobClient::child_finished, &client,
                     [&](int, QProcess::ExitStatus, bool result_received) { had_result_line = result_received; });
    // Notices are collected instead of printed at once: they would break into the progress bar,
    // and they are needed just when the child gave no result line.
    QObject::connect(&client, &PrintJobClient::output_notice, &client,
                     [&](PrintJobOutputReader::Notice notice, const QString& text) {
                         switch (notice) {
                         case PrintJobOutputReader::Notice::InvalidLine:
                             child_log << QStringLiteral("ignored output line: %1").arg(text);
                             break;
                         case PrintJobOutputReader::Notice::UnknownPayload:
                             child_log << QStringLiteral("unknown output line: %1").arg(text);
                             break;
                         case PrintJobOutputReader::Notice::Stderr:
                             child_log << QStringLiteral("stderr: %1").arg(text);
                             break;
                         }
                     });
    // Queued because quit() has no effect on a loop that is not running yet. If the job ended
    // within start(), a direct call would be lost and exec() would wait forever; the queued one is
    // delivered once the loop runs.
    QObject::connect(&client, &PrintJobClient::job_finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    // The absolute path keeps the file reachable even if the job is carried out in another working
    // directory.
    client.start(QFileInfo(pdf_path).absoluteFilePath(), config);
    loop.exec();
    // Closes the bar line before the outcome is written, so the message starts on a line of its
    // own.
    progress.finish();

    // A job that finished without signalling an outcome counts as a failure.
    if (succeeded.value_or(false)) {
        CliApp::writeOut(message + QLatin1Char('\n'));
        return CliApp::EXIT_OK;
    }
    // A reported failure shows its own message; with no outcome at all, message is still empty, so
    // the default text is used.
    CliApp::writeErr((succeeded ? message : PrintJobOutputReader::DEFAULT_FAILURE) + QLatin1Char('\n'));
    // Without a result line, what the child said on standard error is all there is to explain it.
    if (!had_result_line)
        for (const QString& line : std::as_const(child_log)) CliApp::writeErr(line + QLatin1Char('\n'));
    return CliApp::EXIT_FAILED;
}

}  // namespace velumo
