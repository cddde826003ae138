/*
 * Converts one OFD file to PDF in memory and then writes the result in one go. Arguments are
 * checked first, from missing ones to a wrong file type to a file that does not exist. The output
 * path is not opened until the conversion has returned, so an exception from the converter leaves
 * an existing output file as it was.
 */
#include "ConvertCommand.h"

#include "CliApp.h"
#include "CliCommandLine.h"
#include "CliUsageError.h"
#include "core/OfdConverter.h"
#include "utils/FileTypeRules.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

namespace velumo {

QString ConvertCommand::help() {
    return QStringLiteral(
        "用法: velumo-cli convert OFD文件 -o 输出.pdf\n"
        "\n"
        "将 OFD 文档转换为页面、外观和文字层相同的 PDF 文件。输出先写入临时文件，\n"
        "完整写好后才替换输出文件，转换失败时原有文件保持不变。\n"
        "\n"
        "选项:\n"
        "  -o, --output 文件   输出的 PDF 文件\n"
        "  --quiet             不显示进度\n");
}

int ConvertCommand::run(const QStringList& args) {
    QString output;
    CliCommandLine command_line(help());
    command_line.add_value({QStringLiteral("-o"), QStringLiteral("--output")},
                           [&](const QString&, const QString& value) { output = value; });
    if (!command_line.parse(args)) return CliApp::EXIT_OK;
    const QString input = command_line.single_positional(QStringLiteral("convert"), QStringLiteral("OFD"));
    if (input.isEmpty()) throw CliUsageError(QStringLiteral("缺少要转换的 OFD 文件"));
    if (output.isEmpty()) throw CliUsageError(QStringLiteral("缺少输出文件（-o 输出.pdf）"));
    // A wrong file type is a usage error with exit code 2; a path of the right type that is not a
    // file is a plain ServiceError with code 1.
    if (!is_ofd_file(input))
        throw CliUsageError(QStringLiteral("输入文件不是 OFD 文件: \"%1\"").arg(QDir::toNativeSeparators(input)));
    if (!QFileInfo(input).isFile())
        throw ServiceError(QStringLiteral("OFD 文件不存在: %1").arg(QDir::toNativeSeparators(input)));

    const QByteArray pdf = OfdConverter::convert_file(input);
    QSaveFile file(output);
    // QSaveFile writes to a temporary file and puts it in place of the target on commit(). If
    // opening, a short write or the commit fails, the chain stops, the target keeps its old
    // content, and the exception carries the file's error text.
    if (!file.open(QIODevice::WriteOnly) || file.write(pdf) != pdf.size() || !file.commit())
        throw ServiceError(
            QStringLiteral("无法写入文件 %1: %2").arg(QDir::toNativeSeparators(output), file.errorString()));
    CliApp::writeOut(QDir::toNativeSeparators(output) + QLatin1Char('\n'));
    return CliApp::EXIT_OK;
}

}  // namespace velumo
