/*
 * Turns the process arguments into one command call and the way that call ends into an exit code.
 * The entry point builds the application object, drops the program name and hands the rest to the
 * dispatcher, which picks a command by the first argument and passes it the remaining ones.
 * Commands may return a code themselves or throw; the dispatcher is where exceptions become a
 * message on standard error and a code of 1 or 2.
 */
#include "CliApp.h"

#include "CliUsageError.h"
#include "ComposeCommand.h"
#include "ConvertCommand.h"
#include "PrintCommand.h"
#include "RenderCommand.h"
#include "ScanCommand.h"

#include <QCoreApplication>

#include <cstdio>

namespace velumo {

namespace {
// Writes by byte count, not up to a terminator, and flushes at once so a reader on a pipe sees
// each text without delay.
void writeTo(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
    std::fflush(stream);
}
}  // namespace

void CliApp::writeOut(const QString& text) { writeTo(stdout, text); }
void CliApp::writeErr(const QString& text) { writeTo(stderr, text); }

QString CliApp::help() {
    return QStringLiteral(
        "用法: velumo-cli 命令 [选项] [文件...]\n"
        "\n"
        "命令:\n"
        "  scan      导入发票文件并识别发票号码、开票日期和金额\n"
        "  compose   将发票文件拼版合并为一个 PDF\n"
        "  render    将 PDF 渲染为预览页面图片\n"
        "  print     打印 PDF\n"
        "  convert   将 OFD 文档转换为 PDF\n"
        "\n"
        "通用选项:\n"
        "  --help    显示帮助（velumo-cli 命令 --help 显示该命令的选项）\n"
        "  --quiet   不显示进度\n"
        "\n"
        "退出码: 0 成功；1 处理失败；2 命令行有误\n");
}

int CliApp::dispatch(const QStringList& args) {
    // The emptiness test comes first because first() must not be called on an empty list. Help
    // that was asked for goes to standard output with code 0; help shown for want of a command
    // goes to standard error with code 2.
    if (args.isEmpty() || args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        (args.isEmpty() ? writeErr : writeOut)(help());
        return args.isEmpty() ? EXIT_USAGE : EXIT_OK;
    }
    const QString command = args.first();
    const QStringList rest = args.mid(1);
    // The handlers below run from the most derived type to the base. CliUsageError is a
    // ServiceError, so with the first two swapped a wrong option would exit with 1 instead of 2.
    try {
        if (command == QLatin1String("scan")) return ScanCommand::run(rest);
        if (command == QLatin1String("compose")) return ComposeCommand::run(rest);
        if (command == QLatin1String("render")) return RenderCommand::run(rest);
        if (command == QLatin1String("print")) return PrintCommand::run(rest);
        if (command == QLatin1String("convert")) return ConvertCommand::run(rest);
        // Thrown inside the try block so that an unknown command gets the same message form and
        // exit code as a bad option.
        throw CliUsageError(QStringLiteral("未知命令: \"%1\"").arg(command));
    } catch (const CliUsageError& error) {
        writeErr(QStringLiteral("velumo-cli: %1\n请使用 velumo-cli --help 查看用法。\n").arg(error.message()));
        return EXIT_USAGE;
    } catch (const ServiceError& error) {
        writeErr(error.message() + QLatin1Char('\n'));
        return EXIT_FAILED;
    } catch (const std::exception& error) {
        writeErr(QString::fromUtf8(error.what()) + QLatin1Char('\n'));
        return EXIT_FAILED;
    }
}

int CliApp::run(int argc, char** argv) {
    // Must exist before dispatch: the print command runs an event loop and asks for the
    // application's directory.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velumo-cli"));
    return dispatch(QCoreApplication::arguments().mid(1));
}

}  // namespace velumo
