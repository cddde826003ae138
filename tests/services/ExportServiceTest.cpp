/*
 * Exports invoice lists as CSV and XLSX and copies PDFs, then checks the files on disk rather than
 * the exporter's own view of them. CSV and PDF output is compared byte for byte, and Python's
 * standard modules act as a second reader for CSV and workbooks, so python3 must be on the path.
 * Small builders make the items, and two shared batches feed several tests, whose expected rows
 * and sums depend on the order and amounts in those batches. The failure tests export over an
 * existing file, under a lowered file size limit or with an unusable path, and then look at what
 * is left in the test's own temporary directory.
 */
#include "models/ManualCorrection.h"
#include "services/ExportService.h"
#include "utils/ServiceError.h"

#include <gtest/gtest.h>

#include <functional>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <csignal>

using namespace velumo;

namespace {

// A null amount leaves total_amount unset, which is not the same as zero: the exports are expected
// to show an empty cell for it. The path is only a string, no file is created there, and the
// expected output shows just its last part.
PdfFileItem item(const QString& name, const QString& number = {}, const char* amount = nullptr,
                 const QString& date = {}) {
    PdfFileItem it;
    it.file_path = QStringLiteral("/invoices/") + name;
    it.invoice_number = number;
    if (amount) it.total_amount = Money::parse(QString::fromLatin1(amount));
    it.issue_date = date;
    return it;
}

PdfFileItem imageItem(const QString& name, const QString& status) {
    PdfFileItem it = item(name);
    it.source_type = SourceType::IMAGE;
    it.status = status;
    return it;
}

// The expected rows for such an item still carry its file name, while number, amount and date stay
// empty.
PdfFileItem nonInvoice(const QString& name) {
    PdfFileItem it = item(name);
    it.is_invoice_document = false;
    return it;
}

// A batch with every kind of field that needs quoting, and items without fields.
std::vector<PdfFileItem> trickyBatch() {
    // The comma, the quotation marks and the line break each force quoting in one field. The two
    // amounts add up to the 100.15 that the CSV tests expect in the total row.
    return {item(QStringLiteral("a,b.pdf"), QStringLiteral("12345678"), "100.10", QStringLiteral("2024年01月02日")),
            item(QStringLiteral("say \"hi\".pdf"), QStringLiteral("87654321"), "0.05",
                 QStringLiteral("2024-03-04\n12:30:00")),
            nonInvoice(QStringLiteral("notes.pdf")), imageItem(QStringLiteral("scan.png"), ItemStatus::RECOGNIZING)};
}

// A file that cannot be opened reads as empty, so a comparison with expected content fails instead
// of stopping the test.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A failed ASSERT returns from this helper only; the calling test goes on with the failure
// recorded. The file is closed on return, so its bytes are on disk before the export runs.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Runs an export with files limited to 4 KiB, so its write fails halfway; true when it
// reported the failure.
bool fails_past_4_kib(const std::function<void()>& write) {
    // The result is also false when the limit cannot be read or set, so a test cannot pass without
    // the limit having been in force.
    rlimit saved{};
    if (getrlimit(RLIMIT_FSIZE, &saved) != 0) return false;
    // Passing the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write call returns an error that the exporter can report.
    const auto saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays, so an ordinary process may raise the
    // soft one again afterwards.
    small.rlim_cur = 4096;
    bool threw = false;
    if (setrlimit(RLIMIT_FSIZE, &small) == 0) {
        try {
            write();
        } catch (const ServiceError&) {
            threw = true;
        }
        setrlimit(RLIMIT_FSIZE, &saved);
    }
    // The handler returns after the limit has been lifted. In the opposite order, a large write in
    // between could end the test process.
    std::signal(SIGXFSZ, saved_handler);
    return threw;
}

}  // namespace

