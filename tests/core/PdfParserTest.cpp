/*
 * Runs a PDF parser on stored sample invoices and on files built during the test, then compares
 * the parsed item with expected values. The small writers at namespace level create a file and
 * return its path, so their result can go straight into a parse call. Most checks cover the whole
 * route from file to item; others call the text extraction, the test for an unusable text layer
 * and the grouping of characters into lines directly, which shows which step broke. Built files
 * live in a temporary directory owned by the test that made them, so tests share no state and may
 * run in any order.
 */
#include "core/PdfParser.h"
#include "support/QrCodeImage.h"
#include "utils/ServiceError.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

using namespace velumo;

namespace {

QString fixture(const char* name) {
    // The macro must expand to a string literal: it is joined to "/invoices/" at compile time,
    // before QStringLiteral sees it.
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
        // Passing false appends the page, so loop index 1, the one with the rotation and crop box,
        // stays the second page of the file.
        pdf.addPage(pdf.makeIndirectObject(QPDFObjectHandle::parse(page)), false);
    }
    // The encoded name has its own variable because the writer receives only a pointer into it;
    // the bytes must outlive the writer.
    const QByteArray output_name = QFile::encodeName(path);
    QPDFWriter writer(pdf, output_name.constData());
    writer.write();
    return path;
}

QString writeBytes(const QString& path, const QByteArray& bytes) {
    // The file is flushed and closed when this object goes out of scope, so the content is
    // complete on disk by the time the caller uses the returned path.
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
        // A document that is no invoice is expected to have an empty number and date, while a
        // missing total is a separate state, not zero or an empty text.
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
        // The assertion ends the test before page_sizes[0] could be read from an empty list. Page
        // sizes are in points, 72 to the inch: 240 mm * 72 / 25.4 is about 680.3 and 140 mm about
        // 396.9.
        ASSERT_EQ(item.page_sizes.size(), 1u);
        // 240 x 140 mm
        EXPECT_NEAR(item.page_sizes[0].first, 240 * 72 / 25.4, 0.5);
        EXPECT_NEAR(item.page_sizes[0].second, 140 * 72 / 25.4, 0.5);
        EXPECT_EQ(item.is_invoice_document, c.invoice);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
        EXPECT_EQ(item.issue_date, QString::fromUtf8(c.date));
        // With a nullptr amount the comparison is against nullopt, so finding a total in a
        // document without one fails the test as well.
        EXPECT_EQ(item.total_amount, c.amount ? Money::parse(QString::fromUtf8(c.amount)) : std::nullopt);
    }
}

