#include "core/PdfParser.h"
#include "utils/ServiceError.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace velumo;

namespace {

QString fixture(const char* name) {
    return QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/") + QString::fromUtf8(name);
}

// Pages of 595.28 x 841.89 points; `rotate` and a crop box on the second page.
QString writePages(const QString& path, int count) {
    QPDF pdf;
    pdf.emptyPDF();
    for (int i = 0; i < count; ++i) {
        std::string page = "<< /Type /Page /MediaBox [0 0 595.28 841.89] /Resources << >>";
        if (i == 1) page += " /Rotate 90 /CropBox [10 10 300 400]";
        page += " >>";
        pdf.addPage(pdf.makeIndirectObject(QPDFObjectHandle::parse(page)), false);
    }
    QPDFWriter writer(pdf, QFile::encodeName(path).constData());
    writer.write();
    return path;
}

QString writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    return file.readAll();
}

TEST(PdfParserTest, InvoiceFieldsFromTheTextLayer) {
    struct {
        const char* file;
        bool invoice;
        const char* number;
        const char* date;
        const char* amount;  // nullptr: absent
    } cases[] = {
        {"einvoice_ordinary.pdf", true, "12345678", "2023年05月12日", "113.00"},
        {"einvoice_digital.pdf", true, "23442000000012345678", "2023年11月02日", "2260.00"},
        {"transport_ticket.pdf", true, "24119000000123456789", "2024-01-15 08:30", "553.00"},
        {"reimbursement_form.pdf", false, "", "", nullptr},
        {"non_invoice.pdf", false, "", "", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const PdfFileItem item = PdfParser().parse(fixture(c.file));
        EXPECT_EQ(item.file_path, fixture(c.file));
        EXPECT_EQ(item.source_type, SourceType::PDF);
        EXPECT_EQ(item.status, ItemStatus::READY);
        EXPECT_EQ(item.page_count, 1);
        ASSERT_EQ(item.page_sizes.size(), 1u);
        // 240 x 140 mm
        EXPECT_NEAR(item.page_sizes[0].first, 240 * 72 / 25.4, 0.5);
        EXPECT_NEAR(item.page_sizes[0].second, 140 * 72 / 25.4, 0.5);
        EXPECT_EQ(item.is_invoice_document, c.invoice);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
        EXPECT_EQ(item.issue_date, QString::fromUtf8(c.date));
        EXPECT_EQ(item.total_amount, c.amount ? Money::parse(QString::fromUtf8(c.amount)) : std::nullopt);
    }
}

TEST(PdfParserTest, MediaBoxesIgnoreRotationAndCropBox) {
    QTemporaryDir dir;
    const PdfFileItem item = PdfParser().parse(writePages(dir.filePath(QStringLiteral("three.pdf")), 3));
    EXPECT_EQ(item.page_count, 3);
    ASSERT_EQ(item.page_sizes.size(), 3u);
    for (const PageSize& size : item.page_sizes) {
        EXPECT_DOUBLE_EQ(size.first, 595.28);
        EXPECT_DOUBLE_EQ(size.second, 841.89);
    }
    EXPECT_FALSE(item.is_invoice_document);  // no text at all
}

TEST(PdfParserTest, PageTextsAreJoinedWithOneLineFeed) {
    QTemporaryDir dir;
    QPDF out;
    out.emptyPDF();
    std::vector<std::shared_ptr<QPDF>> sources;  // alive until written
    for (const char* name : {"einvoice_ordinary.pdf", "transport_ticket.pdf"}) {
        sources.push_back(std::make_shared<QPDF>());
        sources.back()->processFile(QFile::encodeName(fixture(name)).constData());
        out.addPage(out.copyForeignObject(sources.back()->getAllPages().at(0)), false);
    }
    const QString path = dir.filePath(QStringLiteral("two.pdf"));
    QPDFWriter writer(out, QFile::encodeName(path).constData());
    writer.write();

    const QString text = PdfParser::_extract_text(path);
    const QString first = PdfParser::_extract_text(fixture("einvoice_ordinary.pdf"));
    const QString second = PdfParser::_extract_text(fixture("transport_ticket.pdf"));
    EXPECT_EQ(text, first + QLatin1Char('\n') + second);
    const PdfFileItem item = PdfParser().parse(path);
    EXPECT_EQ(item.page_count, 2);
    EXPECT_EQ(item.invoice_number, QStringLiteral("24119000000123456789"));  // the ticket line wins
}

TEST(PdfParserTest, BadFilesThrowWithAMessage) {
    QTemporaryDir dir;
    const QByteArray good = readAll(fixture("einvoice_ordinary.pdf"));

    QPDF empty;
    empty.emptyPDF();
    const QString no_pages = dir.filePath(QStringLiteral("no_pages.pdf"));
    QPDFWriter(empty, QFile::encodeName(no_pages).constData()).write();

    QPDF source;
    source.processFile(QFile::encodeName(fixture("einvoice_ordinary.pdf")).constData());
    const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
    QPDFWriter encrypted(source, QFile::encodeName(locked).constData());
    encrypted.setR6EncryptionParameters("user-secret", "owner-secret", true, true, true, true, true, true,
                                        qpdf_r3p_full, true);
    encrypted.write();

    QDir(dir.path()).mkdir(QStringLiteral("folder.pdf"));

    const QString paths[] = {
        writeBytes(dir.filePath(QStringLiteral("empty.pdf")), {}),
        writeBytes(dir.filePath(QStringLiteral("truncated.pdf")), good.left(good.size() / 3)),
        writeBytes(dir.filePath(QStringLiteral("garbage.pdf")), QByteArray(4096, 'x')),
        no_pages,
        locked,
        dir.filePath(QStringLiteral("folder.pdf")),
        dir.filePath(QStringLiteral("missing.pdf")),
    };
    for (const QString& path : paths) {
        SCOPED_TRACE(qPrintable(path));
        try {
            PdfParser().parse(path);
            ADD_FAILURE() << "no error";
        } catch (const ServiceError& error) {
            EXPECT_FALSE(error.message().isEmpty());
        }
    }
}

}  // namespace