TEST(ExportServiceTest, CsvLayoutByteForByte) {
    // The UTF-8 byte order mark, which tells spreadsheet programs the encoding of the Chinese
    // headings.
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray header = QStringLiteral("文件名,文件类型,发票号码,金额,开票日期\r\n").toUtf8();
    struct Case {
        const char* name;
        std::vector<PdfFileItem> items;
        QString body;  // after the header, up to and including the total row
    };
    // Rows end in CRLF, while a line break inside a quoted field stays a bare LF. The total row
    // follows a blank row even when the list is empty. In the last case the first amount is
    // 9007199254740993 cents, one more than 2^53, so a double cannot hold it as whole cents and a
    // sum made that way would be off.
    const std::vector<Case> cases = {
        {"empty list", {}, QStringLiteral("\r\n合计,,,0.00,\r\n")},
        {"quoting, line break, non-invoice and pending image", trickyBatch(),
         QStringLiteral("\"a,b.pdf\",PDF,12345678,100.10,2024年01月02日\r\n"
                        "\"say \"\"hi\"\".pdf\",PDF,87654321,0.05,\"2024-03-04\n12:30:00\"\r\n"
                        "notes.pdf,PDF,,,\r\n"
                        "scan.png,图片,,,\r\n"
                        "\r\n"
                        "合计,,,100.15,\r\n")},
        {"no amount at all sums to zero",
         {item(QStringLiteral("x.pdf"), QStringLiteral("1"))},
         QStringLiteral("x.pdf,PDF,1,,\r\n\r\n合计,,,0.00,\r\n")},
        {"sum exact beyond double precision",
         {item(QStringLiteral("a.pdf"), {}, "90071992547409.93"), item(QStringLiteral("b.pdf"), {}, "0.01")},
         QStringLiteral("a.pdf,PDF,,90071992547409.93,\r\nb.pdf,PDF,,0.01,\r\n\r\n合计,,,90071992547409.94,\r\n")},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one file name, so from the second case on the export also has to replace
        // an existing list.
        const QString target = dir.filePath(QStringLiteral("list.csv"));
        EXPECT_EQ(ExportService::export_invoice_csv(c.items, target), target);
        EXPECT_EQ(readAll(target), bom + header + c.body.toUtf8());
    }
}

// What a spreadsheet program would read back: Python's csv module as the independent reader.
TEST(ExportServiceTest, CsvReadsBackWithPythonCsvModule) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("发票清单.csv"));
    ExportService::export_invoice_csv(trickyBatch(), target);

    QProcess python;
    // With newline='' the csv module receives the line breaks inside fields unchanged, and
    // utf-8-sig removes the byte order mark from the first heading. strict=True turns malformed
    // quoting into an exception, which shows up below as a non-zero exit code.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
                  target});
    // Also false when python3 cannot be started.
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();

    // The blank row before the total reads back as an empty list, not as five empty fields.
    const QList<QStringList> expected = {
        {"文件名", "文件类型", "发票号码", "金额", "开票日期"},
        {"a,b.pdf", "PDF", "12345678", "100.10", "2024年01月02日"},
        {"say \"hi\".pdf", "PDF", "87654321", "0.05", "2024-03-04\n12:30:00"},
        {"notes.pdf", "PDF", "", "", ""},
        {"scan.png", "图片", "", "", ""},
        {},
        {"合计", "", "", "100.15", ""},
    };
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(rows.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QStringList row;
        for (const auto& v : rows[i].toArray()) row << v.toString();
        EXPECT_EQ(row, expected[i]) << "row " << i;
    }
}

TEST(ExportServiceTest, PdfCopyIsByteForByteAndReplacesEarlierCopy) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("merged_preview.pdf"));
    // CRLF and bare LF are mixed on purpose: a copy made in text mode or through a C string would
    // change or cut these bytes.
    static constexpr char bytes[] = "%PDF-1.7\n\x00\xff\r\n binary \x80 body\n%%EOF\n";
    const QByteArray pdf(bytes, sizeof bytes - 1);  // with the NUL inside, without the terminator
    writeFile(source, pdf);
    const QString target = dir.filePath(QStringLiteral("out.pdf"));
    writeFile(target, QByteArray(10000, 'x'));  // longer than the copy: must not leave a tail

    EXPECT_EQ(ExportService::export_pdf(source, target), target);
    EXPECT_EQ(readAll(target), pdf);
    // The second run meets a target that already equals the source and must give the same result.
    EXPECT_EQ(ExportService::export_pdf(source, target), target);
    EXPECT_EQ(readAll(target), pdf);
    EXPECT_EQ(readAll(source), pdf);
}

