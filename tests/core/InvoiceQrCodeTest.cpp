/*
 * Checks that invoice fields come out of QR codes at three levels: payload text alone, an image in
 * memory, and a file on disk. Payload cases go straight to the parser, so they pin down the
 * accepted format without involving image decoding. The image cases draw their own page around a
 * generated code, while the file cases use a temporary directory and a shared fixture. Failure at
 * each level is expected to be an empty optional.
 */
#include "core/InvoiceQrCode.h"

#include "support/QrCodeImage.h"

#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velumo;

namespace {

// A page with the payload as a QR code of `module` pixels per module at its top left.
QImage page_with_qr(const QString& payload, int module) {
    QImage page(1200, 800, QImage::Format_Grayscale8);
    // A QImage created from a size has uninitialised pixels, so the fill must come before any
    // drawing.
    page.fill(Qt::white);
    QPainter painter(&page);
    painter.drawImage(40, 40, test::qr_code_image(payload, module));
    painter.drawText(500, 100, QStringLiteral("发票号码"));
    return page;
}

}  // namespace

TEST(InvoiceQrCodeTest, PayloadLayout) {
    // Six comma-separated fields are enough: the row ending at 20190508 is valid, the one stopping
    // at 46.62 is not. An empty or negative amount is dropped without rejecting the payload,
    // whereas a bad number or date rejects it: 1234567 has seven digits, 20191308 has month 13 and
    // 20190230 is no calendar day. Rejected rows leave the last three members null.
    struct {
        const char* payload;
        bool valid;
        const char* number;
        const char* date;
        const char* amount;  // nullptr: none
    } cases[] = {
        {"01,10,012001800311,33207675,46.62,20190508,76939056883466677916,E1BD,", true, "33207675", "2019年05月08日",
         "46.62"},
        {"01,04,044031800104,41108527,96.72,20190319,55617567333517793345,5C54,", true, "41108527", "2019年03月19日",
         "96.72"},
        // Digital invoices leave the code empty and carry a 20-digit number.
        {"01,32,,24112000000012345678,1000.00,20240105,,A1B2", true, "24112000000012345678", "2024年01月05日",
         "1000.00"},
        {"01,10,012001800311,33207675,,20190508,,", true, "33207675", "2019年05月08日", nullptr},
        {"01,10,012001800311,33207675,-46.62,20190508", true, "33207675", "2019年05月08日", nullptr},
        {"02,10,012001800311,33207675,46.62,20190508,", false},
        {"01,10,012001800311,33207675,46.62", false},
        {"01,10,012001800311,3320767X,46.62,20190508,", false},
        {"01,10,012001800311,1234567,46.62,20190508,", false},
        {"01,10,012001800311,33207675,46.62,20191308,", false},
        {"01,10,012001800311,33207675,46.62,20190230,", false},
        {"01,10,ABC,33207675,46.62,20190508,", false},
        {"https://example.com/01,10", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        const std::optional<InvoiceQrFields> fields = InvoiceQrCode::parse_payload(QString::fromUtf8(c.payload));
        // A mismatch ends the whole test, so later rows do not run; the trace names the payload
        // that failed.
        ASSERT_EQ(fields.has_value(), c.valid);
        // Rejected rows must stop here, as there are no fields to dereference.
        if (!fields) continue;
        EXPECT_EQ(fields->invoice_number, QString::fromUtf8(c.number));
        EXPECT_EQ(fields->issue_date(), QString::fromUtf8(c.date));
        // A null amount means the optional must be empty, which differs from an amount of zero.
        EXPECT_EQ(fields->amount_before_tax, c.amount ? Money::parse(QString::fromLatin1(c.amount)) : std::nullopt);
    }
}

TEST(InvoiceQrCodeTest, ReadsTheInvoiceCodeAndIgnoresOthers) {
    const QString payload = QStringLiteral("01,10,012001800311,33207675,46.62,20190508,76939056883466677916,E1BD,");
    const std::optional<InvoiceQrFields> fields = InvoiceQrCode::read(page_with_qr(payload, 6));
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(fields->invoice_number, QStringLiteral("33207675"));
    // Turned sideways, as a photo may be.
    EXPECT_EQ(InvoiceQrCode::read(page_with_qr(payload, 6).transformed(QTransform().rotate(90))), fields);

    // This code is readable but its text is not an invoice payload, so the result must still be
    // empty.
    EXPECT_FALSE(InvoiceQrCode::read(page_with_qr(QStringLiteral("https://example.com/"), 6)));
    QImage blank(800, 600, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_FALSE(InvoiceQrCode::read(blank));
    EXPECT_FALSE(InvoiceQrCode::read(QImage()));
}

TEST(InvoiceQrCodeTest, FilesThatCannotBeDecodedGiveNothing) {
    QTemporaryDir dir;
    const QString garbage = dir.filePath(QStringLiteral("broken.png"));
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("\x89PNG\r\n\x1a\nnot really");
    // Closing flushes the buffered bytes to disk before the reader opens the file by its path.
    file.close();
    EXPECT_FALSE(InvoiceQrCode::read_file(garbage));
    EXPECT_FALSE(InvoiceQrCode::read_file(dir.filePath(QStringLiteral("missing.jpg"))));
}

TEST(InvoiceQrCodeTest, PhonePhotoCodeIsReadWhenEnlarged) {
    // JPEG data under a .png name; the code is found only in the enlarged image.
    const std::optional<InvoiceQrFields> fields =
        InvoiceQrCode::read_file(QStringLiteral(VELUMO_SHARED_FIXTURES "/real-invoices/机打普票.png"));
    ASSERT_TRUE(fields.has_value());
    // The expected values match the second payload in the layout table, here reached through the
    // whole path from file to fields.
    EXPECT_EQ(fields->invoice_code, QStringLiteral("044031800104"));
    EXPECT_EQ(fields->invoice_number, QStringLiteral("41108527"));
    EXPECT_EQ(fields->issue_date(), QStringLiteral("2019年03月19日"));
}