TEST(PdfParserTest, LayeredOldStyleInvoicesAreReadInVisualOrder) {
    // Labels drawn first, values later, discount lines, dates spread around 年/月/日.
    struct {
        const char* file;
        const char* number;
        const char* date;
        const char* amount;
    } cases[] = {
        {"oldstyle_ordinary_discount.pdf", "90466354", "2020年12月11日", "75.00"},
        {"oldstyle_special_discount.pdf", "44556677", "2021年04月28日", "365.30"},
        {"oldstyle_no_currency.pdf", "01934570", "2022年07月03日", "23.12"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const PdfFileItem item = PdfParser().parse(fixture(c.file));
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
        EXPECT_EQ(item.issue_date, QString::fromUtf8(c.date));
        EXPECT_EQ(item.total_amount, Money::parse(QString::fromUtf8(c.amount)));
    }
}

// The invoice with its fonts' ToUnicode maps removed: its text layer turns to garbage.
QString withoutUnicodeMaps(const QString& path) {
    QPDF pdf;
    pdf.processFile(QFile::encodeName(fixture("einvoice_ordinary.pdf")).constData());
    // The handles refer to the objects inside the document, so removing a key here changes what
    // the writer saves. Going through all objects finds the fonts without walking the pages and
    // their resources.
    for (QPDFObjectHandle& object : pdf.getAllObjects())
        if (object.isDictionary() && object.hasKey("/ToUnicode")) object.removeKey("/ToUnicode");
    const QByteArray output_name = QFile::encodeName(path);
    QPDFWriter writer(pdf, output_name.constData());
    writer.write();
    return path;
}

TEST(PdfParserTest, UnusableTextLayerIsReadByOcr) {
    QTemporaryDir dir;
    const QString path = withoutUnicodeMaps(dir.filePath(QStringLiteral("garbled.pdf")));
    const QString text = PdfParser::_extract_text(path);
    // This guards the premise. If the keyword could still be read, the fields below might come
    // from the text layer and would prove nothing about OCR. They must equal those of the intact
    // invoice.
    ASSERT_FALSE(text.contains(QStringLiteral("发票"))) << qPrintable(text);
    EXPECT_TRUE(PdfParser::text_layer_unusable(text));
    const PdfFileItem item = PdfParser().parse(path);
    EXPECT_TRUE(item.is_invoice_document);
    EXPECT_EQ(item.invoice_number, QStringLiteral("12345678"));
    EXPECT_EQ(item.issue_date, QStringLiteral("2023年05月12日"));
    EXPECT_EQ(item.total_amount, Money::parse(QStringLiteral("113.00")));
}

TEST(PdfParserTest, AScanSavedAsPdfIsReadWithItsPageTurnedLevel) {
    // What a scanner's "scan to PDF" writes: the page as one picture, here laid 6° askew.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("scan.pdf"));
    const QImage scan(fixture("einvoice_digital_parties_askew.jpg"));
    // A picture that fails to load gives a null image, not an exception, so it is caught here
    // before an empty page is written.
    ASSERT_FALSE(scan.isNull());
    {
        // The block ends the painter first and then the writer, which completes the PDF before it
        // is parsed.
        QPdfWriter writer(path);
        writer.setResolution(300);
        // At 300 units to the inch, a page of pixels / 300 inches makes one image pixel one unit.
        // A picture 2400 pixels wide gives an 8 inch page, again 2400 units, so with no margins it
        // fills the page.
        writer.setPageSize(QPageSize(QSizeF(scan.width() / 300.0, scan.height() / 300.0), QPageSize::Inch));
        writer.setPageMargins(QMarginsF());
        QPainter painter(&writer);
        painter.drawImage(QPointF(0, 0), scan);
    }
    const PdfFileItem item = PdfParser().parse(path);
    EXPECT_TRUE(item.is_invoice_document);
    EXPECT_EQ(item.invoice_number, QStringLiteral("24312000000098765432"));
    EXPECT_EQ(item.issue_date, QStringLiteral("2024年06月18日"));
    EXPECT_EQ(item.total_amount, Money::parse(QStringLiteral("1000.00")));
}

// A one-page PDF with an invoice QR code at the top left and the given text lines.
QString writeQrInvoice(const QString& path, const QString& payload, const QStringList& lines) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A5));
    writer.setPageOrientation(QPageLayout::Landscape);
    writer.setResolution(300);
    QPainter painter(&writer);
    // The code is 240 units wide, 0.8 inch at 300 dpi, and ends at x = 320. The text starts at x =
    // 400 and so stays clear of it, with baselines at 150, 220, 290 and so on.
    painter.drawImage(QRectF(80, 80, 240, 240), test::qr_code_image(payload, 4));
    QFont font(QStringLiteral("WenQuanYi Zen Hei"));
    font.setPixelSize(40);
    painter.setFont(font);
    for (int i = 0; i < lines.size(); ++i) painter.drawText(400, 150 + 70 * i, lines[i]);
    // Ending the painter finishes the document, so the file is ready when its path is returned.
    painter.end();
    return path;
}