TEST(ExportServiceTest, UnwritableTargetsAndMissingSourceRaiseReadableErrors) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString source = dir.filePath(QStringLiteral("merged.pdf"));
    writeFile(source, "%PDF-1.4\n%%EOF\n");
    const QString aDirectory = dir.filePath(QStringLiteral("taken"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken")));
    const QString missingFolder = dir.filePath(QStringLiteral("no/such/folder/out.pdf"));

    // The list is empty and the source PDF exists, so the target is the only thing that can fail:
    // once a directory has its name, once its parent folder is missing.
    for (const QString& target : {aDirectory, missingFolder}) {
        SCOPED_TRACE(target.toStdString());
        try {
            ExportService::export_invoice_csv({}, target);
            ADD_FAILURE() << "csv export succeeded";
        } catch (const ServiceError& e) {
            // The message must name the target the way the platform writes paths, so that the user
            // can find it.
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(target))) << e.what();
        }
        EXPECT_THROW(ExportService::export_pdf(source, target), ServiceError);
    }
    // An exporter that cleared the target path before writing would have removed the directory.
    EXPECT_TRUE(QFileInfo(aDirectory).isDir());

    const QString target = dir.filePath(QStringLiteral("keep.pdf"));
    writeFile(target, "earlier copy");
    // The missing source has to be noticed before the earlier target is given up.
    EXPECT_THROW(ExportService::export_pdf(dir.filePath(QStringLiteral("gone.pdf")), target), ServiceError);
    EXPECT_EQ(readAll(target), QByteArray("earlier copy"));
}

// A write that fails halfway (here: the file size limit, as a full disk would) must leave
// the user's earlier file as it was and no temporary file behind.
TEST(ExportServiceTest, FailedWriteKeepsEarlierFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("list.csv"));
    const QByteArray earlier("earlier good list\r\n");
    writeFile(target, earlier);

    // A row takes 68 bytes with its line end, so 2000 rows come to 136,000 bytes, far beyond the
    // 4096 allowed.
    std::vector<PdfFileItem> many(2000, item(QStringLiteral("a-long-file-name-for-a-big-list.pdf"),
                                             QStringLiteral("12345678901234567890"), "1.00"));
    EXPECT_TRUE(fails_past_4_kib([&] { ExportService::export_invoice_csv(many, target); }));
    EXPECT_EQ(readAll(target), earlier);
    // Hidden files are listed too, since a temporary file may have a name that starts with a dot.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("list.csv")});
}

