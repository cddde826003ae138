/*
 * Checks how a batch of paths is sorted into imported items and error lines by file type, by
 * duplication and by whether the file can be read, for PDF, image and OFD input. Tests fill a
 * temporary folder, hand the paths to import_files() with the paths already known and a flag for
 * recognising images at once, then read the returned items and errors. Both lists follow the order
 * of the input, so they can be checked by index. A stub OCR engine, installed before each test
 * body, supplies the text of recognised images.
 */
#include "core/ImageOcr.h"
#include "services/FileImportService.h"
#include "support/PrivateHome.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRect>
#include <QTemporaryDir>

using namespace velumo;

namespace {

// The macro has to expand to a string literal, because it is joined to "/invoices/" at compile
// time inside QStringLiteral.
QString fixture(const char* name) {
    return QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/") + QString::fromUtf8(name);
}

// Stands in for the OCR engine so that recognised imports stay fast.
class InvoiceLinesEngine : public OcrEngine {
public:
    // Ignores the path and returns the same three rows for whatever picture is asked about. Their
    // number, 87654321, differs from the 12345678 read out of the ordinary PDF fixture, so a test
    // can tell which source an item's fields came from.
    OcrResult recognize(const QString&) override {
        return QList<OcrRow>{{QRect(), QStringLiteral("发票号码：87654321"), 0.9},
                             {QRect(), QStringLiteral("开票日期：2024年02月03日"), 0.9},
                             {QRect(), QStringLiteral("价税合计 ¥66.60"), 0.9}};
    }
};

class FileImportServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImageOcr::set_engine_factory([] { return std::make_unique<InvoiceLinesEngine>(); });
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on without
        // a usable folder.
        ASSERT_TRUE(m_dir.isValid());
    }
    QString copy(const char* fixture_name, const QString& name) {
        const QString target = m_dir.filePath(name);
        // QFile::copy refuses to overwrite, so a leftover target has to go first. When there is
        // none, remove() just returns false, which is ignored.
        QFile::remove(target);
        EXPECT_TRUE(QFile::copy(fixture(fixture_name), target));
        return target;
    }
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The full path, not the bare name. The local QFile closes and flushes as the function
        // returns, so the bytes are on disk before the caller imports them.
        return file.fileName();
    }
    static QStringList names(const ImportResult& result) {
        QStringList list;
        for (const PdfFileItem& item : result.items) list << item.file_name();
        return list;
    }

    // GoogleTest builds a new fixture object for each test, so each gets its own empty folder,
    // deleted with the object.
    QTemporaryDir m_dir;
    FileImportService m_service;
};

// Nine paths go in: two become items and seven become error lines. The upper and mixed case
// extensions also show that the type check ignores letter case.
TEST_F(FileImportServiceTest, ChecksRunUnsupportedThenDuplicateThenRead) {
    const QString pdf = copy("einvoice_ordinary.pdf", QStringLiteral("A.PDF"));
    const QString image = copy("einvoice_digital_150dpi.jpg", QStringLiteral("b.Jpeg"));
    const QString broken = write(QStringLiteral("broken.pdf"), "not a pdf");
    const QString gif = write(QStringLiteral("c.gif"), "GIF89a");
    // d.pdf.bak and no_extension are never created on disk, yet they are reported as unsupported
    // and not as unreadable: the type is judged by the last suffix before anything is opened.
    const QStringList paths = {
        pdf,    image, gif, m_dir.filePath(QStringLiteral("d.pdf.bak")), m_dir.filePath(QStringLiteral("no_extension")),
        pdf,  // duplicate
        broken,
        broken,  // fails both times: a failed file is not remembered
        gif,     // unsupported wins over duplicate
    };

    const ImportResult result = m_service.import_files(paths, {}, false);

    EXPECT_EQ(names(result), (QStringList{QStringLiteral("A.PDF"), QStringLiteral("b.Jpeg")}));
    // Fatal, because the lines below index up to errors[6].
    ASSERT_EQ(result.errors.size(), 7);
    EXPECT_EQ(result.errors[0], QStringLiteral("已跳过不支持的文件类型: c.gif"));
    EXPECT_EQ(result.errors[1], QStringLiteral("已跳过不支持的文件类型: d.pdf.bak"));
    EXPECT_EQ(result.errors[2], QStringLiteral("已跳过不支持的文件类型: no_extension"));
    EXPECT_EQ(result.errors[3], QStringLiteral("已跳过重复文件: A.PDF"));
    EXPECT_TRUE(result.errors[4].startsWith(QStringLiteral("解析失败: broken.pdf | "))) << qPrintable(result.errors[4]);
    // Longer than the bare prefix, so a reason follows the bar.
    EXPECT_GT(result.errors[4].size(), QStringLiteral("解析失败: broken.pdf | ").size());
    EXPECT_EQ(result.errors[5], result.errors[4]);
    EXPECT_EQ(result.errors[6], QStringLiteral("已跳过不支持的文件类型: c.gif"));

    // Deferred recognition: measured only.
    const PdfFileItem& scan = result.items[1];
    EXPECT_EQ(scan.source_type, SourceType::IMAGE);
    EXPECT_EQ(scan.status, ItemStatus::RECOGNIZING);
    // A PDF's fields are filled in even with the flag off; the flag holds back the recognition of
    // images.
    EXPECT_EQ(result.items[0].invoice_number, QStringLiteral("12345678"));
}

