/*
 * Renders the pages of one PDF to image files in a directory and lists their paths. Arguments are
 * parsed and checked first, then the preview service does the rendering with an optional target
 * size and a gray switch. The paths go to standard output, one per line, while progress goes to
 * standard error, so a script can read the list directly.
 */
#include "RenderCommand.h"

#include "CliApp.h"
#include "CliCommandLine.h"
#include "CliOptions.h"
#include "CliProgress.h"
#include "CliUsageError.h"
#include "services/PreviewService.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace velumo {

namespace {

// Turns "1500x2000" into a QSize of 1500 by 2000; a capital X works as well. The limit of six
// digits keeps both numbers at 999999 or below, so toInt() cannot overflow and its result needs no
// check. Signs, spaces or a missing side do not match and end in a usage error.
QSize parse_target(const QString& value) {
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,6})[xX]([0-9]{1,6})$"));
    const QRegularExpressionMatch match = pattern.match(value);
    if (!match.hasMatch())
        throw CliUsageError(QStringLiteral("选项 --target 的值无效: \"%1\"（应为 宽x高，例如 1500x2000）").arg(value));
    return QSize(match.captured(1).toInt(), match.captured(2).toInt());
}

}  // namespace

QString RenderCommand::help() {
    return QStringLiteral(
        "用法: velumo-cli render PDF -o 目录 [--target 宽x高] [--gray] [--quiet]\n"
        "\n"
        "将 PDF 的每一页渲染为预览图片 page_001.png、page_002.png …，并逐行输出图片路径。\n"
        "\n"
        "选项:\n"
        "  -o, --output 目录   图片写入的目录（不存在时创建，已有文件不会被清空）\n"
        "  --target 宽x高      预览区域的像素大小，用于提高清晰度（默认按 300 DPI 渲染）\n"
        "  --gray              渲染为灰度图片\n"
        "  --quiet             不显示进度\n");
}

int RenderCommand::run(const QStringList& args) {
    QString output_dir;
    // Stays empty without --target, so the service can tell "no size given" from a real size.
    std::optional<QSize> target;
    bool gray = false;
    CliCommandLine command_line(help());
    command_line.add_value({QStringLiteral("-o"), QStringLiteral("--output")},
                           [&](const QString&, const QString& value) { output_dir = value; });
    command_line.add_value({QStringLiteral("--target")},
                           [&](const QString&, const QString& value) { target = parse_target(value); });
    command_line.add_flag({QStringLiteral("--gray")}, [&] { gray = true; });
    if (!command_line.parse(args)) return CliApp::EXIT_OK;
    const QString pdf_path = command_line.single_positional(QStringLiteral("render"), QStringLiteral("PDF"));
    if (pdf_path.isEmpty()) throw CliUsageError(QStringLiteral("缺少要渲染的 PDF 文件"));
    if (output_dir.isEmpty()) throw CliUsageError(QStringLiteral("缺少输出目录（-o 目录）"));
    // A PDF that is not there is a failure with exit code 1, while the missing arguments above are
    // usage errors with code 2.
    if (!QFileInfo(pdf_path).isFile())
        throw ServiceError(QStringLiteral("PDF 文件不存在: %1").arg(QDir::toNativeSeparators(pdf_path)));

    CliProgress progress(command_line.quiet());
    // The callback refers to the local progress object, which outlives this call.
    const PreviewDocument document =
        PreviewService().build_preview(pdf_path, output_dir, target, gray, progress.callback());
    progress.finish();
    // Reached after the whole document has been built, so an exception from the service means that
    // no path is printed, not even for pages already done. The order is that of document.pages.
    for (const PreviewPage& page : document.pages)
        CliApp::writeOut(QDir::toNativeSeparators(page.image_path) + QLatin1Char('\n'));
    return CliApp::EXIT_OK;
}

}  // namespace velumo