namespace {

// Reads a workbook the way an independent program does: Python's zipfile and XML parser.
// Prints every cell (value, formula, number format; numbers as the shortest text of the
// double they hold, dates turned into ISO days),
// the frozen pane, the page setup and the column widths as JSON.
const char* WORKBOOK_READER = R"(
import datetime, json, sys, zipfile
import xml.etree.ElementTree as ET
M = '{http://schemas.openxmlformats.org/spreadsheetml/2006/main}'
book = zipfile.ZipFile(sys.argv[1])
strings = []
if 'xl/sharedStrings.xml' in book.namelist():
    for si in ET.fromstring(book.read('xl/sharedStrings.xml')).iter(M + 'si'):
        strings.append(''.join(t.text or '' for t in si.iter(M + 't')))
styles = ET.fromstring(book.read('xl/styles.xml'))
formats = {int(f.get('numFmtId')): f.get('formatCode') for f in styles.iter(M + 'numFmt')}
xfs = [int(x.get('numFmtId', '0')) for x in styles.find(M + 'cellXfs')]
sheet = ET.fromstring(book.read('xl/worksheets/sheet1.xml'))
cells = {}
for c in sheet.iter(M + 'c'):
    v, f = c.find(M + 'v'), c.find(M + 'f')
    value = v.text if v is not None else None
    if c.get('t') == 's':
        value = strings[int(value)]
    fmt = formats.get(xfs[int(c.get('s', '0'))], '')
    if value is not None and 'yy' in fmt:
        value = (datetime.date(1899, 12, 30) + datetime.timedelta(days=float(value))).isoformat()
    elif value is not None and c.get('t') is None:
        value = repr(float(value))  # the shortest text of the double the cell holds
    cells[c.get('r')] = {'v': value, 'f': f.text if f is not None else None, 'fmt': fmt}
def attrs(path):
    node = sheet.find(path)
    return dict(node.attrib) if node is not None else {}
print(json.dumps({'cells': cells, 'pane': attrs(M + 'sheetViews/' + M + 'sheetView/' + M + 'pane'),
                  'page': attrs(M + 'pageSetup'), 'fit': attrs(M + 'sheetPr/' + M + 'pageSetUpPr'),
                  'cols': [c.get('width') for c in sheet.iter(M + 'col')]}, ensure_ascii=False))
)";

// Cells are keyed by reference, such as "G2", and hold v, f and fmt. A number counts as a date
// when its format contains "yy"; days run from 1899-12-30, so 45461 reads as 2024-06-18. A failed
// run is recorded and gives an empty object, from which later lookups get empty strings, because
// ASSERT cannot be used in a function that returns a value.
QJsonObject readWorkbook(const QString& path) {
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), QString::fromUtf8(WORKBOOK_READER), path});
    if (!python.waitForFinished(30000) || python.exitCode() != 0) {
        ADD_FAILURE() << python.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

// The amount a number cell holds, when it is the double nearest to an amount in cents.
QString cellMoney(const QJsonObject& cells, const char* ref) {
    // The reader prints the shortest digits that identify the double. A cell holding the nearest
    // double to 9184.53 thus reads as "9184.53", while a neighbouring double shows a long tail.
    // Text that gives no amount comes back marked, so the failed comparison shows what the cell
    // held.
    const QString text = cells[QString::fromLatin1(ref)].toObject()[QStringLiteral("v")].toString();
    const std::optional<Money> amount = ManualCorrection::parse_amount(text);
    return amount ? amount->toString() : QStringLiteral("not exact: ") + text;
}

// A missing cell also gives an empty string, so comparing with "" accepts an absent cell as well
// as an empty one.
QString cellText(const QJsonObject& cells, const char* ref) {
    return cells[QString::fromLatin1(ref)].toObject()[QStringLiteral("v")].toString();
}

// Net, tax and total are set independently and nothing here checks that they add up. Invoice type,
// seller and buyer are the same for every item built this way.
PdfFileItem detailed(const QString& name, const QString& number, const char* net, const char* tax, const char* total,
                     const QString& date) {
    PdfFileItem it = item(name, number, total, date);
    it.details.invoice_type = QStringLiteral("电子发票（普通发票）");
    it.details.seller_name = QStringLiteral("示例物业管理有限公司");
    it.details.buyer_name = QStringLiteral("示例科技有限公司");
    it.details.amount_before_tax = Money::parse(QString::fromLatin1(net));
    it.details.tax_amount = Money::parse(QString::fromLatin1(tax));
    return it;
}

// A batch with a duplicate, a corrected image, a non-invoice and amounts of up to sixteen
// significant digits, the most a number cell holds to the cent.
std::vector<PdfFileItem> reimbursementBatch() {
    PdfFileItem corrected = imageItem(QStringLiteral("扫描件.jpg"), ItemStatus::READY);
    // The number and total set here differ from those in the correction below, so the output shows
    // which of the two was used.
    corrected.invoice_number = QStringLiteral("12845678");
    corrected.total_amount = Money::parse(u"99.99");
    corrected.correction =
        ManualCorrection{QStringLiteral("33207675"), QStringLiteral("2019年05月08日"), Money::parse(u"52.70")};
    // The order matters: the workbook test expects item i in row i + 2, and the CSV test keeps the
    // first three. The first two items share an invoice number but not a file name, so the
    // duplicate remark has to come from the invoice data.
    return {detailed(QStringLiteral("物业费.pdf"), QStringLiteral("24312000000098765432"), "943.40", "56.60", "1000.00",
                     QStringLiteral("2024年06月18日")),
            detailed(QStringLiteral("物业费(1).pdf"), QStringLiteral("24312000000098765432"), "943.40", "56.60",
                     "1000.00", QStringLiteral("2024年06月18日")),
            corrected, nonInvoice(QStringLiteral("说明.pdf")),
            detailed(QStringLiteral("大额.pdf"), QStringLiteral("87654321"), "1234567890123.45", "0.01",
                     "1234567890123.46", QStringLiteral("2024-01-15 08:30"))};
}

}  // namespace

