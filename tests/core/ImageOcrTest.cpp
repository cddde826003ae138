#include "core/ImageOcr.h"
#include "core/ImageParser.h"
#include "core/TesseractOcrEngine.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <thread>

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
    const char* amount;  // nullptr: not checked
};

void expectFields(const QString& path, const Expected& want) {
    SCOPED_TRACE(want.file);
    const PdfFileItem item = ImageParser().parse(path);
    EXPECT_EQ(item.status, ItemStatus::READY);
    EXPECT_TRUE(item.is_invoice_document);
    if (want.number) EXPECT_EQ(item.invoice_number, QString::fromUtf8(want.number));
    if (want.date) EXPECT_EQ(item.issue_date, QString::fromUtf8(want.date));
    if (want.amount) EXPECT_EQ(item.total_amount, Money::parse(QString::fromUtf8(want.amount)));
}

TEST(ImageOcrTest, EngineIsInstalled) { ASSERT_TRUE(ImageOcr::warm_up()); }

// The test environment leaves the OpenMP runtime at its defaults, as a user's would be.
TEST(ImageOcrTest, RecognitionStartsNoThreadsOfItsOwn) {
#ifdef Q_OS_LINUX
    const auto thread_count = [] {
        return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
    };
    // A worker thread, as in the window: the runtime keeps a thread's team alive
    // until that thread ends, so any team that was started is still there afterwards.
    std::thread worker([&] {
        const auto engine = TesseractOcrEngine::create();
        ASSERT_NE(engine, nullptr);
        const auto before = thread_count();
        EXPECT_TRUE(engine->recognize(fixture("einvoice_ordinary_300dpi.png")).has_value());
        EXPECT_EQ(thread_count(), before);
    });
    worker.join();
#else
    GTEST_SKIP() << "counts the threads of the process through /proc";
#endif
}

TEST(ImageOcrTest, APreparedPhotoCanBeReadAgainAsTaken) {
    const auto engine = TesseractOcrEngine::create();
    ASSERT_NE(engine, nullptr);
    // A scan is read as it is: there is nothing else to read.
    const QString scan = fixture("einvoice_ordinary_300dpi.png");
    ASSERT_TRUE(engine->recognize(scan).has_value());
    EXPECT_FALSE(engine->recognize_as_taken(scan).has_value());

    // A desk photo is read cropped to its page (2472 pixels wide), then as taken (4032 wide),
    // and a line is read again in the image last read.
    const QString photo = fixture("photos/desk_perspective_12mp.jpg");
    const OcrResult cropped = engine->recognize(photo);
    const OcrResult taken = engine->recognize_as_taken(photo);
    ASSERT_TRUE(cropped.has_value());
    ASSERT_TRUE(taken.has_value());
    const auto rightmost = [](const QList<OcrRow>& rows) {
        int right = 0;
        for (const OcrRow& row : rows) right = std::max(right, row.at(0).toRect().right());
        return right;
    };
    EXPECT_LE(rightmost(*cropped), 2472);
    EXPECT_GT(rightmost(*taken), 2472);
    const auto number_row = std::find_if(taken->cbegin(), taken->cend(), [](const OcrRow& row) {
        return row.at(1).toString().contains(QStringLiteral("24312000000098765432"));
    });
    ASSERT_NE(number_row, taken->cend());
    const std::optional<QString> again =
        engine->recognize_line(photo, number_row->at(0).toRect().adjusted(-8, -8, 8, 8));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->contains(QStringLiteral("24312000000098765432"))) << qPrintable(*again);
}

// The lines of an engine's reading, one text.
QString text(const OcrResult& result) {
    QStringList lines;
    for (const OcrRow& row : result.value_or(QList<OcrRow>{})) lines.append(row.at(1).toString());
    return lines.join(QLatin1Char('\n'));
}

