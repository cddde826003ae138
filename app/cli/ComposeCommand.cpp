/*
 * Imports the given invoice files and merges them, laid out by the chosen print options, into one
 * PDF. Option handlers fill a PrintConfig and the output path while the command line is parsed;
 * the required arguments are checked afterwards, then import, merge and output follow. Progress
 * and import errors go to standard error, so standard output carries just the path of the result.
 */
#include "ComposeCommand.h"

#include "CliApp.h"
#include "CliCommandLine.h"
#include "CliOptions.h"
#include "CliProgress.h"
#include "CliUsageError.h"
#include "services/FileImportService.h"
#include "services/MergeService.h"

#include <QDir>

namespace velumo {

QString ComposeCommand::help() {
    return QStringLiteral(
        "用法: velumo-cli compose -o 输出.pdf [选项] 文件...\n"
        "\n"
        "导入 PDF 发票和发票图片，按给定顺序拼版合并为一个 PDF。\n"
        "\n"
        "选项:\n"
        "  -o, --output 文件     合并结果写入的 PDF 文件（已有文件在写完后才被替换）\n"
        "  --layout 方式         \"顺序合并\"|sequence, \"2 合 1\"|2up（默认）, \"3 合 1\"|3up, \"4 合 1\"|4up\n"
        "  --paper 纸张          \"A4\"|a4（默认）, \"A5\"|a5\n"
        "  --orientation 方向    \"纵向\"|portrait（默认）, \"横向\"|landscape\n"
        "  --margin 毫米         页边距，0 到 30（默认 8）\n"
        "  --spacing 毫米        发票间距，0 到 20（默认 4）\n"
        "  --scale 方式          \"保持比例\"|keep（默认）, \"适应纸张\"|fit\n"
        "  --crop                自动裁切空白\n"
        "  --cut-guides          打印裁剪虚线（仅 2/3/4 合 1）\n"
        "  --quiet               不显示进度\n");
}

int ComposeCommand::run(const QStringList& args) {
    PrintConfig config;
    config.layout_mode = PrintOptions::LAYOUT_TWO_UP;  // as the settings store starts
    QString output_path;
    CliCommandLine command_line(help());
    // The handlers write to the locals above by reference and run inside parse(). When an option
    // is repeated, the last one wins.
    command_line.add_value({QStringLiteral("-o"), QStringLiteral("--output")},
                           [&](const QString&, const QString& value) { output_path = value; });
    command_line.add_value({QStringLiteral("--layout")}, [&](const QString&, const QString& value) {
        config.layout_mode = CliOptions::layout(value);
    });
    command_line.add_value({QStringLiteral("--paper")},
                           [&](const QString&, const QString& value) { config.paper_size = CliOptions::paper(value); });
    command_line.add_value({QStringLiteral("--orientation")}, [&](const QString&, const QString& value) {
        config.orientation = CliOptions::orientation(value);
    });
    command_line.add_value({QStringLiteral("--margin")}, [&](const QString& option, const QString& value) {
        // A value that is no whole number from 0 to 30 throws here, out of parse(), before a file
        // has been touched.
        config.margin_mm = CliOptions::integer(option, value, 0, 30);
    });
    command_line.add_value({QStringLiteral("--spacing")}, [&](const QString& option, const QString& value) {
        config.spacing_mm = CliOptions::integer(option, value, 0, 20);
    });
    command_line.add_value({QStringLiteral("--scale")},
                           [&](const QString&, const QString& value) { config.scale_mode = CliOptions::scale(value); });
    command_line.add_flag({QStringLiteral("--crop")}, [&] { config.crop_enabled = true; });
    command_line.add_flag({QStringLiteral("--cut-guides")}, [&] { config.cut_guides_enabled = true; });
    // Comes before the checks for required arguments, so "compose --help" works without an output
    // path or files.
    if (!command_line.parse(args)) return CliApp::EXIT_OK;
    const QStringList& files = command_line.positionals();
    // An empty value, as in "--output=", counts as missing too. Both checks are usage errors and
    // so exit with 2, unlike the import failure below, which exits with 1.
    if (output_path.isEmpty()) throw CliUsageError(QStringLiteral("缺少输出文件（-o 输出.pdf）"));
    if (files.isEmpty()) throw CliUsageError(QStringLiteral("缺少要合并的发票文件"));

    // Composition needs no recognition of images.
    const ImportResult imported = FileImportService().import_files(files, {}, false);
    // Import errors are reported but do not end the command by themselves. With three files of
    // which one yields an error and two yield items, the two are merged and the exit code is still
    // 0; just an empty item list is a failure.
    for (const QString& line : imported.errors) CliApp::writeErr(line + QLatin1Char('\n'));
    if (imported.items.empty()) {
        CliApp::writeErr(QStringLiteral("没有可合并的发票文件\n"));
        return CliApp::EXIT_FAILED;
    }

    CliProgress progress(command_line.quiet());
    // The callback points to the local progress object, which outlives this call. A ServiceError
    // from the merge passes through to the dispatcher, and the progress destructor closes an open
    // bar line on the way.
    MergeService().merge_files(imported.items, config, output_path, progress.callback());
    // Must come before the path is written: on a terminal showing both streams the path would
    // otherwise be appended to the bar.
    progress.finish();
    CliApp::writeOut(QDir::toNativeSeparators(output_path) + QLatin1Char('\n'));
    return CliApp::EXIT_OK;
}

}  // namespace velumo