// Row 1 holds the headings, rows 2 to 6 the five items and row 7 the totals; the cell references
// below rely on this layout.
TEST(ExportServiceTest, SummaryWorkbookReadsBackWithExactValues) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("报销汇总表.xlsx"));
    EXPECT_EQ(ExportService::export_summary_xlsx(reimbursementBatch(), target), target);
    const QJsonObject book = readWorkbook(target);
    const QJsonObject cells = book[QStringLiteral("cells")].toObject();

    const QStringList header{"序号", "发票类型", "发票号码", "开票日期", "销售方", "购买方",
                             "金额", "税额",     "价税合计", "文件名",   "备注"};
    for (int column = 0; column < header.size(); ++column) {
        // A single letter is enough for the column, as the eleven headings end at K.
        const QByteArray ref = QByteArray(1, char('A' + column)) + "1";
        EXPECT_EQ(cellText(cells, ref.constData()), header[column]) << ref.constData();
    }
    // The expected text of one item row. Amounts are left out because they are compared as money
    // further down.
    struct Row {
        const char* index;
        const char* type;
        const char* number;
        const char* date;
        const char* seller;
        const char* file;
        const char* remark;
    };
    // The index is a number cell, which the reader prints as 1.0. The invoice number has to be
    // text, since a double cannot keep twenty digits. Both date notations become real dates, and
    // the time in the last item's date is dropped. Only the second of the two equal invoices is
    // marked as a duplicate.
    const std::vector<Row> rows = {
        {"1.0", "电子发票（普通发票）", "24312000000098765432", "2024-06-18", "示例物业管理有限公司", "物业费.pdf", ""},
        {"2.0", "电子发票（普通发票）", "24312000000098765432", "2024-06-18", "示例物业管理有限公司", "物业费(1).pdf",
         "重复"},
        {"3.0", "", "33207675", "2019-05-08", "", "扫描件.jpg", "已修改"},
        {"4.0", "", "", "", "", "说明.pdf", ""},
        {"5.0", "电子发票（普通发票）", "87654321", "2024-01-15", "示例物业管理有限公司", "大额.pdf", ""},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        const QByteArray n = QByteArray::number(qsizetype(i) + 2);
        SCOPED_TRACE("row " + n.toStdString());
        EXPECT_EQ(cellText(cells, ("A" + n).constData()), QString::fromUtf8(r.index));
        EXPECT_EQ(cellText(cells, ("B" + n).constData()), QString::fromUtf8(r.type));
        EXPECT_EQ(cellText(cells, ("C" + n).constData()), QString::fromUtf8(r.number));
        EXPECT_EQ(cellText(cells, ("D" + n).constData()), QString::fromUtf8(r.date));
        EXPECT_EQ(cellText(cells, ("E" + n).constData()), QString::fromUtf8(r.seller));
        EXPECT_EQ(cellText(cells, ("J" + n).constData()), QString::fromUtf8(r.file));
        EXPECT_EQ(cellText(cells, ("K" + n).constData()), QString::fromUtf8(r.remark));
    }
    // Amounts are numbers in the two-decimal format, written exactly; the corrected total wins.
    EXPECT_EQ(cellMoney(cells, "G2"), QStringLiteral("943.40"));
    EXPECT_EQ(cellMoney(cells, "H2"), QStringLiteral("56.60"));
    EXPECT_EQ(cellMoney(cells, "I2"), QStringLiteral("1000.00"));
    // The corrected image: 52.70 comes from the correction, not the 99.99 recognised before.
    EXPECT_EQ(cellMoney(cells, "I4"), QStringLiteral("52.70"));
    // The non-invoice must have no cell at all here, which cellText could not tell apart from an
    // empty one.
    EXPECT_FALSE(cells.contains(QStringLiteral("I5")));
    EXPECT_EQ(cellMoney(cells, "G6"), QStringLiteral("1234567890123.45"));
    EXPECT_EQ(cells[QStringLiteral("G2")].toObject()[QStringLiteral("fmt")].toString(), QStringLiteral("0.00"));
    EXPECT_EQ(cells[QStringLiteral("D2")].toObject()[QStringLiteral("fmt")].toString(), QStringLiteral("yyyy-mm-dd"));

    // The total row: formulas whose cached results are the exact sums.
    EXPECT_EQ(cellText(cells, "A7"), QStringLiteral("合计"));
    // The duplicate counts in the sums as well. Column G: 943.40 + 943.40 + 1234567890123.45 =
    // 1234567892010.25. Column H: 56.60 + 56.60 + 0.01 = 113.21. Column I: 1000.00 + 1000.00 +
    // 52.70 + 1234567890123.46 = 1234567892176.16.
    const std::vector<std::pair<const char*, const char*>> totals = {
        {"G7", "1234567892010.25"}, {"H7", "113.21"}, {"I7", "1234567892176.16"}};
    for (const auto& [ref, sum] : totals) {
        const QJsonObject cell = cells[QString::fromLatin1(ref)].toObject();
        // The range has to cover all item rows and stop before the total row, so G7 must hold
        // SUM(G2:G6).
        EXPECT_EQ(cell[QStringLiteral("f")].toString(),
                  QStringLiteral("SUM(%1:%2)")
                      .arg(QLatin1Char(ref[0]) + QStringLiteral("2"), QLatin1Char(ref[0]) + QStringLiteral("6")))
            << ref;
        // Checks the result stored beside the formula, which readers that do not calculate will
        // show.
        EXPECT_EQ(cellMoney(cells, ref), QString::fromLatin1(sum)) << ref;
    }

    // Sums whose nearest double a 16-digit writer spells with a stray last digit
    // (9184.530000000001) still hold exactly the double of the sum in cents.
    std::vector<PdfFileItem> small;
    // Five items again, so the total stays in row 7.
    for (const char* total : {"7018.83", "113.00", "1000.00", "1000.00", "52.70"})
        small.push_back(item(QStringLiteral("x.pdf"), {}, total));
    // Overwrites the first workbook. The layout checks below still describe that one, because book
    // was read before this call.
    ExportService::export_summary_xlsx(small, target);
    EXPECT_EQ(cellMoney(readWorkbook(target)[QStringLiteral("cells")].toObject(), "I7"), QStringLiteral("9184.53"));

    // Header frozen, A4 landscape one page wide, every column sized.
    const QJsonObject pane = book[QStringLiteral("pane")].toObject();
    EXPECT_EQ(pane[QStringLiteral("ySplit")].toString(), QStringLiteral("1"));
    EXPECT_EQ(pane[QStringLiteral("state")].toString(), QStringLiteral("frozen"));
    const QJsonObject page = book[QStringLiteral("page")].toObject();
    EXPECT_EQ(page[QStringLiteral("paperSize")].toString(), QStringLiteral("9"));
    EXPECT_EQ(page[QStringLiteral("orientation")].toString(), QStringLiteral("landscape"));
    // Zero leaves the number of pages downwards open, so a long list keeps a readable size. The
    // setting takes effect only together with fitToPage.
    EXPECT_EQ(page[QStringLiteral("fitToHeight")].toString(), QStringLiteral("0"));
    EXPECT_EQ(book[QStringLiteral("fit")].toObject()[QStringLiteral("fitToPage")].toString(), QStringLiteral("1"));
    // One width for each heading; this expects a separate col element per column, not one element
    // spanning several.
    EXPECT_EQ(book[QStringLiteral("cols")].toArray().size(), 11);

    // Replacing keeps the earlier file's permissions; a new file gets those of any new file.
    ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // Read back rather than compared with the flags set above, because Qt also reports the rights
    // of the current user.
    const QFile::Permissions earlier = QFile::permissions(target);
    ExportService::export_summary_xlsx(small, target);
    EXPECT_EQ(QFile::permissions(target), earlier);
    const QString fresh = dir.filePath(QStringLiteral("新.xlsx"));
    const QString csv = dir.filePath(QStringLiteral("新.csv"));
    ExportService::export_summary_xlsx(small, fresh);
    ExportService::export_invoice_csv(small, csv);
    // The permissions of a new file depend on the umask, so two freshly made files are compared
    // instead of expecting fixed flags.
    EXPECT_EQ(QFile::permissions(fresh), QFile::permissions(csv));
}