TEST(ImageOcrTest, APageReadTheWrongWayRoundIsTurnedAndTurnedBack) {
    const auto engine = TesseractOcrEngine::create();
    ASSERT_NE(engine, nullptr);
    // A photo the orientation model leaves on its side reads as no invoice. Its lines run
    // down the page: the two quarter turns are the ways left to try, and one reads it.
    const QString photo = fixture("photos/sideways_far.jpg");
    EXPECT_FALSE(text(engine->recognize(photo)).contains(QStringLiteral("发票号码")));
    QString turned;
    for (int attempt = 0; attempt < 2; ++attempt) turned += text(engine->recognize_turned(photo, attempt));
    EXPECT_TRUE(turned.contains(QStringLiteral("25442000000031415926"))) << qPrintable(turned);
    EXPECT_FALSE(engine->recognize_turned(photo, 2).has_value());

    // An upright scan has half a turn left to try; after it, a second look reads the
    // upright image again.
    const QString scan = fixture("einvoice_ordinary_300dpi.png");
    const OcrResult upright = engine->recognize(scan);
    ASSERT_TRUE(upright.has_value());
    const auto total_row = std::find_if(upright->cbegin(), upright->cend(), [](const OcrRow& row) {
        return row.at(1).toString().contains(QStringLiteral("113.00"));
    });
    ASSERT_NE(total_row, upright->cend());
    EXPECT_FALSE(text(engine->recognize_turned(scan, 0)).contains(QStringLiteral("113.00")));
    EXPECT_FALSE(engine->recognize_turned(scan, 1).has_value());
    engine->undo_turns(scan);
    const std::optional<QString> again = engine->recognize_line(scan, total_row->at(0).toRect().adjusted(-8, -8, 8, 8));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->contains(QStringLiteral("113.00"))) << qPrintable(*again);
}

TEST(ImageOcrTest, ThePageReadInkedAsideIsTheImageReadLastAndStaysIt) {
    const auto engine = TesseractOcrEngine::create();
    ASSERT_NE(engine, nullptr);
    // The photo reads only once turned a quarter: inked for its items, it is read turned so,
    // and a second look at a row of the turned reading still reads the turned image.
    const QString photo = fixture("photos/sideways_far.jpg");
    (void)engine->recognize(photo);
    OcrResult turned;
    for (int attempt = 0; attempt < 2 && !turned; ++attempt)
        if (OcrResult reading = engine->recognize_turned(photo, attempt); text(reading).contains(u"2543.00"))
            turned = std::move(reading);
    ASSERT_TRUE(turned.has_value());
    const QString inked = text(engine->recognize_inked_aside(photo));
    EXPECT_TRUE(inked.contains(u"25442000000031415926")) << qPrintable(inked);
    const auto total_row = std::find_if(turned->cbegin(), turned->cend(),
                                        [](const OcrRow& row) { return row.at(1).toString().contains(u"2543.00"); });
    ASSERT_NE(total_row, turned->cend());
    const std::optional<QString> again =
        engine->recognize_line(photo, total_row->at(0).toRect().adjusted(-8, -8, 8, 8));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->contains(u"2543.00")) << qPrintable(*again);
}

TEST(ImageOcrTest, ASoftSmallPageOnItsSideReadsAtHalfItsSize) {
    const auto engine = TesseractOcrEngine::create();
    ASSERT_NE(engine, nullptr);
    // Enlarged to the size the model likes, the soft print of a page small in the frame reads
    // as nothing whichever way round it is turned; the same image at half its size reads.
    const QString photo = fixture("photos/sideways_soft.jpg");
    QString whole;
    OcrResult halved;
    for (int attempt = 0; attempt < 3 && !halved; ++attempt) {
        whole += text(engine->recognize_turned(photo, attempt));
        if (const OcrResult reduced = engine->recognize_reduced(photo); text(reduced).contains(u"90466354"))
            halved = reduced;
    }
    EXPECT_FALSE(whole.contains(u"90466354")) << qPrintable(whole);
    ASSERT_TRUE(halved.has_value());
    // Its boxes are in the image read at full size: a look at the total's line there reads it.
    const auto total_row = std::find_if(halved->cbegin(), halved->cend(),
                                        [](const OcrRow& row) { return row.at(1).toString().contains(u"75.00"); });
    ASSERT_NE(total_row, halved->cend()) << qPrintable(text(halved));
    const std::optional<QString> again =
        engine->recognize_line(photo, total_row->at(0).toRect().adjusted(-8, -8, 8, 8));
    ASSERT_TRUE(again.has_value());
    EXPECT_TRUE(again->contains(u"75.00")) << qPrintable(*again);
}