TEST(PdfParserTest, QrCodeFillsWhatTheTextLeavesOpen) {
    // The expected number and date, 33207675 and 20190508, are fields of this payload. Its 46.62
    // must not become the total: the first case expects 52.70 from the text, and the last expects
    // no total at all.
    const QString payload = QStringLiteral("01,10,012001800311,33207675,46.62,20190508,76939056883466677916,E1BD,");
    struct {
        const char* name;
        QStringList lines;
        const char* number;
        const char* date;
        const char* amount;  // nullptr: absent
    } cases[] = {
        {"number and date only in the code",
         {QStringLiteral("增值税电子普通发票"), QStringLiteral("（小写）¥52.70")},
         "33207675",
         "2019年05月08日",
         "52.70"},
        // A readable text layer is exact: the code is not consulted.
        {"text has every field",
         {QStringLiteral("发票号码：11112222"), QStringLiteral("开票日期：2020年01月02日"),
          QStringLiteral("（小写）¥9.00")},
         "11112222",
         "2020年01月02日",
         "9.00"},
        // Nothing but the code on the page: the text layer is unusable, the page is drawn.
        {"image only", {}, "33207675", "2019年05月08日", nullptr},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PdfFileItem item = PdfParser().parse(
            writeQrInvoice(dir.filePath(QString::fromUtf8(c.name) + QStringLiteral(".pdf")), payload, c.lines));
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
        EXPECT_EQ(item.issue_date, QString::fromUtf8(c.date));
        EXPECT_EQ(item.total_amount, c.amount ? Money::parse(QString::fromLatin1(c.amount)) : std::nullopt);
    }
}

TEST(PdfParserTest, UsableTextLayers) {
    // A keyword, or any field, keeps the text layer; only text without either is given up.
    EXPECT_FALSE(PdfParser::text_layer_unusable(QStringLiteral("会议通知 会务费 120.00 元")));
    EXPECT_FALSE(PdfParser::text_layer_unusable(QStringLiteral("滴滴出行 行程报销单")));
    EXPECT_FALSE(PdfParser::text_layer_unusable(QStringLiteral("普通发票")));
    // A page that holds only pictures yields no text, so empty text has to count as unusable for
    // the page to be drawn and read.
    EXPECT_TRUE(PdfParser::text_layer_unusable(QString()));
    EXPECT_TRUE(PdfParser::text_layer_unusable(QStringLiteral("ÿþ ǅǆ ⅓ ")));
}

TEST(PdfParserTest, VisualLinesFromPlacedCharacters) {
    using C = PdfParser::PlacedChar;
    // The numbers in a row act as left edge, right edge, baseline and size. In the first case 码
    // ends at 30 and 9 starts at 60, which gives one space, and their baselines 20 and 20.5 still
    // share a line. A gap of 0.5 or 1 at size 10 adds no space, even where the text layer had one.
    // Baselines 10 and 16 differ by 6, more than half of size 10, so the line breaks.
    struct {
        const char* name;
        std::vector<C> chars;
        // Lines run from top to bottom, with a line feed between them and none at the end.
        const char* text;
    } cases[] = {
        {"drawing order does not matter, position does",
         {{U'9', 60, 65, 20.5, 10},
          {U'号', 10, 20, 20, 10},
          {U'码', 20, 30, 20, 10},
          {U'B', 0, 5, 40, 10},
          {U'A', 0, 5, 5, 10}},
         "A\n号码 9\nB"},
        {"touching characters stay together, a gap becomes one space",
         {{U'1', 0, 5, 10, 10}, {U'2', 5.5, 10, 10, 10}, {U'3', 30, 35, 10, 10}},
         "12 3"},
        {"spaces of the text layer are made again from the gaps only",
         {{U'a', 0, 5, 10, 10},
          {U' ', 5, 6, 10, 10},
          {U'b', 6, 11, 10, 10},
          {U'\u3000', 20, 30, 10, 10},
          {U'c', 40, 45, 10, 10}},
         "ab c"},
        {"a baseline more than half a size away starts a new line",
         {{U'x', 0, 5, 10, 10}, {U'y', 10, 15, 16, 10}},
         "x\ny"},
        {"characters outside the Basic Multilingual Plane", {{U'\U00020000', 0, 10, 10, 10}}, "\U00020000"},
        {"a much larger title on the same baseline is a line of its own",
         {{U'发', 0, 20, 20, 20}, {U'号', 15, 20, 20, 10}, {U'票', 20, 40, 20, 20}, {U'1', 21, 26, 20, 10}},
         "发票\n号1"},
        {"no characters", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PdfParser::visual_lines(c.chars), QString::fromUtf8(c.text));
    }
}

