#include "core/ImageOcr.h"
#include "core/ImageParser.h"
#include "core/TesseractOcrEngine.h"

#include <gtest/gtest.h>

using namespace velumo;

// Recognition with the installed Tesseract engine and Chinese model.

namespace {

QString fixture(const char* name) {
    return QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/") + QString::fromUtf8(name);
}

struct Expected {
    const char* file;
    const char* number;  // nullptr: not checked (the rules cannot find it in this file)
    const char* date;
    const char* amount;
};

void expectFields(const QString& path, const Expected& want) {
    SCOPED_TRACE(want.file);
    const PdfFileItem item = ImageParser().parse(path);
    EXPECT_EQ(item.status, ItemStatus::READY);
    EXPECT_TRUE(item.is_invoice_document);
    if (want.number) EXPECT_EQ(item.invoice_number, QString::fromUtf8(want.number));
    if (want.date) EXPECT_EQ(item.issue_date, QString::fromUtf8(want.date));
    EXPECT_EQ(item.total_amount, Money::parse(QString::fromUtf8(want.amount)));
}

TEST(ImageOcrTest, EngineIsInstalled) { ASSERT_TRUE(ImageOcr::warm_up()); }

TEST(ImageOcrTest, ChineseComesOutWithoutSpacesBetweenCharacters) {
    const QString text = ImageOcr().extract_text(fixture("einvoice_ordinary_300dpi.png"));
    EXPECT_TRUE(text.contains(QStringLiteral("发票号码"))) << qPrintable(text);
    EXPECT_TRUE(text.contains(QStringLiteral("销售方名称"))) << qPrintable(text);
    // Lines in reading order: the title before the seller at the bottom.
    EXPECT_LT(text.indexOf(QStringLiteral("增值税")), text.indexOf(QStringLiteral("销售方")));
}

TEST(ImageOcrTest, SpacesAreRemovedOnlyBetweenChineseCharacters) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"发 票 号 码 : 12345678", "发票号码 : 12345678"},
        {"价税合计 （ 小写 ） ¥113.00", "价税合计（小写） ¥113.00"},
        {"G123 上海 虹桥", "G123 上海虹桥"},
        {"Invoice No 87654321", "Invoice No 87654321"},
        {"  2024-01-15 08:30 ", "2024-01-15 08:30"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TesseractOcrEngine::_join_cjk(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(ImageOcrTest, InvoiceScannedAt300DpiIsReadCompletely) {
    expectFields(fixture("einvoice_ordinary_300dpi.png"),
                 {"einvoice_ordinary_300dpi.png", "12345678", "2023年05月12日", "113.00"});
}

TEST(ImageOcrTest, JpegUnderPngNameIsRead) {
    expectFields(fixture("transport_ticket_jpeg_data.png"),
                 {"transport_ticket_jpeg_data.png", "24119000000123456789", "2024-01-15 08:30", "553.00"});
}

TEST(ImageOcrTest, SidewaysPagesAreTurnedUprightBeforeReading) {
    // Stored turned by 90 degrees: once with, once without an EXIF orientation.
    for (const char* name : {"einvoice_digital_rotated90.png", "einvoice_digital_exif_orientation.jpg"})
        expectFields(fixture(name), {name, nullptr, "2023年11月02日", "2260.00"});
}

TEST(ImageOcrTest, RealScannedInvoice) {
    // A clean scan of a paper invoice: its number follows "No" and its date label is
    // misread at this size, so only the total is found by the rules.
    expectFields(QStringLiteral(VELUMO_SHARED_FIXTURES "/real-invoices/增值税专用发票.jpg"),
                 {"增值税专用发票.jpg", nullptr, nullptr, "7018.83"});
}

}  // namespace
