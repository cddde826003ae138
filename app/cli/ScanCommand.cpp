/*
 * Takes the scan command from its argument list to its exit code. run parses the options into
 * local variables, imports the positional files in one call, ends the progress display and then
 * writes either the JSON report or one summary line per item. Error lines follow in both modes,
 * and the exports come last, working from the same items. On the JSON path, _report_json pairs the
 * items with their duplicates and _item_json turns each into an object. Nothing is kept between
 * calls.
 */
#include "ScanCommand.h"

#include "CliApp.h"
#include "CliCommandLine.h"
#include "CliOptions.h"
#include "CliProgress.h"
#include "CliUsageError.h"
#include "models/DuplicateFinder.h"
#include "services/ExportService.h"
#include "services/FileImportService.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velumo {

// run hands this text to its command line parser. The exit codes listed here are a promise to
// scripts, so change them together with the return statements in run.
QString ScanCommand::help() {
    return QStringLiteral(
        "用法: velumo-cli scan [--json] [--csv 输出.csv] [--xlsx 输出.xlsx] [--quiet] 文件...\n"
        "\n"
        "按给定顺序导入发票文件（PDF 或图片，图片立即识别），每个文件输出一行摘要；\n"
        "跳过或失败的文件在标准错误输出中各占一行。\n"
        "\n"
        "选项:\n"
        "  --json        以 JSON 输出: {\"items\": [...], \"errors\": [...]}\n"
        "  --csv 文件    同时导出发票清单 CSV\n"
        "  --xlsx 文件   同时导出报销汇总表（Excel 工作簿）\n"
        "  --quiet       不显示进度\n"
        "  --help        显示本帮助\n"
        "\n"
        "退出码: 0 至少导入一个文件（或未给出文件）；1 所有文件均失败或被跳过；2 命令行有误\n");
}

namespace {
// An absent amount becomes JSON null, which a reader can tell from a real zero. A present one is
// written as text, so its digits do not pass through a floating-point JSON number.
QJsonValue moneyOrNull(const std::optional<Money>& amount) {
    return amount ? QJsonValue(amount->toString()) : QJsonValue(QJsonValue::Null);
}
}  // namespace

// The set of keys is the same for every item: missing amounts and a missing original appear as
// null instead of being left out, so consumers can rely on each key being there.
QJsonObject ScanCommand::_item_json(const PdfFileItem& item, const PdfFileItem* original) {
    QJsonArray sizes;
    // Each page becomes a two-element array, so two pages of 595 by 842 give
    // [[595,842],[595,842]].
    for (const PageSize& size : item.page_sizes) sizes.append(QJsonArray{size.first, size.second});
    return QJsonObject{
        {QStringLiteral("file_path"), item.file_path},
        {QStringLiteral("file_name"), item.file_name()},
        {QStringLiteral("source_type"), item.source_type},
        {QStringLiteral("page_count"), item.page_count},
        {QStringLiteral("page_sizes"), sizes},
        {QStringLiteral("status"), item.status},
        {QStringLiteral("error_message"), item.error_message},
        {QStringLiteral("is_invoice_document"), item.is_invoice_document},
        {QStringLiteral("invoice_number"), item.invoice_number},
        {QStringLiteral("issue_date"), item.issue_date},
        {QStringLiteral("total_amount"), moneyOrNull(item.total_amount)},
        {QStringLiteral("duplicate_of"), original ? QJsonValue(original->file_path) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("invoice_type"), item.details.invoice_type},
        {QStringLiteral("seller_name"), item.details.seller_name},
        {QStringLiteral("seller_tax_id"), item.details.seller_tax_id},
        {QStringLiteral("buyer_name"), item.details.buyer_name},
        {QStringLiteral("buyer_tax_id"), item.details.buyer_tax_id},
        {QStringLiteral("amount_before_tax"), moneyOrNull(item.details.amount_before_tax)},
        {QStringLiteral("tax_amount"), moneyOrNull(item.details.tax_amount)},
    };
}

QByteArray ScanCommand::_report_json(const std::vector<PdfFileItem>& items, const QStringList& errors) {
    QJsonArray item_array;
    // The result is read by item index, so it must come from this same vector in this same order.
    const auto duplicates = DuplicateFinder::find(items);
    for (size_t index = 0; index < items.size(); ++index) {
        const auto& match = duplicates[index];
        // original is an index into items. If items 0 and 2 are one invoice and the match of item
        // 2 names 0, item 2 gets the path of item 0 as duplicate_of. The pointer is only used
        // during the call.
        item_array.append(_item_json(items[index], match ? &items[size_t(match->original)] : nullptr));
    }
    const QJsonObject report{{QStringLiteral("items"), item_array},
                             {QStringLiteral("errors"), QJsonArray::fromStringList(errors)}};
    return QJsonDocument(report).toJson(QJsonDocument::Indented);
}

int ScanCommand::run(const QStringList& args) {
    bool json = false;
    QString csv_path;
    QString xlsx_path;
    CliCommandLine command_line(help());
    command_line.add_flag({QStringLiteral("--json")}, [&] { json = true; });
    command_line.add_value({QStringLiteral("--csv")}, [&](const QString&, const QString& value) {
        // An empty path later means that no export was asked for, so an empty value has to be
        // refused here or the option would be silently ignored.
        if (value.isEmpty()) throw CliUsageError(QStringLiteral("选项 --csv 需要一个文件路径"));
        csv_path = value;
    });
    command_line.add_value({QStringLiteral("--xlsx")}, [&](const QString&, const QString& value) {
        if (value.isEmpty()) throw CliUsageError(QStringLiteral("选项 --xlsx 需要一个文件路径"));
        xlsx_path = value;
    });
    // A false result ends the run as a success before anything is imported.
    if (!command_line.parse(args)) return CliApp::EXIT_OK;
    const QStringList& files = command_line.positionals();

    CliProgress progress(command_line.quiet());
    const ImportResult result = FileImportService().import_files(files, {}, true, progress.callback());
    progress.finish();

    if (json) {
        // The indented JSON text already ends with a line feed, so none is added, unlike for the
        // summaries below.
        CliApp::writeOut(QString::fromUtf8(_report_json(result.items, result.errors)));
    } else {
        for (const PdfFileItem& item : result.items) CliApp::writeOut(item.summary() + QLatin1Char('\n'));
    }
    // In JSON mode these lines appear twice on purpose of the format: in the errors array and
    // here.
    for (const QString& line : result.errors) CliApp::writeErr(line + QLatin1Char('\n'));

    // One imported file is enough for success: three files with two errors still give EXIT_OK.
    // Only a run that was given files and imported none of them fails.
    const bool failed = !files.isEmpty() && result.items.empty();
    // A run that imported nothing must not replace an earlier list.
    if (!csv_path.isEmpty() && !failed) ExportService::export_invoice_csv(result.items, csv_path);
    if (!xlsx_path.isEmpty() && !failed) ExportService::export_summary_xlsx(result.items, xlsx_path);
    return failed ? CliApp::EXIT_FAILED : CliApp::EXIT_OK;
}

}  // namespace velumo