TEST(PdfParserTest, MediaBoxesIgnoreRotationAndCropBox) {
    QTemporaryDir dir;
    const PdfFileItem item = PdfParser().parse(writePages(dir.filePath(QStringLiteral("three.pdf")), 3));
    EXPECT_EQ(item.page_count, 3);
    ASSERT_EQ(item.page_sizes.size(), 3u);
    // The second page would report 841.89 x 595.28 if rotation counted and 290 x 390 if the crop
    // box did.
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
        // Pages are appended in list order, and the comparison of the joined text below depends on
        // that.
        out.addPage(out.copyForeignObject(sources.back()->getAllPages().at(0)), false);
    }
    const QString path = dir.filePath(QStringLiteral("two.pdf"));
    const QByteArray output_name = QFile::encodeName(path);
    QPDFWriter writer(out, output_name.constData());
    writer.write();

    const QString text = PdfParser::_extract_text(path);
    const QString first = PdfParser::_extract_text(fixture("einvoice_ordinary.pdf"));
    const QString second = PdfParser::_extract_text(fixture("transport_ticket.pdf"));
    // Exact equality also rules out an extra line feed at the end or a blank line between the
    // pages.
    EXPECT_EQ(text, first + QLatin1Char('\n') + second);
    const PdfFileItem item = PdfParser().parse(path);
    EXPECT_EQ(item.page_count, 2);
    EXPECT_EQ(item.invoice_number, QStringLiteral("24119000000123456789"));  // the ticket line wins
}

TEST(PdfParserTest, BadFilesThrowWithAMessage) {
    QTemporaryDir dir;
    // Keeping only the first third of these bytes, as done below, loses the end of the file, where
    // a PDF normally has its trailer.
    const QByteArray good = readAll(fixture("einvoice_ordinary.pdf"));

    QPDF empty;
    empty.emptyPDF();
    const QString no_pages = dir.filePath(QStringLiteral("no_pages.pdf"));
    // The temporary name lives until the end of this statement, which includes the write, so it
    // needs no variable. The named writer further down does.
    QPDFWriter(empty, QFile::encodeName(no_pages).constData()).write();

    QPDF source;
    source.processFile(QFile::encodeName(fixture("einvoice_ordinary.pdf")).constData());
    const QString locked = dir.filePath(QStringLiteral("locked.pdf"));
    const QByteArray locked_name = QFile::encodeName(locked);
    QPDFWriter encrypted(source, locked_name.constData());
    // The user password must not be empty, since a PDF with an empty one opens without asking. The
    // parser is given no password, so opening has to fail.
    encrypted.setR6EncryptionParameters("user-secret", "owner-secret", true, true, true, true, true, true,
                                        qpdf_r3p_full, true);
    encrypted.write();

    QDir(dir.path()).mkdir(QStringLiteral("folder.pdf"));

    // The files are written while this array is filled, so they exist before the loop starts. The
    // folder has a .pdf name but cannot be read as a file, and the last path is never created.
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
        // Only a ServiceError is caught. A normal return reaches ADD_FAILURE, and any other
        // exception leaves the loop and fails the test, so library errors must arrive converted.
        try {
            PdfParser().parse(path);
            ADD_FAILURE() << "no error";
        } catch (const ServiceError& error) {
            EXPECT_FALSE(error.message().isEmpty());
        }
    }
}

}  // namespace
