/*
 * Exports a PDF copy, a CSV list of invoices and an XLSX summary. The first two are built
 * completely in memory and share one atomic write; the workbook library writes to a file name by
 * itself, so the summary goes to a temporary file in the target's folder and is renamed at the
 * end. In both tables rows follow the order of the items, and an invoice without an amount leaves
 * its cell empty and adds nothing to the total. Failures found on the way are thrown as
 * ServiceError with a text meant for the user.
 */
#include "ExportService.h"

#include "models/DuplicateFinder.h"
#include "models/ManualCorrection.h"
#include "utils/ServiceError.h"

#include <xlsxwriter.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringList>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

namespace velumo {

namespace {

// Put in front of the CSV so that spreadsheet programs such as Excel read it as UTF-8 and not in
// the local code page.
const QByteArray BYTE_ORDER_MARK("\xEF\xBB\xBF");
const QString ROW_END = QStringLiteral("\r\n");

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// A,"B" becomes "A,""B""".
QString csvField(const QString& value) {
    static const QString special = QStringLiteral(",\"\r\n");
    bool needsQuotes = false;
    for (const QChar c : value) {
        if (special.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes) return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString csvRow(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields) quoted << csvField(field);
    return quoted.join(QLatin1Char(',')) + ROW_END;
}

QString writeFailure(const QString& path, const QString& reason) {
    return QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), reason);
}

// Adds up exact Money values, not the printed texts. The total row has as many fields as the
// header, with the sum in the fourth, under the amounts.
QByteArray invoiceCsvBytes(const std::vector<PdfFileItem>& items) {
    Money sum;
    for (const PdfFileItem& item : items)
        if (const std::optional<Money> amount = item.effective_total_amount()) sum += *amount;

    QString text = csvRow({QStringLiteral("文件名"), QStringLiteral("文件类型"), QStringLiteral("发票号码"),
                           QStringLiteral("金额"), QStringLiteral("开票日期")});
    for (const PdfFileItem& item : items) {
        const std::optional<Money> amount = item.effective_total_amount();
        text += csvRow({item.file_name(), item.type_label(), item.effective_invoice_number(),
                        amount ? amount->toString() : QString(), item.effective_issue_date()});
    }
    // An empty row sets the total apart from the invoices.
    text += ROW_END;
    text += csvRow({QStringLiteral("合计"), QString(), QString(), sum.toString(), QString()});
    return BYTE_ORDER_MARK + text.toUtf8();
}

// Width of a text in a spreadsheet column: Chinese characters take two places.
int displayWidth(const QString& text) {
    int width = 0;
    // Counts UTF-16 units, so 发票A is 5 wide, and a character beyond the basic plane counts 4
    // because both its surrogates lie above the limit.
    for (const QChar c : text) width += c.unicode() >= 0x2E80 ? 2 : 1;
    return width;
}

// Gives the standard library the same file that QFile sees: wide characters on Windows, elsewhere
// the bytes of Qt's own file name encoding.
std::filesystem::path fsPath(const QString& path) {
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// Number cells hold doubles: the one nearest to the exact value.
double cellNumber(const Money& amount) { return amount.toString().toDouble(); }

}  // namespace

QString ExportService::export_pdf(const QString& source_pdf_path, const QString& target_path) {
    QFile source(source_pdf_path);
    if (!source.open(QIODevice::ReadOnly)) {
        throw ServiceError(
            QStringLiteral("无法读取文件 %1：%2").arg(QDir::toNativeSeparators(source_pdf_path), source.errorString()));
    }
    const QByteArray bytes = source.readAll();
    // readAll returns whatever it got and signals no failure itself, so without this test a
    // truncated PDF could be exported as if it were complete.
    if (source.error() != QFileDevice::NoError) {
        throw ServiceError(
            QStringLiteral("无法读取文件 %1：%2").arg(QDir::toNativeSeparators(source_pdf_path), source.errorString()));
    }
    // The source is read in full and closed before the target is touched, so both paths may name
    // the same file; Windows would not replace a file that is still open.
    source.close();
    _write_atomically(target_path, bytes);
    return target_path;
}

QString ExportService::export_invoice_csv(const std::vector<PdfFileItem>& items, const QString& target_path) {
    _write_atomically(target_path, invoiceCsvBytes(items));
    return target_path;
}

// QSaveFile writes to a temporary file and replaces the target in commit, so every earlier failure
// leaves an existing target as it was.
void ExportService::_write_atomically(const QString& target_path, const QByteArray& bytes) {
    QSaveFile file(target_path);
    if (!file.open(QIODevice::WriteOnly)) throw ServiceError(writeFailure(target_path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        // The reason is taken before cancelWriting, so that later calls on the file cannot change
        // the text.
        const QString reason = file.errorString();
        file.cancelWriting();
        throw ServiceError(writeFailure(target_path, reason));
    }
    if (!file.commit()) throw ServiceError(writeFailure(target_path, file.errorString()));
}

QString ExportService::export_summary_xlsx(const std::vector<PdfFileItem>& items, const QString& target_path) {
    // The workbook is written under a reserved name beside the target and renamed over
    // it only when complete, so a failure never replaces an earlier good file. The name is
    // reserved with the permissions a new file gets (those of an existing target are kept).
    const QFileInfo target(target_path);
    QString temp_path;
    // A name already in use leads to another random one, up to 100 times. For report.xlsx a
    // candidate looks like .report.0012ab3f.xlsx.
    for (int attempt = 0; attempt < 100 && temp_path.isEmpty(); ++attempt) {
        const QString candidate =
            target.absoluteDir().filePath(QStringLiteral(".%1.%2.xlsx")
                                              .arg(target.completeBaseName())
                                              .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0')));
        QFile reserved(candidate);
        // NewOnly makes the check and the creation one step, so two exports cannot take the same
        // name. If opening fails though no such file exists, the folder itself is the obstacle and
        // another name would not help.
        if (reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            temp_path = candidate;
        else if (!reserved.exists())
            throw ServiceError(writeFailure(target_path, reserved.errorString()));
    }
    if (temp_path.isEmpty()) throw ServiceError(writeFailure(target_path, QStringLiteral("无法创建临时文件")));
    // From here on the reserved file exists, so any exception has to pass through the handler that
    // removes it.
    try {
        if (target.exists()) QFile::setPermissions(temp_path, QFile::permissions(target.absoluteFilePath()));
        _write_summary_workbook(items, temp_path, target_path);
        std::error_code error;
        // Unlike QFile::rename, this replaces an existing target. Both names lie in the same
        // folder, so no copy between volumes is needed.
        std::filesystem::rename(fsPath(temp_path), fsPath(target.absoluteFilePath()), error);
        if (error) throw ServiceError(writeFailure(target_path, QString::fromLocal8Bit(error.message())));
    } catch (...) {
        QFile::remove(temp_path);
        throw;
    }
    return target_path;
}

// Lays out headers in row 0, the items from row 1 and the totals below them. The target path
// serves only for error messages, so the user sees the chosen name and not the temporary one.
void ExportService::_write_summary_workbook(const std::vector<PdfFileItem>& items, const QString& file_name,
                                            const QString& target_path) {
    const QByteArray encoded_name = QFile::encodeName(file_name);
    lxw_workbook* workbook = workbook_new(encoded_name.constData());
    if (!workbook) throw ServiceError(writeFailure(target_path, QStringLiteral("无法创建工作簿")));
    lxw_error first_error = LXW_NO_ERROR;
    // Keeps the first error and lets the writing go on. Throwing at once would skip
    // workbook_close, which also frees the workbook with its sheets and formats.
    const auto check = [&first_error](lxw_error result) {
        if (result != LXW_NO_ERROR && first_error == LXW_NO_ERROR) first_error = result;
    };
    lxw_worksheet* sheet = workbook_add_worksheet(workbook, "报销汇总");

    lxw_format* header_format = workbook_add_format(workbook);
    format_set_bold(header_format);
    format_set_bottom(header_format, LXW_BORDER_THIN);
    format_set_bg_color(header_format, 0xE5E7EB);
    lxw_format* money_format = workbook_add_format(workbook);
    format_set_num_format(money_format, "0.00");
    lxw_format* date_format = workbook_add_format(workbook);
    format_set_num_format(date_format, "yyyy-mm-dd");
    lxw_format* total_label_format = workbook_add_format(workbook);
    format_set_bold(total_label_format);
    format_set_top(total_label_format, LXW_BORDER_THIN);
    lxw_format* total_money_format = workbook_add_format(workbook);
    format_set_bold(total_money_format);
    format_set_top(total_money_format, LXW_BORDER_THIN);
    format_set_num_format(total_money_format, "0.00");

    const QStringList headers{QStringLiteral("序号"),     QStringLiteral("发票类型"), QStringLiteral("发票号码"),
                              QStringLiteral("开票日期"), QStringLiteral("销售方"),   QStringLiteral("购买方"),
                              QStringLiteral("金额"),     QStringLiteral("税额"),     QStringLiteral("价税合计"),
                              QStringLiteral("文件名"),   QStringLiteral("备注")};
    // The three amounts take columns 6 to 8, that is G to I. The other columns are written by
    // plain index, so a change in the headers must be carried through all the calls below.
    constexpr int AMOUNT_COLUMN = 6;
    // One entry for each header; text_cell indexes it without a check, so the size must grow with
    // the header list.
    std::array<int, 11> widths{};
    // Measures the text for the column width and writes it. An empty text creates no cell, not
    // even a formatted one.
    const auto text_cell = [&](lxw_row_t row, int column, const QString& text, lxw_format* format = nullptr) {
        widths[size_t(column)] = std::max(widths[size_t(column)], displayWidth(text));
        if (!text.isEmpty())
            check(worksheet_write_string(sheet, row, lxw_col_t(column), text.toUtf8().constData(), format));
    };
    for (int column = 0; column < headers.size(); ++column) text_cell(0, column, headers[column], header_format);

    // The result is read by the same index as the items, so the list must not be reordered in
    // between.
    const auto duplicates = DuplicateFinder::find(items);
    std::array<Money, 3> sums;
    for (size_t index = 0; index < items.size(); ++index) {
        const PdfFileItem& item = items[index];
        const auto row = lxw_row_t(index + 1);
        check(worksheet_write_number(sheet, row, 0, double(index + 1), nullptr));
        widths[0] = std::max(widths[0], int(QString::number(index + 1).size()));
        text_cell(row, 1, item.details.invoice_type);
        text_cell(row, 2, item.effective_invoice_number());
        const QString date_text = item.effective_issue_date();
        // A date that parses becomes a real date cell, which a spreadsheet can sort and calculate
        // with; other text is kept as it stands.
        if (const std::optional<QDate> date = ManualCorrection::parse_date(date_text)) {
            lxw_datetime cell{date->year(), date->month(), date->day(), 0, 0, 0.0};
            check(worksheet_write_datetime(sheet, row, 3, &cell, date_format));
            // Ten is the length of a date shown as yyyy-mm-dd.
            widths[3] = std::max(widths[3], 10);
        } else {
            text_cell(row, 3, date_text);
        }
        text_cell(row, 4, item.details.seller_name);
        text_cell(row, 5, item.details.buyer_name);
        const std::array<std::optional<Money>, 3> amounts{item.details.amount_before_tax, item.details.tax_amount,
                                                          item.effective_total_amount()};
        for (size_t k = 0; k < amounts.size(); ++k) {
            // An unknown amount stays an empty cell, which differs from a known amount of 0.00.
            if (!amounts[k]) continue;
            sums[k] += *amounts[k];
            const int column = AMOUNT_COLUMN + int(k);
            widths[size_t(column)] = std::max(widths[size_t(column)], int(amounts[k]->toString().size()));
            check(worksheet_write_number(sheet, row, lxw_col_t(column), cellNumber(*amounts[k]), money_format));
        }
        text_cell(row, 9, item.file_name());
        QStringList remarks;
        if (duplicates[index]) remarks << QStringLiteral("重复");
        if (item.is_corrected()) remarks << QStringLiteral("已修改");
        // An item with both remarks shows 重复、已修改; one with neither gets no cell.
        text_cell(row, 10, remarks.join(QStringLiteral("、")));
    }

    // With three items the total goes to row index 4, which a spreadsheet shows as row 5.
    const auto total_row = lxw_row_t(items.size() + 1);
    text_cell(total_row, 0, QStringLiteral("合计"), total_label_format);
    // Blank cells carry the format, so the line above the total runs on without gaps.
    for (int column = 1; column < AMOUNT_COLUMN; ++column)
        check(worksheet_write_blank(sheet, total_row, lxw_col_t(column), total_label_format));
    for (size_t k = 0; k < sums.size(); ++k) {
        const int column = AMOUNT_COLUMN + int(k);
        // Column 6 gives G, 7 gives H and 8 gives I; one letter is enough up to column Z.
        const QChar letter = QLatin1Char(char('A' + column));
        widths[size_t(column)] = std::max(widths[size_t(column)], int(sums[k].toString().size()));
        // Without items the total stands in row 2 and the formula would be SUM(G2:G1), a range
        // that includes its own cell, so a plain zero is written.
        if (items.empty()) {
            check(worksheet_write_number(sheet, total_row, lxw_col_t(column), 0.0, total_money_format));
            continue;
        }
        // The cached result is the exact sum, so a reader that does not recalculate sees it too.
        const QString formula = QStringLiteral("=SUM(%1%2:%1%3)").arg(letter).arg(2).arg(items.size() + 1);
        // With three items column G gets =SUM(G2:G4), as the sheet's row numbers start at 1 and
        // the header takes the first.
        check(worksheet_write_formula_num(sheet, total_row, lxw_col_t(column), formula.toUtf8().constData(),
                                          total_money_format, cellNumber(sums[k])));
    }
    for (int column = 9; column < 11; ++column)
        check(worksheet_write_blank(sheet, total_row, lxw_col_t(column), total_label_format));

    // Two places of padding are added, then the width is kept between 6 and 60: a widest text of 3
    // gives 6, and one of 80 gives 60.
    for (size_t column = 0; column < widths.size(); ++column)
        check(worksheet_set_column(sheet, lxw_col_t(column), lxw_col_t(column), std::clamp(widths[column] + 2, 6, 60),
                                   nullptr));
    worksheet_freeze_panes(sheet, 1, 0);
    worksheet_set_paper(sheet, 9);  // A4
    worksheet_set_landscape(sheet);
    // One page wide and, through the 0, as many pages long as the rows need; the header row is
    // repeated on each.
    worksheet_fit_to_pages(sheet, 1, 0);
    check(worksheet_repeat_rows(sheet, 0, 0));

    // The file is put together and written here, so a full disk may show up only now. It runs even
    // after an earlier error, whose code is then the one reported.
    const lxw_error closed = workbook_close(workbook);
    if (first_error == LXW_NO_ERROR) first_error = closed;
    if (first_error != LXW_NO_ERROR)
        throw ServiceError(writeFailure(target_path, QString::fromUtf8(lxw_strerror(first_error))));
}

}  // namespace velumo