TEST(ImageOcrTest, SoftPrintIsReadSharpenedAndInked) {
    const auto engine = TesseractOcrEngine::create();
    ASSERT_NE(engine, nullptr);
    // The soft photo's light brown 价税合计 label blurs into the paper: read as it is, it is
    // lost; the photo is read sharpened, and inked, and both have it.
    const QString photo = fixture("photos/soft_focus.jpg");
    const QString sharpened = text(engine->recognize(photo));
    const QString unsharpened = text(engine->recognize_unsharpened(photo));
    const QString inked = text(engine->recognize_inked(photo));
    EXPECT_TRUE(sharpened.contains(QStringLiteral("价税合计"))) << qPrintable(sharpened);
    EXPECT_FALSE(unsharpened.contains(QStringLiteral("价税合计"))) << qPrintable(unsharpened);
    EXPECT_TRUE(inked.contains(QStringLiteral("价税合计"))) << qPrintable(inked);

    // A sharp scan is read as it is: there is no other reading.
    const QString scan = fixture("einvoice_ordinary_300dpi.png");
    EXPECT_TRUE(text(engine->recognize(scan)).contains(QStringLiteral("价税合计")));
    EXPECT_FALSE(engine->recognize_unsharpened(scan).has_value());
}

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
        EXPECT_EQ(TesseractOcrEngine::join_cjk(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;
}

TEST(ImageOcrTest, CleanupUndoesOnlyWhatRecognitionBreaks) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"（小写）兰158. 65", "（小写）¥158.65"},
        {"价税合计 Y 112 .20", "价税合计 ¥ 112.20"},
        {"2026年05月01 日", "2026年05月01日"},
        {"2020 年 12 月11 日", "2020年12月11日"},
        {"2021年.04- 月28 日", "2021年04月28日"},
        {"票号码：41108527", "发票号码：41108527"},
        {"票日期：2019年03月19日", "开票日期：2019年03月19日"},
        {"增值税普通发票 Na 41108527", "增值税普通发票 № 41108527"},
        {"N° 41108527", "№ 41108527"},
        {"江苏增值税兽通发票。 Mo 02995567", "江苏增值税兽通发票。 № 02995567"},
        {"(小号) ¥365.30", "(小写) ¥365.30"},
        {"(小写) ”闻365.30", "(小写) ¥365.30"},
        {"(小写j52 .79", "(小写¥52.79"},
        // 写 read as another character beside a bracket or before a currency sign.
        {"零元整                       (小定) 75.00", "零元整                       (小写) 75.00"},
        {"价税合计 小本 Y75.00 |", "价税合计 小写 ¥75.00 |"},
        {"壳晤小可) Y2343.00 |", "壳晤小写) ¥2343.00 |"},
        // A point read as a comma, a space before it or none.
        {"合计 ¥323.27 Y42 ,03", "合计 ¥323.27 ¥42.03"},
        {"(小写) 平365,30", "(小写) ¥365.30"},
        {"*餐饮服务*餐费 -57 ,59", "*餐饮服务*餐费 -57.59"},
        // Left alone: a word ending in Y, a letter before a whole number, a label mid-line,
        // numbers in separate columns.
        {"SONY 12.00", "SONY 12.00"},
        {"Y 12", "Y 12"},
        {"车票号码 12345678", "车票号码 12345678"},
        {"100.00 13.00", "100.00 13.00"},
        // A comma before a space, before more than two digits, or before a point is none.
        {"办公用品 2 50.00 100.00 13 ， 13.00", "办公用品 2 50.00 100.00 13 ， 13.00"},
        {"1,500.00 12,345", "1,500.00 12,345"},
        {"13,13.00", "13,13.00"},
        {"2019 05 08", "2019 05 08"},
        {"Nanjing 41108527", "Nanjing 41108527"},
        {"Na 4110852", "Na 4110852"},
        {"Mozilla 41108527", "Mozilla 41108527"},
        {"小号 12.00", "小号 12.00"},
        {"(小写) 人民币元 365.30", "(小写) 人民币元 365.30"},
        // A 销货清单's 小计 is a word of its own; the label's own bracket is no misread sign.
        {"(小写) 75.00", "(小写) 75.00"},
        {"小计 ¥100.00", "小计 ¥100.00"},
        {"(小计) 100.00", "(小计) 100.00"},
        {"柒拾伍元整 (小写) ¥75.00", "柒拾伍元整 (小写) ¥75.00"},
    };
    QStringList in, out;
    for (const auto& c : cases) {
        in << QString::fromUtf8(c.in);
        out << QString::fromUtf8(c.out);
    }
    EXPECT_EQ(ImageOcr::clean_lines(in), out);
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
        expectFields(fixture(name), {name, "23442000000012345678", "2023年11月02日", "2260.00"});
}

