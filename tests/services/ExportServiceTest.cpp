#include "services/ExportService.h"
#include "utils/ServiceError.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <csignal>

using namespace velumo;

namespace {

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

PdfFileItem nonInvoice(const QString& name) {
    PdfFileItem it = item(name);
    it.is_invoice_document = false;
    return it;
}

// A batch with every kind of field that needs quoting, and items without fields.
std::vector<PdfFileItem> trickyBatch() {
    return {item(QStringLiteral("a,b.pdf"), QStringLiteral("12345678"), "100.10", QStringLiteral("2024年01月02日")),
            item(QStringLiteral("say \"hi\".pdf"), QStringLiteral("87654321"), "0.05",
                 QStringLiteral("2024-03-04\n12:30:00")),
            nonInvoice(QStringLiteral("notes.pdf")), imageItem(QStringLiteral("scan.png"), ItemStatus::RECOGNIZING)};
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

}  // namespace

TEST(ExportServiceTest, CsvLayoutByteForByte) {
    const QByteArray bom("\xEF\xBB\xBF");
    const QByteArray header = QStringLiteral("文件名,文件类型,发票号码,金额,开票日期\r\n").toUtf8();
    struct Case {
        const char* name;
        std::vector<PdfFileItem> items;
        QString body;  // after the header, up to and including the total row
    };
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
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import csv, json, sys\n"
                                 "with open(sys.argv[1], newline='', encoding='utf-8-sig') as f:\n"
                                 "    print(json.dumps(list(csv.reader(f, strict=True))))\n"),
                  target});
    ASSERT_TRUE(python.waitForFinished(30000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(python.readAllStandardOutput()).array();

    const QList<QStringList> expected = {
        {"文件名", "文件类型", "发票号码", "金额", "开票日期"},
        {"a,b.pdf", "PDF", "12345678", "100.10", "2024年01月02日"},
        {"say \"hi\".pdf", "PDF", "87654321", "0.05", "2024-03-04\n12:30:00"},
        {"notes.pdf", "PDF", "", "", ""},
        {"scan.png", "图片", "", "", ""},
        {},
        {"合计", "", "", "100.15", ""},
    };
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
    static constexpr char bytes[] = "%PDF-1.7\n\x00\xff\r\n binary \x80 body\n%%EOF\n";
    const QByteArray pdf(bytes, sizeof bytes - 1);  // with the NUL inside, without the terminator
    writeFile(source, pdf);
    const QString target = dir.filePath(QStringLiteral("out.pdf"));
    writeFile(target, QByteArray(10000, 'x'));  // longer than the copy: must not leave a tail

    EXPECT_EQ(ExportService::export_pdf(source, target), target);
    EXPECT_EQ(readAll(target), pdf);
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

    for (const QString& target : {aDirectory, missingFolder}) {
        SCOPED_TRACE(target.toStdString());
        try {
            ExportService::export_invoice_csv({}, target);
            ADD_FAILURE() << "csv export succeeded";
        } catch (const ServiceError& e) {
            EXPECT_TRUE(e.message().contains(QDir::toNativeSeparators(target))) << e.what();
        }
        EXPECT_THROW(ExportService::export_pdf(source, target), ServiceError);
    }
    EXPECT_TRUE(QFileInfo(aDirectory).isDir());

    const QString target = dir.filePath(QStringLiteral("keep.pdf"));
    writeFile(target, "earlier copy");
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

    std::vector<PdfFileItem> many(2000, item(QStringLiteral("a-long-file-name-for-a-big-list.pdf"),
                                             QStringLiteral("12345678901234567890"), "1.00"));
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto savedHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        ExportService::export_invoice_csv(many, target);
    } catch (const ServiceError&) {
        threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, savedHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(readAll(target), earlier);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("list.csv")});
}