TEST_F(FileImportServiceTest, KnownPathsCompareInNormalForm) {
    const QString pdf = copy("einvoice_ordinary.pdf", QStringLiteral("x.pdf"));
    // The doubled slash, "." and "sub/.." all cancel out, leaving x.pdf directly in the folder. No
    // folder "sub" exists, so the path has to be cleaned as text before the file is opened.
    const QString spelled_differently = m_dir.path() + QStringLiteral("//./sub/../x.pdf");

    // The second argument holds paths imported earlier; a match there counts as a duplicate just
    // like a repeat within the batch.
    const ImportResult result = m_service.import_files({spelled_differently}, {pdf}, false);
    EXPECT_TRUE(result.items.empty());
    EXPECT_EQ(result.errors, QStringList{QStringLiteral("已跳过重复文件: x.pdf")});

    const ImportResult fresh = m_service.import_files({spelled_differently}, {}, false);
    ASSERT_EQ(fresh.items.size(), 1u);
    EXPECT_EQ(fresh.items[0].file_path, pdf);  // the normal form is what the item keeps
}

TEST_F(FileImportServiceTest, LetterCaseMattersAsThePlatformSaysSo) {
    const QString lower = copy("einvoice_ordinary.pdf", QStringLiteral("a.pdf"));
    // Outside Windows this must name a second file, so the temporary folder has to lie on a file
    // system that tells a.pdf from A.PDF; otherwise the copy below finds its target taken and
    // returns false.
    const QString upper = m_dir.filePath(QStringLiteral("A.PDF"));
#ifdef Q_OS_WIN
    // One file under two spellings, and with the platform's separators.
    for (const QString& spelling : {upper, QDir::toNativeSeparators(lower)}) {
        const ImportResult result = m_service.import_files({spelling}, {lower}, false);
        EXPECT_TRUE(result.items.empty());
        EXPECT_EQ(result.errors.size(), 1);
    }
#else
    // Two files whose names differ only in letter case.
    ASSERT_TRUE(QFile::copy(lower, upper));
    const ImportResult result = m_service.import_files({upper}, {lower}, false);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(result.items[0].file_path, upper);
    EXPECT_TRUE(result.errors.isEmpty());
#endif
}

TEST_F(FileImportServiceTest, BadFilesBecomeFailureLinesAndTheRestIsImported) {
    const QByteArray pdf_bytes = [] {
        QFile file(fixture("einvoice_ordinary.pdf"));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }();
    // A folder whose name ends in .pdf passes the type check and has to fail at the reading step.
    QDir(m_dir.path()).mkdir(QStringLiteral("folder.pdf"));
    // The PNG bytes need their explicit length of 10: they are the eight signature bytes and two
    // nulls, and a length found by searching for the terminator would stop at the first null.
    const QStringList bad = {
        write(QStringLiteral("empty.pdf"), {}),
        write(QStringLiteral("truncated.pdf"), pdf_bytes.left(pdf_bytes.size() / 2)),
        write(QStringLiteral("truncated.png"), QByteArray("\x89PNG\r\n\x1a\n\0\0", 10)),
        m_dir.filePath(QStringLiteral("folder.pdf")),
        m_dir.filePath(QStringLiteral("gone.pdf")),
    };
    const QString chinese = copy("einvoice_digital.pdf", QStringLiteral("电子 发票 (2023).pdf"));

    // The good file stands last, so it is imported only if none of the five failures before it
    // ends the batch.
    const ImportResult result = m_service.import_files(bad + QStringList{chinese}, {}, false);

    EXPECT_EQ(names(result), QStringList{QStringLiteral("电子 发票 (2023).pdf")});
    ASSERT_EQ(result.errors.size(), bad.size());
    for (qsizetype i = 0; i < bad.size(); ++i) {
        const QString prefix = QStringLiteral("解析失败: %1 | ").arg(QFileInfo(bad[i]).fileName());
        EXPECT_TRUE(result.errors[i].startsWith(prefix)) << qPrintable(result.errors[i]);
    }
}

