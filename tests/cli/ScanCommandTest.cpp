/*
 * Runs the scan command of the real program on invoices and checks what it reports as JSON,
 * summary lines, CSV and workbook. The scan helper starts the process, with a changed environment
 * if a test needs one, and returns exit code and both streams. Fixtures are mostly copied into a
 * temporary directory first, so tests can choose the file names, which the program shows and
 * sometimes reads data from. Files that can't be used are reported beside the good ones, and the
 * exit code tells whether the run as a whole succeeded.
 */
#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

namespace {

QString fixture(const char* name) {
    return QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/") + QString::fromUtf8(name);
}

struct CliRun {
    // -1 until a process result replaces it, so an unset value can't pass for success.
    int exit_code = -1;
    QString out;
    QString err;
};

CliRun scan(const QStringList& args,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(VELUMO_CLI_EXECUTABLE), QStringList{QStringLiteral("scan")} + args);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and can't be used
    // in a function that returns one.
    EXPECT_TRUE(process.waitForFinished(120000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

// Creates a file and returns its full path. The QFile closes when the function ends, so the bytes
// are on disk before a child process opens it.
QString write(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

TEST(ScanCommandTest, JsonReportsEveryFieldAndListsBadFilesAsErrors) {
    QTemporaryDir dir;
    QStringList files;
    for (const char* name : {"einvoice_ordinary.pdf", "einvoice_digital.pdf", "transport_ticket.pdf",
                             "reimbursement_form.pdf", "non_invoice.pdf", "einvoice_ordinary_150dpi_nodpi.png"}) {
        files << dir.filePath(QString::fromUtf8(name));
        ASSERT_TRUE(QFile::copy(fixture(name), files.last()));
    }
    // The two bad files go last, so the six good ones keep the same index in files, in the report
    // and in the table below.
    files << write(dir, QStringLiteral("empty.pdf"), {}) << write(dir, QStringLiteral("notes.txt"), "x");

    const CliRun run = scan(QStringList{QStringLiteral("--json"), QStringLiteral("--quiet")} + files);
    // Two of the eight files fail, and the run still ends with 0 because the others could be read.
    ASSERT_EQ(run.exit_code, 0) << qPrintable(run.err);
    QJsonParseError parse_error;
    const QJsonObject report = QJsonDocument::fromJson(run.out.toUtf8(), &parse_error).object();
    ASSERT_EQ(parse_error.error, QJsonParseError::NoError) << qPrintable(run.out);

    struct {
        const char* name;
        const char* type;
        bool invoice;
        const char* number;
        const char* date;
        // A JSON value and not a string, so that "no amount" is null and differs from empty text.
        // Amounts are text, which keeps both decimals of "113.00".
        QJsonValue amount;
    } want[] = {
        {"einvoice_ordinary.pdf", "pdf", true, "12345678", "2023年05月12日", QStringLiteral("113.00")},
        {"einvoice_digital.pdf", "pdf", true, "23442000000012345678", "2023年11月02日", QStringLiteral("2260.00")},
        {"transport_ticket.pdf", "pdf", true, "24119000000123456789", "2024-01-15 08:30", QStringLiteral("553.00")},
        {"reimbursement_form.pdf", "pdf", false, "", "", QJsonValue::Null},
        {"non_invoice.pdf", "pdf", false, "", "", QJsonValue::Null},
        {"einvoice_ordinary_150dpi_nodpi.png", "image", true, "12345678", "2023年05月12日", QStringLiteral("113.00")},
    };
    const QJsonArray items = report.value(QStringLiteral("items")).toArray();
    // Also protects the loop, which uses the same index for the table and the file list.
    ASSERT_EQ(items.size(), std::size(want));
    for (qsizetype i = 0; i < items.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        const QJsonObject item = items[i].toObject();
        // Items come in the order of the arguments, with the path as it was given.
        EXPECT_EQ(item[QStringLiteral("file_path")].toString(), files[i]);
        EXPECT_EQ(item[QStringLiteral("file_name")].toString(), QString::fromUtf8(want[i].name));
        EXPECT_EQ(item[QStringLiteral("source_type")].toString(), QString::fromUtf8(want[i].type));
        EXPECT_EQ(item[QStringLiteral("page_count")].toInt(), 1);
        EXPECT_EQ(item[QStringLiteral("page_sizes")].toArray().size(), 1);
        // One pair per page, width and height.
        EXPECT_EQ(item[QStringLiteral("page_sizes")].toArray()[0].toArray().size(), 2);
        // Being no invoice isn't an error: the form and the other document are also "ready", with
        // empty fields.
        EXPECT_EQ(item[QStringLiteral("status")].toString(), QStringLiteral("ready"));
        EXPECT_EQ(item[QStringLiteral("error_message")].toString(), QString());
        EXPECT_EQ(item[QStringLiteral("is_invoice_document")].toBool(), want[i].invoice);
        EXPECT_EQ(item[QStringLiteral("invoice_number")].toString(), QString::fromUtf8(want[i].number));
        EXPECT_EQ(item[QStringLiteral("issue_date")].toString(), QString::fromUtf8(want[i].date));
        // Compares type as well as value, so the number 113 in place of the text "113.00" would
        // fail.
        EXPECT_EQ(item[QStringLiteral("total_amount")], want[i].amount);
    }
    const QJsonArray errors = report.value(QStringLiteral("errors")).toArray();
    ASSERT_EQ(errors.size(), 2);
    // Just the beginning is fixed; the reason after the bar depends on what the reader of the file
    // says.
    EXPECT_TRUE(errors[0].toString().startsWith(QStringLiteral("解析失败: empty.pdf | ")));
    EXPECT_EQ(errors[1].toString(), QStringLiteral("已跳过不支持的文件类型: notes.txt"));
    // Error lines go to standard error as well.
    EXPECT_TRUE(run.err.contains(QStringLiteral("已跳过不支持的文件类型: notes.txt")));
}

// The same invoice renamed, re-saved by another program and scanned: each later copy
// names the first; the new fields come with every item; the workbook is written beside.
TEST(ScanCommandTest, DuplicatesAndReimbursementFields) {
    QTemporaryDir dir;
    const QString original = dir.filePath(QStringLiteral("物业费.pdf"));
    const QString renamed = dir.filePath(QStringLiteral("下载 (1).pdf"));
    const QString resaved = dir.filePath(QStringLiteral("另存为.pdf"));
    const QString scanned = dir.filePath(QStringLiteral("扫描.png"));
    const QString other = dir.filePath(QStringLiteral("办公用品.pdf"));
    ASSERT_TRUE(QFile::copy(fixture("einvoice_digital_parties.pdf"), original));
    ASSERT_TRUE(QFile::copy(fixture("einvoice_digital_parties.pdf"), renamed));
    ASSERT_TRUE(QFile::copy(fixture("einvoice_digital_parties_300dpi.png"), scanned));
    ASSERT_TRUE(QFile::copy(fixture("einvoice_ordinary.pdf"), other));
    {
        // The block ends the life of reader and writer, so the new file is complete and closed
        // before it is compared.
        QPDF pdf;
        pdf.processFile(QFile::encodeName(original).constData());
        QPDFWriter writer(pdf, QFile::encodeName(resaved).constData());
        // Packs objects into compressed streams, which changes the bytes of the file but not what
        // its page shows.
        writer.setObjectStreamMode(qpdf_o_generate);
        writer.write();
    }
    QFile a(original), b(resaved);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Checks the test itself: if the bytes were equal, finding this duplicate would not show that
    // content is compared.
    ASSERT_NE(a.readAll(), b.readAll());

    const QString xlsx = dir.filePath(QStringLiteral("报销汇总表.xlsx"));
    const CliRun run = scan({QStringLiteral("--json"), QStringLiteral("--quiet"), QStringLiteral("--xlsx"), xlsx,
                             original, other, renamed, resaved, scanned});
    ASSERT_EQ(run.exit_code, 0) << qPrintable(run.err);
    const QJsonArray items = QJsonDocument::fromJson(run.out.toUtf8()).object()[QStringLiteral("items")].toArray();
    ASSERT_EQ(items.size(), 5);
    const QJsonValue none(QJsonValue::Null);
    // In argument order: original, other, renamed, resaved, scanned. The later copies name the
    // first file and not the copy just before them, so a group has one common reference.
    const std::vector<QJsonValue> duplicate_of{none, none, original, original, original};
    for (qsizetype i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i].toObject()[QStringLiteral("duplicate_of")], duplicate_of[size_t(i)]) << i;

    const QJsonObject first = items[0].toObject();
    // The amounts belong together: 943.40 before tax and 56.60 tax make 1000.00.
    const std::vector<std::pair<const char*, QJsonValue>> fields = {
        {"invoice_type", QStringLiteral("电子发票（普通发票）")},
        {"seller_name", QStringLiteral("示例物业管理有限公司")},
        {"seller_tax_id", QStringLiteral("91110105MA01ABCD7M")},
        {"buyer_name", QStringLiteral("示例科技有限公司")},
        {"buyer_tax_id", QStringLiteral("91440300MA5F123452")},
        {"amount_before_tax", QStringLiteral("943.40")},
        {"tax_amount", QStringLiteral("56.60")},
        {"total_amount", QStringLiteral("1000.00")},
    };
    for (const auto& [name, value] : fields) EXPECT_EQ(first[QString::fromLatin1(name)], value) << name;
    // Nothing read is empty text, or null for money.
    const QJsonObject ordinary = items[1].toObject();
    // An absent key would give an undefined value, which is not equal to empty text, so this also
    // proves that the field is there.
    EXPECT_EQ(ordinary[QStringLiteral("seller_tax_id")], QJsonValue(QString()));
    // The scanned picture must give the same amount as the PDF it shows, though its text has to be
    // recognised first.
    EXPECT_EQ(items[4].toObject()[QStringLiteral("amount_before_tax")], QJsonValue(QStringLiteral("943.40")));

    QFile workbook(xlsx);
    ASSERT_TRUE(workbook.open(QIODevice::ReadOnly));
    // A workbook is a zip archive, and those begin with these two letters.
    EXPECT_TRUE(workbook.read(2) == "PK");
}

TEST(ScanCommandTest, SummaryLinesAndCsv) {
    QTemporaryDir dir;
    const QString csv = dir.filePath(QStringLiteral("list.csv"));
    // The fixtures are read in place here, as nothing depends on where they are.
    const CliRun run =
        scan({QStringLiteral("--csv"), csv, fixture("einvoice_ordinary.pdf"), fixture("non_invoice.pdf")});
    ASSERT_EQ(run.exit_code, 0) << qPrintable(run.err);
    // Compared as a whole: one line per file in argument order, and nothing about the CSV on
    // standard output.
    EXPECT_EQ(run.out,
              QStringLiteral("einvoice_ordinary.pdf | 发票号码 12345678 | 金额 ¥113.00 | 开票日期 2023年05月12日\n"
                             "non_invoice.pdf | 非发票文件，不提取发票信息\n"));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    // Looks for the values alone and leaves the order of the columns open.
    EXPECT_TRUE(content.contains(QStringLiteral("12345678")));
    EXPECT_TRUE(content.contains(QStringLiteral("113.00")));
}

TEST(ScanCommandTest, ExitCodes) {
    QTemporaryDir dir;
    // Both output paths hold older content, so the checks below can tell whether a failed run
    // wrote to them.
    const QString csv = write(dir, QStringLiteral("earlier.csv"), "earlier list");
    const QString broken = write(dir, QStringLiteral("broken.pdf"), "not a pdf");

    const QString xlsx = write(dir, QStringLiteral("earlier.xlsx"), "earlier workbook");
    // One file can't be parsed and the other has an unsupported type, so nothing at all is read.
    // That makes the exit code 1, whereas one readable file among bad ones is enough for 0.
    const CliRun failed = scan(
        {QStringLiteral("--csv"), csv, QStringLiteral("--xlsx"), xlsx, broken, dir.filePath(QStringLiteral("a.gif"))});
    EXPECT_EQ(failed.exit_code, 1);
    EXPECT_TRUE(failed.out.isEmpty());
    EXPECT_TRUE(failed.err.contains(QStringLiteral("解析失败: broken.pdf | "))) << qPrintable(failed.err);
    QFile earlier(csv);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier list"));  // a failed run replaces nothing
    QFile earlier_workbook(xlsx);
    ASSERT_TRUE(earlier_workbook.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier_workbook.readAll(), QByteArray("earlier workbook"));

    // No files is an empty scan and not a failed one.
    EXPECT_EQ(scan({}).exit_code, 0);
    // simplified() turns line breaks and indentation into single spaces. Both lists are present
    // even when empty, so a reader of the JSON needn't test for the keys.
    EXPECT_EQ(scan({QStringLiteral("--json")}).out.simplified(), QStringLiteral("{ \"errors\": [ ], \"items\": [ ] }"));
    EXPECT_EQ(scan({QStringLiteral("--help")}).exit_code, 0);

    // The broken file alone would give 1; the unknown option wins with 2.
    const CliRun unknown = scan({QStringLiteral("--jsn"), broken});
    EXPECT_EQ(unknown.exit_code, 2);
    EXPECT_TRUE(unknown.err.contains(QStringLiteral("--jsn")));
    // The option stands last, so it has no path to write to.
    EXPECT_EQ(scan({QStringLiteral("--csv")}).exit_code, 2);
    EXPECT_EQ(scan({QStringLiteral("--xlsx")}).exit_code, 2);
}

TEST(ScanCommandTest, WithoutOcrLanguageDataImagesAreClassifiedByNameWithoutError) {
    QTemporaryDir empty_tessdata;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Tesseract looks for its language files here and finds none, so no text can be recognised in
    // the images.
    environment.insert(QStringLiteral("TESSDATA_PREFIX"), empty_tessdata.path());
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("scan.png"));
    // The digits in this name serve twice in the expected line: 20240203 as the invoice number
    // and, read as a date, as 2024-02-03. The amount 66.60 comes from the name too.
    const QString named = dir.filePath(QStringLiteral("电子发票 20240203 发票金额66.60元.png"));
    ASSERT_TRUE(QFile::copy(fixture("einvoice_ordinary_150dpi_nodpi.png"), plain));
    // The picture is the same in both files, so the name alone makes the difference. With
    // recognition it would give 12345678 and 113.00, as in the first test.
    ASSERT_TRUE(QFile::copy(fixture("einvoice_ordinary_150dpi_nodpi.png"), named));

    const CliRun run = scan({QStringLiteral("--quiet"), plain, named}, environment);
    EXPECT_EQ(run.exit_code, 0);
    // Absent language data must not be reported; the scan just has less to go on.
    EXPECT_TRUE(run.err.isEmpty()) << qPrintable(run.err);
    EXPECT_EQ(run.out, QStringLiteral("scan.png | 非发票文件，不提取发票信息\n"
                                      "电子发票 20240203 发票金额66.60元.png | 发票号码 20240203 | 金额 ¥66.60 | "
                                      "开票日期 2024-02-03\n"));
}

}  // namespace

TEST(ScanCommandTest, OfdFilesScanWithTheirTypePagesAndFields) {
    QTemporaryDir dir;
    const QString run_dir = dir.filePath(QStringLiteral("run"));
    ASSERT_TRUE(QDir().mkpath(run_dir));
    // The XDG rules ask for a runtime directory that its owner alone can access.
    QFile::setPermissions(run_dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), run_dir);  // the converted PDF goes to a cache of its own
    const QString ofd =
        QStringLiteral(VELUMO_SHARED_FIXTURES "/real-ofd/rs_ofd__dzfp_23442000000075223501_20230601201823.ofd");
    const QString csv = dir.filePath(QStringLiteral("list.csv"));
    // JSON and CSV are requested in the same run, so both come from one scan.
    const CliRun run = scan({QStringLiteral("--json"), QStringLiteral("--csv"), csv, ofd}, environment);
    ASSERT_EQ(run.exit_code, 0) << qPrintable(run.err);
    const QJsonArray items =
        QJsonDocument::fromJson(run.out.toUtf8()).object().value(QStringLiteral("items")).toArray();
    ASSERT_EQ(items.size(), 1);
    const QJsonObject item = items[0].toObject();
    EXPECT_EQ(item[QStringLiteral("source_type")].toString(), QStringLiteral("ofd"));
    EXPECT_EQ(item[QStringLiteral("page_count")].toInt(), 2);
    // Height of the second page: 148 mm are about 419.53 points. Sizes are in points for OFD files
    // too.
    EXPECT_NEAR(item[QStringLiteral("page_sizes")].toArray()[1].toArray()[1].toDouble(), 148 * 72 / 25.4, 0.01);
    EXPECT_EQ(item[QStringLiteral("invoice_number")].toString(), QStringLiteral("23442000000075223501"));
    // This amount isn't part of the file name, so it has to come from the document.
    EXPECT_EQ(item[QStringLiteral("total_amount")].toString(), QStringLiteral("49.28"));
    QFile file(csv);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The commas tie the type to the number as neighbouring columns. The type is in capitals here,
    // while the JSON has "ofd".
    EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral(",OFD,23442000000075223501,")));
}