TEST(ImageOcrTest, ScansLaidAskewAreReadLevel) {
    // On a scanner's white lid no table edge shows the page: its lines are turned level.
    // Read as scanned, the first loses its number, the second its date, and its number and
    // total read wrong ("42345678", "4143.00").
    expectFields(fixture("einvoice_digital_parties_askew.jpg"),
                 {"einvoice_digital_parties_askew.jpg", "24312000000098765432", "2024年06月18日", "1000.00"});
    expectFields(fixture("einvoice_ordinary_askew_sideways.jpg"),
                 {"einvoice_ordinary_askew_sideways.jpg", "12345678", "2023年05月12日", "113.00"});
}

TEST(ImageOcrTest, APageWithTransparentPaperIsReadOnWhite) {
    // Its paper stored as transparent black: read as stored, the page is black and reads as nothing.
    expectFields(fixture("einvoice_digital_transparent.png"),
                 {"einvoice_digital_transparent.png", "23442000000012345678", "2023年11月02日", "2260.00"});
}

TEST(ImageOcrTest, APhotoOfFortyEightMegapixelsIsRead) {
    // A phone's full-resolution mode: too large for the image reader to decode whole.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("photo_48mp.jpg"));
    ASSERT_TRUE(QImage(fixture("photos/desk_perspective_12mp.jpg"))
                    .scaled(8064, 6048, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                    .save(path, "jpeg", 90));
    expectFields(path, {"photo_48mp.jpg", "24312000000098765432", "2024年06月18日", "1000.00"});
}

TEST(ImageOcrTest, APageReadTooBadlyForItsNumberAndDateGivesNoTotalItOnlyGuessed) {
    // Small and soft on a table: its readings lose the labels and run digits together, and
    // their largest amount ("9119.09") was taken for the total, printed ¥113.00.
    const PdfFileItem item = ImageParser().parse(fixture("photos/soft_small_total_guessed.jpg"));
    ASSERT_TRUE(item.is_invoice_document);
    ASSERT_TRUE(item.invoice_number.isEmpty() && item.issue_date.isEmpty())
        << "read more than before: " << qPrintable(item.summary());
    EXPECT_TRUE(!item.total_amount || *item.total_amount == *Money::parse(QStringLiteral("113.00")))
        << qPrintable(item.total_amount->toString());
}

TEST(ImageOcrTest, RealInvoiceImages) {
    // Fields read right on the real files. Number and date of the last two come from their
    // QR codes (the photo's only when enlarged); the screenshot's total is the QR code's
    // amount before tax plus the tax beside it, since OCR reads its printed total 52.70 as
    // 52.79.
    const Expected cases[] = {
        // Number after "No"; the date is lost by both readings and read again beside its label.
        {"增值税专用发票.jpg", "87654321", "2010年11月18日", "7018.83"},
        // The total read as 2510.00 is mended by the amount and tax beside it; the decoy
        // number beside the invoice has a digit too many and is read again after "№".
        {"增值税普通发票-test.jpg", "02995607", "2012年10月15日", "2610.00"},
        {"电子发票.png", "33207675", "2019年05月08日", "52.70"},
        // The dot-matrix total only comes out of its line read in pieces, in black and white.
        {"机打普票.png", "41108527", "2019年03月19日", "112.20"},
    };
    for (const Expected& c : cases)
        expectFields(QStringLiteral(VELUMO_SHARED_FIXTURES "/real-invoices/") + QString::fromUtf8(c.file), c);
}

TEST(ImageOcrTest, PhotosAndScreenshotsOfLayeredInvoices) {
    // Grey background, blur and JPEG at low quality; one turned by 90 degrees; one
    // screenshot too small to read without enlarging it.
    const Expected cases[] = {
        {"oldstyle_ordinary_photo.jpg", "90466354", "2020年12月11日", "75.00"},  // second reading
        {"oldstyle_special_photo_rotated90.jpg", "44556677", "2021年04月28日", "365.30"},
        {"oldstyle_no_currency_screenshot_small.png", "01934570", "2022年07月03日", "23.12"},
        {"paper_numero_photo.jpg", "41108527", "2019年03月19日", "112.20"},  // "№" read as "Na"
    };
    for (const Expected& c : cases) expectFields(fixture(c.file), c);
}

TEST(ImageOcrTest, GeneratedPhotosOfInvoices) {
    // Phone photos as users take them (see photos/README.md).
    const Expected cases[] = {
        {"desk_perspective_12mp.jpg", "24312000000098765432", "2024年06月18日", "1000.00"},
        {"desk_sideways_12mp.jpg", "23442000000012345678", "2023年11月02日", "2260.00"},
        {"shadow_across.jpg", "12345678", "2023年05月12日", "113.00"},
        {"seal_over_total.jpg", "44556677", "2021年04月28日", "365.30"},
        {"creased_paper.jpg", "41108527", "2019年03月19日", "112.20"},
        {"two_tax_rates_photo.jpg", "25442000000031415926", "2025年03月14日", "2543.00"},
        {"small_rendering.png", "23442000000012345678", "2023年11月02日", "2260.00"},
        // Too small for its page to be looked for, and 9° askew: read once turned level.
        {"small_photo_askew.jpg", "23442000000012345678", "2023年11月02日", "2260.00"},
        // Taken so close that the page runs off the frame: read as it lies, not as the half of
        // it that stood out from the table where it was lit.
        {"close_page_cut_off.jpg", "25442000000031415926", "2025年03月14日", "2543.00"},
        // Song face, close and at a slant: read once squared by the form's printed frame.
        {"song_close_at_a_slant.jpg", "12345678", "2023年05月12日", "113.00"},
        // The seller's seal stamped over the sum row and the total: read again with its red
        // ink lightened, the total reads beside 小写 where the item's price before its
        // discount was taken before.
        {"seal_over_small_total.jpg", "90466354", "2020年12月11日", "75.00"},
        {"song_seal_over_total_and_tax.jpg", "44556677", "2021年04月28日", "365.30"},
        // Other invoices of the same layouts, a Song face's "¥" swallowing the first digit of
        // the total and of the 合计 row's amounts: the items, each read with its tax at its
        // rate, make the total, in the first readings or in the page read again inked.
        {"song_items_make_total.jpg", "23990633382432164248", "2023年11月03日", "5007.29"},
        {"song_items_read_again_inked.jpg", "23000840252705349729", "2023年10月26日", "32411.19"},
        // A date printed apart whose day's "11" every look reads as "1", and read apart as
        // "1" or nothing: its two glyphs are 1s by their shapes.
        {"song_day_ones_apart_by_shape.jpg", "90466354", "2020年12月11日", "75.00"},
        // The seal over the total: its line reads "65.30", which the 合计 row's amount and its
        // tax at 13 % make with the first digit back.
        {"song_seal_over_total_first_digit.jpg", "44556677", "2021年04月28日", "365.30"},
        // A look reads the "¥" as a 9 before the total ("¥975.00"); the Latin model reads it
        // as "¥".
        {"song_close_yen_read_as_nine.jpg", "90466354", "2020年12月11日", "75.00"},
        // "¥000.00" beside an item whose rate and tax are misread: its amount at 6 % makes the
        // total with the first digit back.
        {"song_first_digit_and_tax_lost.jpg", "24312000000098765432", "2024年06月18日", "1000.00"},
        // No discount line read: the item's price before its discount was guessed, above the
        // total that looks at the total's line read beside 小写.
        {"song_price_guessed_looks_read_total.jpg", "44556677", "2021年04月28日", "365.30"},
        // On its side under a seal, the amount after the discount lost: the price less the
        // discount has the tax read at 13 %.
        {"song_sealed_sideways_price_less_discount.jpg", "44556677", "2021年04月28日", "365.30"},
        // The header reads the date with a stray mark before 日.
        {"song_date_mark_before_day.jpg", "44556677", "2021年04月28日", "365.30"},
        // The header reads the date with its 日 misread ("2021年04月28 电").
        {"song_header_day_misread.jpg", "44556677", "2021年04月28日", "365.30"},
        // Every reading reads the date's year "2023"; the Latin model reads its 5. Its number's
        // label and digits are lost in every look.
        {"song_year_five_read_as_three.jpg", nullptr, "2025年03月14日", "2543.00"},
        // The look at the total's line reads "73.00" beside 小写, a 5 read as 3, and the page
        // "¥735.00" and "¥70.73 44.25"; the item's price and its discount read as printed.
        {"song_discount_look_five_as_three.jpg", "90466354", "2020年12月11日", "75.00"},
        // Every reading of the date's line misreads 年 ("2020    第12月1日", "2020      和12月1日")
        // and cuts the day's 11 to 1: the look between 月 and 日 reads it.
        {"song_year_mark_misread_day_cut.jpg", "90466354", "2020年12月11日", "75.00"},
        // The only reading of the date's line with a year reads it "20c0年12月1日", its 2 read
        // as a letter c. Its number is read in no reading.
        {"song_year_two_read_as_c.jpg", nullptr, "2020年12月11日", "75.00"},
        // A close-up whose date's line reads "2020年12月1 昌", 日 read as a like character.
        {"song_close_day_mark_misread.jpg", "90466354", "2020年12月11日", "75.00"},
        // A close-up whose one reading beside 小写 reads "42543.00", the "¥" read as 4; the words
        // above it begin at 仟 ("{大写) 式什伍佰球拾参").
        {"song_close_yen_read_as_four.jpg", "25442000000031415926", "2025年03月14日", "2543.00"},
        // A look at the total's line reads its "¥" as 3 ("32543.00"); the page reads "2543.00"
        // beside 小写, and the words begin at 仟.
        {"song_look_yen_read_as_three.jpg", "25442000000031415926", "2025年03月14日", "2543.00"},
        // On its side, the 合计 row's tax read with a comma for its point ("Y42 ,03").
        {"song_sideways_tax_point_as_comma.jpg", "44556677", "2021年04月28日", "365.30"},
        // A close-up on its side, the table's grain a third of the frame: read as specks until
        // the whole table is painted paper.
        {"song_close_sideways_table_around.jpg", "24312000000098765432", "2024年06月18日", "1000.00"},
        // A scan whose labels are gone and whose date's 年 is lost: the number is above the
        // line of the date's year.
        {"scan_year_apart_below_number.png", "44556677", "2021年04月28日", "365.30"},
        // A light scan on its side, every label and word washed out: turned, it shows the old
        // form's code, number and date, and its total.
        {"scan_sideways_labels_gone.png", "12345678", "2023年05月12日", "113.00"},
        // The orientation model is unsure: read as nothing, then turned a quarter.
        {"sideways_far.jpg", "25442000000031415926", "2025年03月14日", "2543.00"},
        // Small and soft on its side: read as nothing whole, turned or not; turned a quarter
        // and halved, it reads. Its spaced date is lost in every look ("2020年12月311日").
        {"sideways_soft.jpg", "90466354", nullptr, "75.00"},
        // The first line that shows the date reads its day "31", two looks at its line "11".
        {"day_read_by_more_lines.jpg", "90466354", "2020年12月11日", "75.00"},
        // Its day reads "41" in some looks at its line and "31" in others, its 1 both ways.
        {"day_ones_read_as_three_and_four.jpg", "90466354", "2020年12月11日", "75.00"},
        // Labels blurred away: the number stands after what is left of its label (号码), and
        // the total read beside 小写 twice outweighs a sum whose tax lost a digit.
        {"soft_focus.jpg", "12345678", "2023年05月12日", "113.00"},
        // Soft small print: the date is read only once the page is sharpened.
        {"far_out_of_focus.jpg", "90466354", "2020年12月11日", "75.00"},
        // Moiré bands across the screen, and the date printed apart from 年, 月 and 日.
        {"screen_moire.jpg", "90466354", "2020年12月11日", "75.00"},
        // A shadow's edge across table and page: the shadowed half of the page is no brighter
        // than the lit table, and the page is found whole only against the table beside it.
        {"song_shadow_half.jpg", "12345678", "2023年05月12日", "113.00"},
        // Song face, soft: no reading of the page shows its header's number and date; read on
        // its own, the header gives both beside their damaged labels.
        {"song_soft_header.jpg", "23442000000012345678", "2023年11月02日", "2260.00"},
        // Song face: the total read "¥000.00", its 1 lost beside the yen sign, and the item
        // line read with marks between its columns ("943.40 ”6% ”56.60") that gives it back.
        {"song_lost_first_digit.jpg", "24312000000098765432", "2024年06月18日", "1000.00"},
        // Song face, the date printed apart: every reading of its line gives the day "1日" (or
        // the month "0月"); the part alone between its marks reads whole.
        {"song_cut_day.jpg", "90466354", "2020年12月11日", "75.00"},
        {"song_cut_month.jpg", "44556677", "2021年04月28日", "365.30"},
        // Song face: a mark beside "¥" read as a digit ("¥875.00"); the 合计 row's amount and
        // tax take it away.
        {"song_mark_before_total.jpg", "90466354", "2020年12月11日", "75.00"},
        // Song face: the total read "¥000.00" and the item's line without its rate; the amount
        // in words read "查什元整", 壹仟元整 in the characters OCR takes for its own.
        {"song_words_look_alike.jpg", "24312000000098765432", "2024年06月18日", "1000.00"},
        // Song face: the date printed apart, its day read "1日" everywhere and the line alone
        // read "年2及局9加"; its parts cut where they stand apart read whole one by one.
        {"song_date_apart.jpg", "90466354", "2020年12月11日", "75.00"},
        // Song face: a mark beside "¥" read as a digit ("¥42543.00"), taken away by the 合计
        // row; a look at the line reads "¥842543.00", which is no digit lost.
        {"song_mark_mended.jpg", "25442000000031415926", "2025年03月14日", "2543.00"},
        // Song face, a page on its side the orientation model leaves as it lies: its specks
        // read as an amount, yet it is turned and read.
        {"song_sideways_specks.jpg", "90466354", "2020年12月11日", "75.00"},
        // Song face, on its side: turned, every label and word of it misread; its number led
        // by its date's year shows a fully digital invoice.
        {"song_sideways_words_lost.jpg", "25442000000031415926", "2025年03月14日", "2543.00"},
        // Song face, the date printed apart: the month reads "ol" in every reading of its line,
        // and alone between its marks, "04".
        {"song_month_letters.jpg", "44556677", "2021年04月28日", "365.30"},
        // Song face, the date printed close: every reading cuts its day to "0" or "oz"; its
        // parts read as digits alone run together, "20231102".
        {"song_date_run_together.jpg", "23442000000012345678", "2023年11月02日", "2260.00"},
        // Song face, the date printed apart: its day "11" reads as nothing to the Chinese model
        // at every size a part is read at, and "11" to the Latin one.
        {"song_day_read_as_nothing.jpg", "90466354", "2020年12月11日", "75.00"},
        // Song face: the 价税合计 line read "价税合1;  大起任伍佰肆拾人参元整     ) 至2543.00", both
        // labels lost; the amount right after the words is the total.
        {"song_total_after_words.jpg", "25442000000031415926", "2025年03月14日", "2543.00"},
        // Song face, the date printed apart: its "11" reads "1" in every look by both models,
        // and the page's reading misreads 年 and 月; the looks' row places the marks, and the
        // day's two glyphs are as narrow as 1s.
        {"song_day_ones_by_shape.jpg", "90466354", "2020年12月11日", "75.00"},
        // Song face: the number read "44556677" beside a misread label in two readings, and
        // "44556577" on the line after 发票号码 in another.
        {"song_number_voted.jpg", "44556677", "2021年04月28日", "365.30"},
        // Song face: the total read on a line of its own and the amount before tax in the 合计
        // row, its tax misread; the largest amount is the price before the discount.
        {"song_discount_total_at_rate.jpg", "90466354", "2020年12月11日", "75.00"},
        // Song face: the 合计 row's "¥" read as a 9 makes 10000.00, beside 1000.00 read after
        // 小写; 943.40 at 6 % is 1000.00.
        {"song_sum_row_yen_as_nine.jpg", "24312000000098765432", "2024年06月18日", "1000.00"},
        // Song face: the total read "73.00", a 5 read as 3, and nowhere else; the 合计 row's
        // 70.75 and 4.25 are 6 % apart.
        {"song_total_five_read_three.jpg", "90466354", "2020年12月11日", "75.00"},
        // Song face: the look at the total's line reads its "¥" as a 5 ("5260.00"); 2000.00 and
        // its tax 260.00 at 13 % are 2260.00.
        {"song_total_yen_read_five.jpg", "23442000000012345678", "2023年11月02日", "2260.00"},
        // Song face: the total read "¥000.00" and the 合计 row with marks before its amounts; the
        // amount before tax, 943.40, is the guess, and its tax at 6 %, 56.60, is on the item line.
        {"song_net_guessed_tax_apart.jpg", "24312000000098765432", "2024年06月18日", "1000.00"},
        // Song face, the date printed apart: every reading shows "2020         12    11" on a
        // line of its own, its marks and its label lost.
        {"song_date_line_alone.jpg", "90466354", "2020年12月11日", "75.00"},
        // Song face, on its side: a band of table along each edge of the page as found throws
        // the layout analysis, and every reading, turned or halved, is specks until the bands
        // are painted paper; the bands also pass for lines across the page.
        {"song_sideways_table_along_edges.jpg", "23442000000012345678", "2023年11月02日", "2260.00"},
        // Song face: every read of the total gives "¥2343.00", a 5 read as 3, and the 合计 row
        // reads "¥2300.00 Y24妇.00"; the amount in words reads in parts ("耻什伍佰球抬全元整"),
        // its 伍佰 whole. The number's 5 reads as 3 too ("23442…", led by another year than the
        // date's), and the Latin model reads it where it stands.
        {"song_total_words_in_parts.jpg", "25442000000031415926", "2025年03月14日", "2543.00"},
        // Song face: the page reads its total "¥2543.00" beside words nothing adds up to
        // ("贰件伍佰峙拾参元整"); the look at its line reads "22543.00", the yen sign as a 2, beside
        // words that read whole ("贰什伍佰肆拾参元"): no digit was lost.
        {"song_look_yen_as_digit.jpg", "25442000000031415926", "2025年03月14日", "2543.00"},
        // Song face: the 合计 row reads "323.。27 ¥42.03", no amount before tax, and the total's
        // line "…元整平365.30", its 小写 and yen sign lost: the tax is read for the total, and
        // 365.30 less it makes it at 13 %.
        {"song_total_read_as_tax.jpg", "44556677", "2021年04月28日", "365.30"},
        // Song face: two readings show the number beside "发票号玛，" and "发票号到:", its label's
        // last character misread; the line above the date, read again, ends "…12345675".
        {"song_number_label_end_misread.jpg", "23442000000012345678", "2023年11月02日", "2260.00"},
        // Song face: the date's line reads "2001 秆04月28日" in one reading and "2021年0月28日" in
        // the other; no electronic invoice is of 2001.
        {"song_year_two_read_as_zero.jpg", "44556677", "2021年04月28日", "365.30"},
        // Song face: the total's line reads "，党佰总挫参元整 13.00", its labels and the digit beside
        // "¥" lost; the looks read it again from where its words end.
        {"song_total_labels_lost_words_end.jpg", "12345678", "2023年05月12日", "113.00"},
        // Song face: the date's line reads "开奈日其， 2021   第04月28日", its label and 年 misread;
        // its year before a mark, a month and 月 shows where to look again.
        {"song_date_year_mark_misread.jpg", "44556677", "2021年04月28日", "365.30"},
        // Song face: the date's line reads "开票日期 2020          哩2月2", and alone, whole and
        // in pieces, as other characters too until its paper's grain is cleared.
        {"song_line_paper_grain.jpg", "90466354", "2020年12月11日", "75.00"},
        // Song face: two readings of the page show the number, one beside "…性票号码;", where the
        // look at its line alone reads "…99115049…".
        {"song_look_misreads_number.jpg", "12345678", "2023年05月12日", "113.00"},
        // Song face: the page reads its number once, beside "发棵号码:", where the look at its line
        // alone reads it with a digit put in ("243120060000098765432").
        {"song_look_adds_digit_to_number.jpg", "24312000000098765432", "2024年06月18日", "1000.00"},
        // Song face: the page shows the number beside a misread label ("…码，24312…"), where the
        // second look for it reads "91131010" off the seller's taxpayer number.
        {"song_look_reads_taxpayer_digits.jpg", "24312000000098765432", "2024年06月18日", "1000.00"},
    };
    for (const Expected& c : cases) expectFields(fixture("photos/") + QString::fromUtf8(c.file), c);
}

}  // namespace