TEST_F(FileImportServiceTest, ImagesAreRecognisedDuringTheCallWhenAsked) {
    const QString image = copy("einvoice_ordinary_150dpi_nodpi.png", QStringLiteral("scan.png"));
    // The two arguments left out take their defaults: no known paths, and images recognised before
    // the call returns. Hence READY here, against RECOGNIZING when false is passed.
    const ImportResult result = m_service.import_files({image});
    ASSERT_EQ(result.items.size(), 1u);
    const PdfFileItem& item = result.items[0];
    EXPECT_EQ(item.status, ItemStatus::READY);
    EXPECT_EQ(item.invoice_number, QStringLiteral("87654321"));
    EXPECT_EQ(item.issue_date, QStringLiteral("2024年02月03日"));
    EXPECT_EQ(item.total_amount, Money::parse(u"66.60"));
    // No stored resolution: 96 dots per inch.
    const QImage pixels(image);
    // Page sizes are in points, 72 to the inch, so a picture 1240 pixels wide would give 1240 * 72
    // / 96 = 930.
    EXPECT_DOUBLE_EQ(item.page_sizes[0].first, pixels.width() * 72.0 / 96.0);
}

TEST_F(FileImportServiceTest, EmptyBatchGivesNothing) {
    const ImportResult result = m_service.import_files({});
    EXPECT_TRUE(result.items.empty());
    EXPECT_TRUE(result.errors.isEmpty());
}

}  // namespace

// The bytes' hash is what tells a renamed copy from another file of the same size.
TEST_F(FileImportServiceTest, EachItemCarriesTheHashOfItsBytes) {
    const QString a = copy("einvoice_ordinary.pdf", QStringLiteral("a.pdf"));
    const QString renamed = copy("einvoice_ordinary.pdf", QStringLiteral("发票 (1).pdf"));
    QFile original(a);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    // The same document with one more byte after its end: what a careless re-save leaves.
    const QString trailing = write(QStringLiteral("b.pdf"), original.readAll() + "\n");
    const QString image = copy("einvoice_ordinary_300dpi.png", QStringLiteral("scan.png"));

    // All four files are imported although two have the same bytes: duplicates are found by path,
    // and equal content is left for the caller to notice through the hash.
    const ImportResult result = m_service.import_files({a, renamed, trailing, image}, {}, false);
    ASSERT_EQ(result.items.size(), 4u);
    for (const PdfFileItem& item : result.items)
        EXPECT_EQ(item.content_hash.size(), 32) << item.file_name().toStdString();
    EXPECT_EQ(result.items[0].content_hash, result.items[1].content_hash);
    // One trailing newline still leaves a readable PDF, but it changes the hash, which covers the
    // raw bytes and not the document's meaning.
    EXPECT_NE(result.items[0].content_hash, result.items[2].content_hash);
    EXPECT_NE(result.items[0].content_hash, result.items[3].content_hash);
}

TEST_F(FileImportServiceTest, OfdFilesInAnyLetterCaseImportLikePdfs) {
    test::PrivateHome home;
    const QString real = QStringLiteral(VELUMO_SHARED_FIXTURES "/real-ofd/ofdrw__20240531141733.ofd");
    const QString upper = m_dir.filePath(QStringLiteral("A.OFD"));
    const QString mixed = m_dir.filePath(QStringLiteral("b.Ofd"));
    ASSERT_TRUE(QFile::copy(real, upper));
    ASSERT_TRUE(QFile::copy(real, mixed));
    // Starts like a zip archive, the container OFD uses, and then breaks off into plain text. The
    // space after \x04 also ends the escape, which would otherwise take in a following hex digit.
    const QString broken = write(QStringLiteral("c.ofd"), "PK\x03\x04 not really a zip");

    const ImportResult result = m_service.import_files({upper, mixed, broken});
    ASSERT_EQ(names(result), (QStringList{QStringLiteral("A.OFD"), QStringLiteral("b.Ofd")}));
    for (const PdfFileItem& item : result.items) {
        EXPECT_EQ(item.source_type, SourceType::OFD);
        EXPECT_EQ(item.page_count, 1);
        EXPECT_EQ(item.invoice_number, QStringLiteral("24112000000048542163"));
    }
    ASSERT_EQ(result.errors.size(), 1);
    // The reason itself has to begin by naming the OFD format.
    EXPECT_TRUE(result.errors[0].startsWith(QStringLiteral("解析失败: c.ofd | OFD 文件")))
        << result.errors[0].toStdString();
}