TEST(ExportServiceTest, CorrectionsAreUsedInTheCsv) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("list.csv"));
    std::vector<PdfFileItem> batch = reimbursementBatch();
    // Leaves the duplicate pair and the corrected image, whose amounts give 1000.00 + 1000.00 +
    // 52.70 = 2052.70.
    batch.erase(batch.begin() + 3, batch.end());
    ExportService::export_invoice_csv(batch, target);
    // The CSV keeps dates in the notation of the item, unlike the workbook, which stores them as
    // real dates.
    EXPECT_EQ(readAll(target), QByteArray("\xEF\xBB\xBF") +
                                   QStringLiteral("文件名,文件类型,发票号码,金额,开票日期\r\n"
                                                  "物业费.pdf,PDF,24312000000098765432,1000.00,2024年06月18日\r\n"
                                                  "物业费(1).pdf,PDF,24312000000098765432,1000.00,2024年06月18日\r\n"
                                                  "扫描件.jpg,图片,33207675,52.70,2019年05月08日\r\n"
                                                  "\r\n"
                                                  "合计,,,2052.70,\r\n")
                                       .toUtf8());
}

// Like the CSV: a workbook that cannot be completed leaves the earlier file and no
// temporary file behind.
TEST(ExportServiceTest, FailedWorkbookKeepsEarlierFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString target = dir.filePath(QStringLiteral("汇总.xlsx"));
    const QByteArray earlier("earlier good workbook");
    writeFile(target, earlier);
    // A workbook is a compressed archive, so equal rows would shrink to very little. A different
    // name and number in each of the 3000 rows helps to keep the file above the 4 KiB limit.
    std::vector<PdfFileItem> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back(detailed(QStringLiteral("发票%1.pdf").arg(i), QString::number(10000000 + i), "1.00", "0.13",
                                "1.13", QStringLiteral("2024-01-02")));

    EXPECT_TRUE(fails_past_4_kib([&] { ExportService::export_summary_xlsx(many, target); }));
    EXPECT_EQ(readAll(target), earlier);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("汇总.xlsx")});

    // A folder in the way and a missing folder are refused the same way.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.xlsx")));
    // The normal size limit is back in force here, so these two exports can fail only because of
    // their paths.
    EXPECT_THROW(ExportService::export_summary_xlsx(many, dir.filePath(QStringLiteral("taken.xlsx"))), ServiceError);
    EXPECT_THROW(ExportService::export_summary_xlsx(many, dir.filePath(QStringLiteral("no/such/out.xlsx"))),
                 ServiceError);
    // The filter takes files only, so the taken.xlsx folder does not appear in the list.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("汇总.xlsx")});
}
