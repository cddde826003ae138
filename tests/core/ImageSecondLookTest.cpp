#include "core/ImageOcr.h"
#include "core/ImageParser.h"
#include "support/QrCodeImage.h"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRect>
#include <QTemporaryDir>

#include <functional>
#include <vector>

using namespace velumo;

// The recognition of an image around an engine that reads what each case scripts: when
// a field is looked at again, and what the second look may change. The engine slot lives
// as long as the process, so this file's tests each set it first, and alone.

namespace {

struct Script {
    QList<OcrRow> rows;  // the first reading
    QString line;        // what any second look at a whole line reads
    int second_looks = 0;
    OcrResult as_taken;  // the reading of the photo as taken
    QString pieces;      // what a look in pieces reads; nothing when empty
    int piece_looks = 0;
    OcrResult inked;          // the reading with the ink brought to full weight
    QList<OcrResult> turned;  // the readings turned the other ways round, in the engine's order
    OcrResult without_edges;  // the reading with the table along the page's edges painted paper
    int without_edges_readings = 0;
    QList<OcrResult> turned_without_edges;  // as `turned`, once the edges are painted
    int turned_readings = 0;
    int turns_undone = 0;
    QList<OcrResult> reduced;  // the readings at half size, in the order they are asked for
    int reduced_readings = 0;
    QList<QRect> looked_at;  // where the second looks at whole lines were
    OcrResult unsharpened;   // the reading of a blurred photo before it was sharpened
    int unsharpened_readings = 0;
    OcrResult red_lightened;  // the reading with red ink lightened
    int red_lightened_readings = 0;
    OcrResult inked_aside;  // the reading inked for the items alone
    int inked_aside_readings = 0;
    QString cleared;  // what a look at a line with its paper's grain cleared reads; nothing when empty
    int cleared_looks = 0;
    QString latin;   // what a look at a line with the Latin model reads; nothing when empty
    QString header;  // what the look at the page's header reads, line by line; nothing when empty
    int header_looks = 0;
    // What the looks between two marks ("年月", "月日") read, one text per size asked for.
    QHash<QString, QStringList> between;
    QList<QRect> between_boxes;  // where those looks were
    // What those looks read at the sizes they are asked for, where a case scripts it by size.
    std::function<QStringList(const QString& marks, const QList<double>& enlargements)> between_at;
    QList<QList<double>> between_sizes;  // the sizes of each of those looks
    // The same looks by the Latin model seeing digits alone.
    QHash<QString, QStringList> latin_between;
    int latin_between_looks = 0;
    // What the look at a row's parts printed apart reads: each part's text per size asked for.
    QList<QStringList> spaced;
    int spaced_looks = 0;
    QStringList spaced_shapes;  // the shapes of those parts' glyphs
    int spaced_shape_looks = 0;
    OcrResult scattered;  // the layout-free reading
    // The shapes of the glyphs between two marks ("年月", "月日"), as ImagePreparer gives them.
    QHash<QString, QString> shapes;
    int shape_looks = 0;
    // What each look at digits with the Latin model reads (the whole strip, then its parts).
    QStringList latin_digits;
    int latin_digit_looks = 0;
};
Script g_script;

class ScriptedEngine : public OcrEngine {
public:
    OcrResult recognize(const QString&) override { return g_script.rows; }
    OcrResult recognize_scattered(const QString&) override { return g_script.scattered; }
    OcrResult recognize_as_taken(const QString&) override { return g_script.as_taken; }
    OcrResult recognize_inked(const QString&) override { return g_script.inked; }
    OcrResult recognize_inked_aside(const QString&) override {
        ++g_script.inked_aside_readings;
        return g_script.inked_aside;
    }
    OcrResult recognize_unsharpened(const QString&) override {
        ++g_script.unsharpened_readings;
        return g_script.unsharpened;
    }
    OcrResult recognize_red_lightened(const QString&) override {
        ++g_script.red_lightened_readings;
        return g_script.red_lightened;
    }
    OcrResult recognize_turned(const QString&, int attempt) override {
        ++g_script.turned_readings;
        return (g_script.without_edges_readings > 0 ? g_script.turned_without_edges : g_script.turned).value(attempt);
    }
    OcrResult recognize_without_edges(const QString&) override {
        ++g_script.without_edges_readings;
        return g_script.without_edges;
    }
    void undo_turns(const QString&) override { ++g_script.turns_undone; }
    OcrResult recognize_reduced(const QString&) override { return g_script.reduced.value(g_script.reduced_readings++); }
    std::optional<QString> recognize_line(const QString&, const QRect& box) override {
        ++g_script.second_looks;
        g_script.looked_at.append(box);
        return g_script.line;
    }
    std::optional<QString> recognize_line_latin(const QString&, const QRect&) override {
        if (g_script.latin.isEmpty()) return std::nullopt;
        return g_script.latin;
    }
    std::optional<QString> recognize_line_paper_cleared(const QString&, const QRect&) override {
        ++g_script.cleared_looks;
        if (g_script.cleared.isEmpty()) return std::nullopt;
        return g_script.cleared;
    }
    std::optional<QString> recognize_line_in_pieces(const QString&, const QRect&) override {
        ++g_script.piece_looks;
        if (g_script.pieces.isEmpty()) return std::nullopt;
        return g_script.pieces;
    }
    OcrResult recognize_header(const QString&) override {
        ++g_script.header_looks;
        if (g_script.header.isEmpty()) return std::nullopt;
        QList<OcrRow> lines;
        for (const QString& line : g_script.header.split(QLatin1Char('\n')))
            lines.append(OcrRow{QRect(600, 5 + 20 * int(lines.size()), 300, 18), line, 0.9});
        return lines;
    }
    QStringList recognize_between_marks(const QString&, const QRect& box, QChar from, QChar to,
                                        const QList<double>& enlargements, PartModel model) override {
        if (model == PartModel::LATIN_DIGITS) {
            ++g_script.latin_between_looks;
            const QStringList texts = g_script.latin_between.value(QString(from) + to);
            return texts.isEmpty() ? texts : texts.mid(0, enlargements.size());
        }
        g_script.between_boxes.append(box);
        g_script.between_sizes.append(enlargements);
        if (g_script.between_at) return g_script.between_at(QString(from) + to, enlargements);
        const QStringList texts = g_script.between.value(QString(from) + to);
        return texts.isEmpty() ? texts : texts.mid(0, enlargements.size());
    }
    QString recognize_glyph_shapes_between_marks(const QString&, const QRect&, QChar from, QChar to) override {
        ++g_script.shape_looks;
        return g_script.shapes.value(QString(from) + to);
    }
    QStringList recognize_digits_latin(const QString&, const QRect&) override {
        ++g_script.latin_digit_looks;
        return g_script.latin_digits;
    }
    QList<QStringList> recognize_spaced_parts(const QString&, const QRect&, const QList<double>&) override {
        ++g_script.spaced_looks;
        return g_script.spaced;
    }
    QStringList recognize_spaced_part_shapes(const QString&, const QRect&) override {
        ++g_script.spaced_shape_looks;
        return g_script.spaced_shapes;
    }
};

// A date no look reads is looked for again at each further pair of sizes; the scripted
// engine reads alike at every size, so each look of a case that gives no date is made this
// many times.
constexpr int SIZE_PAIRS = 3;
int looksAtEachPair(const char* date, int looks) { return *date ? looks : looks * SIZE_PAIRS; }

// Each test runs with the scripted engine on a blank image: the engine reads the script
// whatever the pixels, the file only has to be an image.
class ImageSecondLookTest : public ::testing::Test {
protected:
    void SetUp() override {
        ImageOcr::set_engine_factory([] { return std::make_unique<ScriptedEngine>(); });
        image = dir.filePath(QStringLiteral("photo.png"));
        QImage white(400, 300, QImage::Format_Grayscale8);
        white.fill(255);
        ASSERT_TRUE(white.save(image));
    }
    QTemporaryDir dir;
    QString image;
};

OcrRow row(int y, const char* text) { return {QRect(100, y, 800, 40), QString::fromUtf8(text), 0.9}; }

// `image` recognised as an invoice's title above `rows`, the Latin model reading `latin`
// wherever it looks at digits.
PdfFileItem parseWithLatin(const QString& image, const QList<OcrRow>& rows, const QStringList& latin) {
    g_script = {};
    g_script.rows = QList<OcrRow>{row(10, "增值税电子普通发票")} + rows;
    g_script.latin_digits = latin;
    return ImageParser().parse(image);
}

// An old-style invoice's number and total, read well; its date's row is each case's own.
QList<OcrRow> oldStylePage() {
    return {row(10, "增值税电子普通发票"), row(60, "发票号码：90466354"), row(160, "价税合计（小写）¥75.00")};
}

TEST_F(ImageSecondLookTest, AGuessedOrMissingFieldIsReadAgainBesideItsLabel) {
    const OcrRow title = row(10, "增值税电子普通发票");
    const OcrRow number = row(60, "发票号码：12345678");
    const OcrRow date = row(110, "开票日期：2024年01月02日");
    const OcrRow sum = row(160, "合计 ¥1456.31 ¥43.69");
    const OcrRow words = row(210, "价税合计（大写）壹仟伍佰圆整");
    const OcrRow printed_total = row(210, "价税合计 （小写）¥1500.00");
    // A page with a discount line whose total is not read beside 小写, and `more` on it.
    const auto discounted = [&](std::initializer_list<OcrRow> more) {
        return QList<OcrRow>{title, number, date, row(140, "*餐饮服务*餐费 -51.37"), row(210, "价税合计（大写）")} +
               QList<OcrRow>(more);
    };
    struct Case {
        const char* name;
        QList<OcrRow> rows;
        const char* line;
        int second_looks;
        const char* date;
        const char* total;
        QList<OcrRow> scattered = {};  // the layout-free reading, made when the first leaves a field open
    };
    const Case cases[] = {
        {"the total only guessed (the amount before tax) is read beside 小写",
         {title, number, date, sum, words},
         "壹仟伍佰圆整 （小写）¥1500.00",
         2,
         "2024年01月02日",
         "1500.00"},
        {"a second look below the guess is a misreading: the guess stays",
         {title, number, date, row(160, "合计 ¥1456.31"), row(210, "价税合计（大写）")},
         "（小写）¥14.56",
         4,  // the line is looked at once more for a digit lost beside ¥
         "2024年01月02日",
         "1456.31"},
        // The largest amount of a page with a discount line can be an item's price before it.
        {"a look below the guess on a page with a discount line is the total",
         discounted({row(130, "*餐饮服务*餐费 122.12"), row(160, "合计 ¥70.75")}), "（小写）¥75.00", 2,
         "2024年01月02日", "75.00"},
        // The look reads its line from the label's end and from its start: two texts.
        {"two texts of a look that show a total below the guess, no discount line read, are the total",
         {title, number, date, row(130, "*电子计算机*键盘 380.86"), row(210, "价税合计（大写）")},
         "（小写）¥365.30",
         2,
         "2024年01月02日",
         "365.30"},
        // The guess is the look's total with its first digit: it is not looked at for another.
        {"a look below the guess less the discount has lost a digit: the guess stays", discounted({row(200, "¥75.00")}),
         "（小写）¥5.00", 2, "2024年01月02日", "75.00"},
        {"a look below a guess that is it with a digit more inside is the total: the guess read a mark as a digit",
         {title, number, date, row(160, "¥23543.00"), row(210, "价税合计（大写）")},
         "（小写）¥2543.00",
         2,
         "2024年01月02日",
         "2543.00"},
        {"a look below a guess that is it with a first digit more is not: the look lost the digit beside ¥",
         {title, number, date, row(160, "¥2543.00"), row(210, "价税合计（大写）")},
         "（小写）¥543.00",
         2,
         "2024年01月02日",
         "2543.00"},
        {"a look below a guess that is the discount itself, its minus lost, is not taken",
         discounted({row(150, "51.37")}), "（小写）¥5.00", 4, "2024年01月02日", "51.37"},
        // Less than half the guess, so only a discount line would let the look's total stand.
        {"a minus that is a dash between digits is no discount line",
         {title, number, date, row(130, "*餐饮服务*餐费 122.12"), row(140, "电话 0755-81.37"),
          row(210, "价税合计（大写）")},
         "（小写）¥45.00",
         4,
         "2024年01月02日",
         "122.12"},
        {"the look and the 价税合计 line agree: a sum one digit off (its tax misread) does not mend them",
         {title, number, date, row(160, "合计 ¥100.00 Yi3.00"),
          row(210, "价税合计【大写】吉佰吉拾参元整【小号 ¥113.00")},
         "（小写）¥113.00",
         2,
         "2024年01月02日",
         "113.00"},
        // A Song face's "¥" swallows the digit beside it in the look and in the reading alike.
        {"the look and the 价税合计 line agree on a total without its first digit: words the look reads keep it",
         {title, number, date, row(210, "价税合计〈大写) 喜佰过拾人参元整局与钴外13.00")},
         "价税合计(大写) 壹佰壹拾参元整 (小写) ¥13.00",
         2,  // the words gave the digit back: not looked at once more for it
         "2024年01月02日",
         "113.00"},
        // A "¥" read as a digit puts one before the 合计 row's amount too ("¥4323.27 42.03").
        {"the look and the 价税合计 line agree on a total: a 合计 row with a first digit more does not mend it",
         {title, number, date, row(160, "合计 ¥4323.27 ¥42.03"), row(210, "价税合计〈大写) 局与钴外365.30")},
         "(小写) ¥365.30",
         2,
         "2024年01月02日",
         "365.30"},
        // A Song face's "¥" swallows the first digit in the look and where the total is printed.
        // The layout-free reading (the number's line lost in the first) reads the words in two
        // lines, 壹佰 lost on the first, so they name the total without that digit too.
        {"the look and the 价税合计 line agree on a total without its first digit: the amount and tax keep it",
         {title, date, row(140, "办公用品 50.00 100.00 13% 13.00"), row(160, "合讨革100.00 至13.00"),
          row(180, "于]113.00"), row(210, "价税合计 (大写) 喜佰过拾参元整 到13.00")},
         "价税合计 壹佰过拾参元整 (小写) ¥13.00日",
         4,  // the words' second line ends in 元整 and is looked at too
         "2024年01月02日",
         "113.00",
         {title, number, row(250, "喜佰"), row(290, "拾参元整")}},
        // Its words end in 元整 however the rest of the line is misread.
        {"the total's labels lost, where its words end shows where it stands",
         {title, number, date, row(130, "*餐饮服务*餐费 122.12"), row(140, "*餐饮服务*餐费 -51.37"),
          row(210, "位稳合让“款培零元整   | 、寻  75,.00")},
         "（小写）¥75.00",
         2,
         "2024年01月02日",
         "75.00"},
        {"a total printed beside 小写 is not looked at again",
         {title, number, date, sum, row(210, "价税合计（大写）壹仟伍佰圆整 （小写）¥1500.00")},
         "（小写）¥9999.00",
         0,
         "2024年01月02日",
         "1500.00"},
        {"a date lost in the readings is read beside its label",
         {title, number, row(110, "开条日期：2024年0l月O2日"), sum, printed_total},
         "2024年01月02日",
         2,
         "2024年01月02日",
         "1500.00"},
        {"a label with its first character misread still shows where the date stands",
         {title, number, row(110, "于票日期 ; 2024年0l月O2日"), sum, printed_total},
         "2024年01月02日",
         2,
         "2024年01月02日",
         "1500.00"},
        {"where OCR lost the label, the year before 年 shows where the date stands",
         {title, number, row(110, "开末     2024年0l月O2日"), sum, printed_total},
         "2024年01月02日",
         2,
         "2024年01月02日",
         "1500.00"},
        {"where OCR misread the label and 年 alike, a year before a month and 月 shows where the date stands",
         {title, number, row(110, "首弟症基2024秆01月02失"), sum, printed_total},
         "2024年01月02日",
         2,
         "2024年01月02日",
         "1500.00"},
        {"and so does a year before a month and a day, 月 misread too",
         {title, number, row(110, "虹着惠生戎 : 2024征01着02行"), sum, printed_total},
         "2024年01月02日",
         2,
         "2024年01月02日",
         "1500.00"},
        {"an amount is no year: its point stands where 年 would",
         {title, number, row(110, "小计 2024.01 02"), sum, printed_total},
         "2024年01月02日",
         0,
         "",
         "1500.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {c.rows, QString::fromUtf8(c.line), 0};
        g_script.scattered = c.scattered;
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QStringLiteral("12345678"));
        EXPECT_EQ(item.issue_date, QString::fromUtf8(c.date));
        EXPECT_EQ(item.total_amount, Money::parse(QString::fromUtf8(c.total)));
        EXPECT_EQ(g_script.second_looks, c.second_looks);
    }
}

TEST_F(ImageSecondLookTest, ANumberOfTheWrongLengthOrANothingTotalIsReadAgain) {
    const OcrRow title = row(10, "江苏增值税普通发票");
    const OcrRow date = row(110, "开票日期：2012年10月15日");
    // The words add up to the total, so only the number is looked at.
    const OcrRow total = row(210, "价税合计（大写）贰仟陆佰壹拾圆整（小写）¥2610.00");
    struct Case {
        const char* name;
        QList<OcrRow> rows;
        const char* line;
        int second_looks;
        const char* number;
        const char* total;
    };
    const Case cases[] = {
        {"a digit too many: the number is read again beside its label",
         {title, row(60, "\"发票号码\": \"682995667\","), date, total},
         "№ 02995607",
         2,
         "02995607",
         "2610.00"},
        {"a label with one character misread still shows where the number stands",
         {title, row(60, "通发票各码 ;: 0299560"), date, total},
         "02995607",
         2,
         "02995607",
         "2610.00"},
        {"a label whose last character is lost still shows where the number stands",
         {title, row(60, "发票号   02995607"), date, total},
         "02995607",
         2,
         "02995607",
         "2610.00"},
        {"发票代码 is a label of its own: only the line above the date is read, the code's is not",
         {title, row(60, "发票代码：032001900311"), date, total},
         "032001900311",
         1,
         "",
         "2610.00"},
        {"a second look of the wrong length changes nothing",
         {title, row(60, "发票号码：682995667"), date, total},
         "№ 0299560",
         3,  // from the label's end and start, then above the date
         "682995667",
         "2610.00"},
        {"eight digits are not looked at again",
         {title, row(60, "发票号码：02995607"), date, total},
         "№ 11111111",
         0,
         "02995607",
         "2610.00"},
        {"a total of 0.00 is read again",
         {title, row(60, "发票号码：02995607"), date, row(210, "价税合计（小写）¥0.00")},
         "价税合计（小写）¥300.00",
         2,
         "02995607",
         "300.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {c.rows, QString::fromUtf8(c.line), 0};
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
        EXPECT_EQ(item.total_amount, Money::parse(QString::fromUtf8(c.total)));
        EXPECT_EQ(g_script.second_looks, c.second_looks);
    }
}

// A page read with its total looked at: what each look reads, how often the looks that
// matter ran, and the total and number that come of it.
struct TotalCase {
    const char* name;
    QList<OcrRow> rows;
    const char* line;
    const char* pieces;
    int looks;  // the looks counted by the test
    const char* total;
    const char* latin = "";  // what the Latin model reads of a line
};

void expectTotal(const QString& image, const TotalCase& c, const char* number, int Script::*looks) {
    SCOPED_TRACE(c.name);
    g_script = {};
    g_script.rows = c.rows;
    g_script.line = QString::fromUtf8(c.line);
    g_script.pieces = QString::fromUtf8(c.pieces);
    g_script.latin = QString::fromUtf8(c.latin);
    const PdfFileItem item = ImageParser().parse(image);
    EXPECT_TRUE(item.is_invoice_document);
    EXPECT_EQ(item.invoice_number, QString::fromUtf8(number));
    EXPECT_EQ(item.total_amount, Money::parse(QString::fromUtf8(c.total)));
    EXPECT_EQ(g_script.*looks, c.looks);
}

TEST_F(ImageSecondLookTest, ALineTheWholeLookLostIsReadInPieces) {
    const OcrRow title = row(10, "深圳增值税普通发票");
    const OcrRow number = row(60, "№ 41108527");
    const OcrRow date = row(110, "开票日期：2019年03月19日");
    const OcrRow items = row(160, "*焙烤食品*面包 袋 1 96.72 16% 15.48");
    const TotalCase cases[] = {
        // A dot-matrix total: the whole line gives words and noise, the pieces the digits.
        {"a total the whole look lost is read in pieces",
         {title, number, date, items, row(210, "价税合计（大写）")},
         "价税合计 相合查抢起本角天",
         "（大写）  壹佰壹拾贰圆贰角整  （小写）  ¥112.20",
         2,
         "112.20"},
        {"a total the whole look found is not read in pieces",
         {title, number, date, items, row(210, "价税合计（大写）")},
         "价税合计（小写）¥112.20",
         "（小写）¥999.00",
         0,
         "112.20"},
        {"a total read in words is not read in pieces",
         {title, number, date, items, row(210, "价税合计（大写）壹佰壹拾贰圆贰角整")},
         "价税合计 相合查抢起本角天",
         "（小写）¥999.00",
         0,
         "112.20"},
        {"nor is one the pieces mend by a digit from amount and tax",
         {title, number, date, row(160, "合计 ¥96.72 ¥15.48"), row(210, "价税合计（大写）")},
         "价税合计 相合查抢起本角天",
         "（小写）¥112.28",
         4,
         "112.20"},
        {"pieces that read below the guess leave the guess",
         {title, number, date, row(160, "*焙烤食品*面包 袋 1 96.72"), row(210, "价税合计（大写）")},
         "价税合计 相合查抢起本角天",
         "（小写）¥1.20",
         4,
         "96.72"},
    };
    for (const TotalCase& c : cases) expectTotal(image, c, "41108527", &Script::piece_looks);
}

TEST_F(ImageSecondLookTest, ALineThePlainLooksLoseIsReadWithItsPaperCleared) {
    const OcrRow title = row(10, "增值税电子普通发票");
    const OcrRow number = row(60, "发票号码：90466354");
    const OcrRow total = row(210, "价税合计（小写）¥75.00");
    struct Case {
        const char* name;
        QList<OcrRow> rows;
        const char* line;     // the whole look and the look in pieces alike
        const char* cleared;  // the look with the paper's grain cleared
        const char* number;
        const char* date;
        int cleared_looks;
    };
    const Case cases[] = {
        {"a date both plain looks misread",
         {title, number, row(110, "开票日期：2020    军=且9失"), total},
         "2020 后ER肖加",
         "2020    年12 月11 日",
         "90466354",
         "2020年12月11日",
         2},
        {"a date the whole look reads is not looked at so",
         {title, number, row(110, "开票日期：2020    军=且9失"), total},
         "2020年12月11日",
         "2020年12月31日",
         "90466354",
         "2020年12月11日",
         0},
        {"a number of the wrong length the whole look misreads too",
         {title, row(60, "发票号码：904663540"), row(110, "开票日期：2020年12月11日"), total},
         "90466",
         "90466354",
         "90466354",
         "2020年12月11日",
         2},
        {"a number the whole look reads is not looked at so",
         {title, row(60, "发票号码：904663540"), row(110, "开票日期：2020年12月11日"), total},
         "90466354",
         "90466334",
         "90466354",
         "2020年12月11日",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = c.rows;
        g_script.line = QString::fromUtf8(c.line);
        g_script.pieces = QString::fromUtf8(c.line);
        g_script.cleared = QString::fromUtf8(c.cleared);
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
        EXPECT_EQ(item.issue_date, QString::fromUtf8(c.date));
        EXPECT_EQ(item.total_amount, Money::parse(u"75.00"));
        EXPECT_EQ(g_script.cleared_looks, c.cleared_looks);
    }
}

TEST_F(ImageSecondLookTest, APhotoWhosePreparedImageGivesNothingIsReadAsTaken) {
    const QList<OcrRow> noise = {row(10, "木纹 桌面"), row(60, "3 5 7")};
    const QList<OcrRow> invoice = {row(10, "增值税电子普通发票"), row(60, "发票号码：12345678"),
                                   row(110, "开票日期：2024年01月02日"), row(160, "价税合计（小写）¥113.00")};

    g_script = {noise, QString(), 0, invoice};
    PdfFileItem item = ImageParser().parse(image);
    EXPECT_TRUE(item.is_invoice_document);
    EXPECT_EQ(item.invoice_number, QStringLiteral("12345678"));
    EXPECT_EQ(item.issue_date, QStringLiteral("2024年01月02日"));
    EXPECT_EQ(item.total_amount, Money::parse(u"113.00"));

    // An invoice in the prepared image is not read again; a photo that is no invoice either
    // way stays none.
    g_script = {invoice, QString(), 0, noise};
    EXPECT_EQ(ImageParser().parse(image).invoice_number, QStringLiteral("12345678"));
    g_script = {noise, QString(), 0, noise};
    EXPECT_FALSE(ImageParser().parse(image).is_invoice_document);
}

TEST_F(ImageSecondLookTest, APhotoThatReadsAsNothingIsReadInkedThenHalvedThenAsTaken) {
    const QList<OcrRow> noise = {row(10, "苦 叫 |"), row(60, "三 巳 8")};
    const QList<OcrRow> invoice = {row(10, "增值税电子普通发票"), row(60, "发票号码：12345678"),
                                   row(110, "开票日期：2024年01月02日"), row(160, "价税合计（小写）¥113.00")};
    const QList<OcrRow> other = {row(10, "增值税电子普通发票"), row(60, "发票号码：87654321")};
    struct Case {
        const char* name;
        QList<OcrRow> first;
        OcrResult inked;
        OcrResult halved;
        OcrResult as_taken;
        const char* number;  // nullptr: no invoice
        int halved_readings;
    };
    const Case cases[] = {
        {"the inked reading shows the invoice", noise, invoice, other, other, "12345678", 0},
        {"the page at half its size shows it", noise, noise, invoice, other, "12345678", 1},
        {"neither shows it: the reading as taken does", noise, noise, noise, invoice, "12345678", 1},
        {"an invoice read at once is read no other way", invoice, other, other, other, "12345678", 0},
        // Then each way round it is turned to is halved too (this engine turns to none).
        {"nothing shows an invoice", noise, noise, noise, noise, nullptr, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = c.first;
        g_script.inked = c.inked;
        g_script.reduced = {c.halved};
        g_script.as_taken = c.as_taken;
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_EQ(item.is_invoice_document, c.number != nullptr);
        if (c.number) EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
        EXPECT_EQ(g_script.reduced_readings, c.halved_readings);
    }
}

TEST_F(ImageSecondLookTest, APageNoReadingShowsIsReadAgainWithoutTheTableAlongItsEdges) {
    const QList<OcrRow> noise = {row(10, "苦 叫 |"), row(60, "三 巳 8")};
    const QList<OcrRow> invoice = {row(10, "增值税电子普通发票"), row(60, "发票号码：12345678"),
                                   row(110, "开票日期：2024年01月02日"), row(160, "价税合计（小写）¥113.00")};
    // Before the edges are painted: once after the inked reading, then after each of the
    // three ways round (this engine turns to none).
    const QList<OcrResult> halved_before = {noise, noise, noise, noise};
    struct Case {
        const char* name;
        QList<OcrRow> first;
        OcrResult without_edges;
        OcrResult halved_after;  // the page without its edges, halved
        QList<OcrResult> turned_after;
        const char* number;  // nullptr: no invoice
        int without_edges_readings;
        int turned_readings;
    };
    const Case cases[] = {
        {"the page without its edges shows the invoice", noise, invoice, noise, {}, "12345678", 1, 3},
        {"halved, it does", noise, noise, invoice, {}, "12345678", 1, 3},
        {"turned a quarter, it does", noise, noise, noise, {noise, invoice}, "12345678", 1, 5},
        {"nothing shows it", noise, noise, noise, {noise, noise, noise}, nullptr, 1, 6},
        // A page without such a band reads no other way.
        {"no edge to paint", noise, std::nullopt, invoice, {invoice}, nullptr, 1, 3},
        {"an invoice read at once", invoice, invoice, invoice, {}, "12345678", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = c.first;
        g_script.reduced = halved_before;
        g_script.reduced.append(c.halved_after);
        g_script.without_edges = c.without_edges;
        g_script.turned_without_edges = c.turned_after;
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_EQ(item.is_invoice_document, c.number != nullptr);
        if (c.number) EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
        EXPECT_EQ(g_script.without_edges_readings, c.without_edges_readings);
        EXPECT_EQ(g_script.turned_readings, c.turned_readings);
    }
}

TEST_F(ImageSecondLookTest, ATotalNothingAddsUpToIsLookedAtForTheDigitBesideYen) {
    const OcrRow title = row(10, "增值税电子普通发票");
    const OcrRow number = row(60, "发票号码：90466354");
    const OcrRow date = row(110, "开票日期：2020年12月11日");
    const TotalCase cases[] = {
        {"the whole line read alone gives the digit back",
         {title, number, date, row(210, "价税合计（大写）零元整（小写）¥5.00")},
         "价税合计 | 对75.00 |",
         "",
         2,
         "75.00"},
        {"the pieces give it back when the whole line does not",
         {title, number, date, row(210, "价税合计（小写）¥543.00")},
         "价税合计（小写）¥543.00",
         "小与，王2543.00",
         2,
         "2543.00"},
        {"looks that read it the same leave it",
         {title, number, date, row(210, "价税合计（小写）¥5.00")},
         "价税合计（小写）¥5.00",
         "¥5.00",
         2,
         "5.00"},
        {"two amounts a first digit longer: no choice",
         {title, number, date, row(210, "价税合计（小写）¥5.00")},
         "75.00 15.00",
         "",
         2,
         "5.00"},
        {"a digit more inside the amount is a mark OCR added",
         {title, number, date, row(210, "价税合计（小写）¥75.00")},
         "价税合计（小写）¥735.00",
         "",
         2,
         "75.00"},
        {"words read with the line name it among two longer amounts",
         {title, number, date, row(210, "价税合计（小写）¥543.00")},
         "价税合计 贰什伍伯肆拾参元整 ¥3543.00 ¥2543.00",
         "",
         2,
         "2543.00"},
        {"a total mended from a 合计 row that lost its digits too is looked at",
         {title, number, date, row(160, "合计 到300.00 虽43.00"), row(210, "价税合计（小写）¥543.00")},
         "价税合计（小写）¥543.00",
         "小与，王2543.00",
         2,
         "2543.00"},
        {"a mended total the look reads no longer stays mended",
         {title, number, date, row(160, "合计 ¥2432.91 ¥177.09"), row(210, "价税合计（小写）¥2510.00")},
         "价税合计（小写）¥2510.00",
         "¥2510.00",
         2,
         "2610.00"},
        {"a total mended by taking a digit away is not looked at for a digit lost",
         {title, number, date, row(160, "合计 2300.00 “sf243.00"), row(210, "价税合计（小写）¥42543.00")},
         "价税合计（小写）¥842543.00",
         "",
         0,
         "2543.00"},
        // A "¥" read as a digit puts one before the total in the look: the words read with it
        // say whether it did.
        {"words the look reads name the total as read: the digit the look reads before it is none",
         {title, number, date, row(210, "价税合计(大写) 贰件伍佰峙拾参元整 (小写) ¥2543.00")},
         "价税合计 (大写) 贰什伍佰肆拾参元整 (小写) 22543.00",
         "",
         2,
         "2543.00"},
        {"words the look reads name the total as read without its first digit: that digit was the ¥",
         {title, number, date, row(210, "价税合计 (大写) 址什伍佰肆拾参元整小写) 92543.00")},
         "价税合计 (大写) 贰什伍佰肆拾参元整 (小写) 8岂543.00",
         "",
         2,
         "2543.00"},
        {"a total the 合计 row mended with its first digit back is not looked at for another",
         {title, number, date, row(160, "合计 ¥2250.44 ¥292.56"),
          row(210, "价税合计 下什伍佰肆拾傅元整 (小写) ¥543.00")},
         "价税合计 (小写) 3543.00",
         "",
         0,
         "2543.00"},
        {"a total its 合计 row adds up to is not looked at",
         {title, number, date, row(160, "合计 ¥100.00 ¥13.00"), row(210, "价税合计（小写）¥113.00")},
         "¥1113.00",
         "",
         0,
         "113.00"},
        {"the Latin model reads the yen sign and the digit after it apart",
         {title, number, date, row(210, "价税合计（大写）零元整（小写）¥5.00")},
         "价税合计（小写）双5.00",
         "¥5.00",
         2,
         "75.00",
         "(5) ¥75.00"},
        // The "¥" read as a 9 or a 4 puts a digit before the total too; the Latin model reads
        // it as "¥".
        {"a 9 before the total that the Latin model reads as ¥ is the ¥",
         {title, number, date, row(210, "价税合计（大写）零元整（小写）¥75.00")},
         "价税合计（小写）¥975.00",
         "",
         2,
         "75.00",
         "(5) ¥75.00"},
        {"and so is a 4",
         {title, number, date, row(210, "价税合计（小写）¥1299.56")},
         "价税合计（小写）¥41299.56 |",
         "",
         2,
         "1299.56",
         "¥1299.56"},
        {"a 9 the Latin model reads after ¥ too is a digit",
         {title, number, date, row(210, "价税合计（小写）¥75.00")},
         "价税合计（小写）¥975.00",
         "",
         2,
         "975.00",
         "¥975.00 ¥75.00"},
        {"a 9 the Latin model reads nothing of stands",
         {title, number, date, row(210, "价税合计（小写）¥75.00")},
         "价税合计（小写）¥975.00",
         "",
         2,
         "975.00"},
        {"a digit no ¥ looks like stands whatever the Latin model reads",
         {title, number, date, row(210, "价税合计（小写）¥5.00")},
         "价税合计（小写）¥75.00",
         "",
         2,
         "75.00",
         "¥5.00"},
        {"a guess above what the looks read beside 小写 is looked at for the lost digit",
         {title, number, date, row(160, "对795.00"), row(210, "价税合计（大写）零元整")},
         "价税合计（小写）¥5.00",
         "¥5.00",
         4,
         "75.00",
         "¥75.00"},
        {"and stays where no look gives the digit back",
         {title, number, date, row(160, "对795.00"), row(210, "价税合计（大写）零元整")},
         "价税合计（小写）¥5.00",
         "¥5.00",
         4,
         "795.00"},
    };
    for (const TotalCase& c : cases) expectTotal(image, c, "90466354", &Script::second_looks);
}

// A page whose title, number and date read whole, and the rows below them.
struct PageTotalCase {
    const char* name;
    QList<OcrRow> rows;  // below the title, the number and the date
    const char* total;
    const char* line = "";  // what any second look at a whole line reads
};

void expectPageTotal(const QString& image, const PageTotalCase& c) {
    SCOPED_TRACE(c.name);
    g_script = {};
    g_script.rows = QList<OcrRow>{row(10, "增值税电子专用发票"), row(60, "发票号码：44556677"),
                                  row(110, "开票日期：2021年04月28日")} +
                    c.rows;
    g_script.line = QString::fromUtf8(c.line);
    const PdfFileItem item = ImageParser().parse(image);
    EXPECT_TRUE(item.is_invoice_document);
    EXPECT_EQ(item.total_amount, Money::parse(QString::fromUtf8(c.total)));
}

TEST_F(ImageSecondLookTest, AnAmountAndTheTotalItMakesAtATaxRateOutweighAnUnconfirmedTotal) {
    const OcrRow price = row(160, "*电子计算机*键盘 380.86");
    const OcrRow discount = row(200, "*电子计算机*键盘 -57.59");
    const PageTotalCase cases[] = {
        {"the price before the discount guessed, the total read without its label",
         {price, discount, row(240, "合计 ¥323.27 yd4"), row(280, "价税合计 (大写) 零元整"), row(320, "365.30")},
         "365.30"},
        {"the price before the discount guessed, the amount after it lost and its tax read",
         {price, discount, row(240, "合计 3.27 #42.03"), row(280, "价税合计 (大写) 零元整")},
         "365.30"},
        {"so, the discount's minus read as a tilde and the total read without its label",
         {row(160, "*餐饮服务*餐费 122.12"), row(200, "*餐饮服务*餐费 ~51.37"), row(240, "价税合计 (大写) 零元整"),
          row(280, "码 75.00")},
         "75.00"},
        {"a total beside 小写 with a digit misread, its tax lost",
         {row(160, "合计 ¥70.75 44,25"), row(200, "价税合计（大写）零元整（小写）¥85.00"), row(240, "75.00")},
         "75.00"},
        {"a total beside 小写 outweighs one only a misread 合计 row makes",
         {row(160, "*物业管理*物业服务费 943.40 1 943.40 四 56.60"), row(200, "合计 9943.40 ¥56.60"),
          row(240, "价税合计（大写）章什元整（小写）¥1000.00")},
         "1000.00"},
        {"two rates: a total its 合计 row confirms stays beside an amount at a rate",
         {row(160, "*办公设备*打印机 1500.00 1 1500.00 13% 195.00"), row(200, "押金 100.00 含税 113.00"),
          row(240, "合计 ¥2300.00 ¥243.00"), row(280, "价税合计（小写）¥2543.00")},
         "2543.00"},
        {"two totals at a rate: no choice",
         {price, row(240, "合计 ¥323.27 yd4"), row(280, "100.00 106.00 365.30")},
         "380.86"},
        {"the price less the discount read chooses between them",
         {price, discount, row(240, "合计 ¥323.27 yd4"), row(280, "100.00 106.00 365.30")},
         "365.30"},
        {"a total beside 小写 with a 5 read as 3, its amount and tax read apart and the total nowhere",
         {row(160, "计 ¥70.75"), row(180, "税额 4.25"), row(200, "价税合计（大写）零元整（小写）¥73.00")},
         "75.00"},
        {"the amount before tax guessed, its tax read apart and the total nowhere",
         {row(160, "合计 ¥1456.31 本"), row(200, "¥43.69"), row(240, "价税合计（大写）")},
         "1500.00"},
        {"and stays where the amount in words confirms it",
         {row(160, "计 ¥70.75"), row(180, "税额 4.25"), row(200, "价税合计（大写）柒拾叁元整（小写）¥73.00")},
         "73.00"},
        {"a total beside 小写 read as its own tax, the amount before tax lost",
         {price, row(200, "合计 yd42.03"), row(240, "价税合计（小写）¥42.03"), row(280, "365.30")},
         "365.30"},
        {"a total beside 小写 without its first digit, the amount before tax lost",
         {row(160, "税额 ¥4.25"), row(200, "价税合计（大写）零元整（小写）¥5.00"), row(240, "¥75.00")},
         "75.00"},
        {"a total holding a tax that is no misreading of the one read",
         {row(160, "209.00 19.00"), row(200, "价税合计（小写）¥2343.00")},
         "2343.00"},
    };
    for (const PageTotalCase& c : cases) expectPageTotal(image, c);
}

TEST_F(ImageSecondLookTest, ATotalsDigitIsTheOneTheAmountInWordsShowsWhereItReadsInParts) {
    const OcrRow two_rates = row(160, "*办公设备*打印机 1500.0D 1 1500.00 13 19%.00");
    const PageTotalCase cases[] = {
        {"伍佰 read whole among misread words: a 5 read as 3",
         {two_rates, row(240, "价息合计《大写) 乐任伍佰御始盘元束 (小写) ¥2343.00")},
         "2543.00"},
        {"on another line of the words than the total's",
         {two_rates, row(240, "价丰会计大写) 耻什伍佰球抬全元整"), row(280, "(小写) ¥2343.00")},
         "2543.00"},
        {"a ten's digit, the hundred's read as printed",
         {row(240, "价税合计（大写）肆佰柒拾盘元整（小写）¥413.00")},
         "473.00"},
        {"a unit's digit before 圆, beside 角 and 分 read as printed",
         {row(240, "价税合计（大写）健佰零参圆壹角玖分（小写）¥409.19")},
         "403.19"},
        {"a thousand's digit, and 参 read for 叁",
         {row(240, "价税合计（大写）叁仟参佰肆盘元整（小写）¥2343.00")},
         "3343.00"},
        {"a total the 合计 row adds up to stands",
         {two_rates, row(200, "合计 ¥2300.00 ¥43.00"), row(240, "价税合计（大写）乐任伍佰御始盘元束（小写）¥2343.00")},
         "2343.00"},
        {"two reads of the hundreds that disagree",
         {two_rates, row(240, "乐任伍佰御始盘元束 (小写) ¥2343.00"), row(280, "下任叁佰奸始盘元整")},
         "2343.00"},
        {"two places otherwise: no digit misread",
         {two_rates, row(240, "价税合计（大写）肆仟伍佰御始盘元束（小写）¥2343.00")},
         "2343.00"},
        {"a unit no lower than the one before its digit: 佰 misread, no place",
         {two_rates, row(240, "价税合计（大写）臣任伍什珠给矢元整（小写）¥2543.00")},
         "2543.00"},
        {"a place the total does not have: the words show it short, and it is left out",
         {two_rates, row(240, "价税合计（大写）乐任伍佰御始盘元束（小写）¥543.00")},
         ""},
        {"a line with 万, whose places run on",
         {two_rates, row(240, "价税合计（大写）壹万伍佰御始盘元束（小写）¥10343.00")},
         "10343.00"},
        {"words on no line of the words (no 元 or 整 on it)",
         {two_rates, row(240, "价税合计 乐任伍佰御始 (小写) ¥2343.00")},
         "2343.00"},
    };
    for (const PageTotalCase& c : cases) expectPageTotal(image, c);
}

TEST_F(ImageSecondLookTest, AYenReadAsAFirstDigitGoesWhereTheWordsBeginAPlaceLower) {
    // The amount in words too damaged to name the total; its places read still show some digits.
    const PageTotalCase cases[] = {
        {"a 4 before a total of five whose words begin at 仟",
         {row(240, "价税合计 (大写) 惑什伍佰哇拾参元整    (小写) 42543.00")},
         "2543.00"},
        {"a 9, the words on a line of their own",
         {row(200, "价税合计【大写) 臣什伍佰于拾参元"), row(240, "(小写) 92543.00")},
         "2543.00"},
        {"words beginning at 佰 before a total of four",
         {row(240, "价税合计 (大写) 查佰意拾参元整 (小写) 9113.00")},
         "113.00"},
        // Where the digit is not taken away, the words' first place still says the total has
        // four digits: which one is a mark is unknown, and the total is left out.
        {"a \"¥\" read before the total: its 4 is a digit",
         {row(240, "价税合计 (大写) 惑什伍佰哇拾参元整 (小写) ¥42543.00")},
         ""},
        {"places read otherwise", {row(240, "价税合计 (大写) 惑什陆佰哇拾伍元整 (小写) 42543.00")}, ""},
        {"one place read alone", {row(240, "价税合计 (大写) 惑什伍佰哇拾人元整 (小写) 42543.00")}, ""},
        {"words beginning at as many places as the total has",
         {row(240, "价税合计 (大写) 惑什伍佰哇拾参元整 (小写) 4543.00")},
         "4543.00"},
        {"a first digit no \"¥\" reads as", {row(240, "价税合计 (大写) 惑什伍佰哇拾参元整 (小写) 12543.00")}, ""},
        {"a total the 合计 row adds up to",
         {row(200, "合计 ¥37648.67 ¥4894.33"), row(240, "价税合计 (大写) 惑什伍佰哇拾参元整 (小写) 42543.00")},
         "42543.00"},
    };
    for (const PageTotalCase& c : cases) expectPageTotal(image, c);
}

TEST_F(ImageSecondLookTest, ATotalTheWordsShowShortOfItsFirstDigitsIsLeftOut) {
    // A Song face's "¥" swallows the total's first digit; the words' digits are misread, their
    // places not all.
    const PageTotalCase cases[] = {
        {"words beginning at 佰 beside a total of two", {row(240, "价税合计 (大写) 过佰起拾参元整 (小写) ¥13.00")}, ""},
        {"at 万 beside a total of four",
         {row(240, "价税合计 (大写) 过万起什类佰伍拾陆元伍角僚分 (小写) ¥2756.53")},
         ""},
        {"at as many places as the total has", {row(240, "价税合计 (大写) 过佰起拾参元整 (小写) ¥113.00")}, "113.00"},
        {"the 合计 row adding up to it, its amounts short beside their own \"¥\"",
         {row(200, "合计 ¥2583.20 ¥173.33"), row(240, "价税合计 (大写) 过万起什类佰伍拾陆元伍角僚分 (小写) ¥2756.53")},
         ""},
        {"two lines beginning the words at different places",
         {row(200, "(大写) 过仟类佰伍拾陆元"),
          row(240, "价税合计 (大写) 过万起什类佰伍拾陆元伍角僚分 (小写) ¥2756.53")},
         "2756.53"},
    };
    for (const PageTotalCase& c : cases) expectPageTotal(image, c);
}

TEST_F(ImageSecondLookTest, ATotalWithMoreDigitsThanTheWordsAllowIsTheOneReadBesideSmall) {
    // A look at the total's line reads the Song face's "¥" as a 3 the page read apart.
    const OcrRow total_read = row(240, "价税合计 (大写) 融什伍佰肆拾参元整 (小写) ¥2543.00");
    const PageTotalCase cases[] = {
        {"the look's digit more goes", {total_read}, "2543.00", "(小写) 32543.00"},
        {"a look that reads the total as the page did", {total_read}, "2543.00", "(小写) ¥2543.00"},
        // With no total read that the words allow, it is left out.
        {"a first digit more, the words at 仟", {row(240, "价税合计 (大写) 融什伍佰肆拾参元整 (小写) 86009.08")}, ""},
        {"two digits more, the words at 佰", {row(240, "价税合计 (大写) 查佰意拾参元整 (小写) ¥36113.00")}, ""},
        {"the words at 万 beside a total of five",
         {row(240, "价税合计 (大写) 壹万贰仟伍佰肆拾参元整 (小写) ¥12543.00")},
         "12543.00"},
    };
    for (const PageTotalCase& c : cases) expectPageTotal(image, c);
}

TEST_F(ImageSecondLookTest, TheLatinModelReadsAgainWhereTheNumberOrTotalStands) {
    struct Case {
        const char* name;
        QList<OcrRow> rows;  // below the title
        QStringList latin;   // what the Latin model reads where the number or total stands
        const char* number;
        const char* total;
        int looks;
    };
    const OcrRow date = row(110, "开票日期：2021年04月28日");
    const OcrRow confirmed_total = row(200, "合计 ¥70.75 ¥4.25 价税合计（小写）¥75.00");
    const OcrRow unconfirmed_total = row(200, "价税合计（小写）¥2343.00");
    const OcrRow number = row(60, "发票号码：44556677");
    const Case cases[] = {
        {"both reads show the number's 5s",
         {row(60, "发票号码：44336677"), date, confirmed_total},
         {"44556677", "44556677"},
         "44556677",
         "75.00",
         1},
        {"a read a digit off, and one with the label read as digits before the number",
         {row(60, "发票号码：44336677"), date, confirmed_total},
         {"44856677", "1944556677"},
         "44556677",
         "75.00",
         1},
        {"reads that disagree leave the 3",
         {row(60, "发票号码：44336677"), date, confirmed_total},
         {"44556677", "44336677"},
         "44336677",
         "75.00",
         1},
        {"a lone read a digit off shows no 5: it misreads 3s as well",
         {row(60, "发票号码：12345678"), date, confirmed_total},
         {"12545078", ""},
         "12345678",
         "75.00",
         1},
        {"a read two digits off counts for nothing",
         {row(60, "发票号码：44336677"), date, confirmed_total},
         {"44556688", ""},
         "44336677",
         "75.00",
         1},
        {"a fully digital invoice's number then led by its year",
         {row(60, "发票号码：23442000000031415926"), row(110, "开票日期：2025年03月14日"), confirmed_total},
         {"8425442000000031415026", "25442000000031415926"},
         "25442000000031415926",
         "75.00",
         1},
        {"a number so mended that another year leads stays as read",
         {row(60, "发票号码：23442000000012345678"), row(110, "开票日期：2021年11月02日"), confirmed_total},
         {"25442000000012345678", "25442000000012345678"},
         "23442000000012345678",
         "75.00",
         1},
        {"no 3 a 5, two reads that agree on a number a digit off",
         {row(60, "发票号码：24312000000096765432"), row(110, "开票日期：2024年06月18日"), confirmed_total},
         {"2448324312000000098765432", "24312000000098765432"},
         "24312000000098765432",
         "75.00",
         1},
        {"as many reads that show the number as read leave it",
         {row(60, "发票号码：24312000000096765432"), row(110, "开票日期：2024年06月18日"), confirmed_total},
         {"24312000000098765432", "24312000000098765432", "24312000000096765432", "824312000000096765432"},
         "24312000000096765432",
         "75.00",
         1},
        {"a lone read counts for nothing",
         {row(60, "发票号码：90406354"), date, confirmed_total},
         {"90466354", ""},
         "90406354",
         "75.00",
         1},
        {"two reads of a number of 8 agreeing a digit off",
         {row(60, "发票号码：90406354"), date, confirmed_total},
         {"90466354", "90466354"},
         "90466354",
         "75.00",
         1},
        {"a 3 or a 1 as read stands: the Latin model misreads those itself",
         {row(60, "发票号码：25442000000031415926"), row(110, "开票日期：2025年03月14日"), confirmed_total},
         {"825442000000081415926", "25442000000081415926"},
         "25442000000031415926",
         "75.00",
         1},
        {"a number agreed on that another year leads stays as read",
         {row(60, "发票号码：24312000000096765432"), row(110, "开票日期：2024年06月18日"), confirmed_total},
         {"23312000000098765432", "23312000000098765432"},
         "24312000000096765432",
         "75.00",
         1},
        {"a Kai face's first 9 read as 0, one read whole",
         {row(60, "发票号码：00466354"), date, confirmed_total},
         {"90466354", "46635"},
         "90466354",
         "75.00",
         1},
        {"a number led by 0 is looked at without a 3 in it",
         {row(60, "发票号码：04556677"), date, confirmed_total},
         {"94556677", ""},
         "94556677",
         "75.00",
         1},
        {"a number led by 0 that the reads show so stays",
         {row(60, "发票号码：02995607"), date, confirmed_total},
         {"02995607", "02995607"},
         "02995607",
         "75.00",
         1},
        {"as many reads show the 0 as 0",
         {row(60, "发票号码：00466354"), date, confirmed_total},
         {"90466354", "00466354"},
         "00466354",
         "75.00",
         1},
        {"a 9 read as 0 among a fully digital number's zeros",
         {row(60, "发票号码：24312000000008765432"), row(110, "开票日期：2024年06月18日"), confirmed_total},
         {"24312000000098765432", ""},
         "24312000000098765432",
         "75.00",
         1},
        {"no read with a 9 for the 0 shows every other digit as read",
         {row(60, "发票号码：24312000000008765432"), row(110, "开票日期：2024年06月18日"), confirmed_total},
         {"24312000000098765433", ""},
         "24312000000008765432",
         "75.00",
         1},
        {"a number without a 3 is not looked at",
         {number, date, confirmed_total},
         {"44556677"},
         "44556677",
         "75.00",
         0},
        {"a total nothing adds up to",
         {number, date, unconfirmed_total},
         {"254300", "254300"},
         "44556677",
         "2543.00",
         1},
        {"no read shows the total's 5, an amount on the page making it at a rate",
         {number, date, row(160, "合计 ¥323.27"), row(200, "价税合计（小写）¥363.30")},
         {"36330", "36330"},
         "44556677",
         "365.30",
         1},
        {"a total whose reads disagree stays",
         {number, date, unconfirmed_total},
         {"254300", "234300"},
         "44556677",
         "2343.00",
         1},
        {"a total the 合计 row adds up to is not looked at",
         {number, date, row(160, "合计 ¥2300.00 ¥43.00"), unconfirmed_total},
         {"254300", "254300"},
         "44556677",
         "2343.00",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PdfFileItem item = parseWithLatin(image, c.rows, c.latin);
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
        EXPECT_EQ(item.total_amount, Money::parse(QString::fromUtf8(c.total)));
        EXPECT_EQ(g_script.latin_digit_looks, c.looks);
    }
}

TEST_F(ImageSecondLookTest, AFullyDigitalInvoicesNumberAndDateMendEachOthersYear) {
    struct Case {
        const char* name;
        QList<OcrRow> rows;  // below the title
        QStringList latin;   // what the Latin model reads where the number stands
        const char* number;
        const char* date;
    };
    const OcrRow total = row(200, "合计 ¥70.75 ¥4.25 价税合计（小写）¥75.00");
    const Case cases[] = {
        {"the date's year with a 5 read as 3",
         {row(60, "发票号码：25442000000031413606"), row(110, "开票日期：2023年03月14日"), total},
         {},
         "25442000000031413606",
         "2025年03月14日"},
        {"the date's year read before such invoices were issued",
         {row(60, "发票号码：24312000000006765432"), row(110, "开票日期：2004年06月18日"), total},
         {},
         "24312000000006765432",
         "2024年06月18日"},
        {"the number's year with a 5 read as 3, a reading showing it led by the date's",
         {row(60, "发票号码：23442000000031415926"), row(110, "开票日期：2025年03月14日"), total,
          row(250, "过标号多，25442000000031415926")},
         {},
         "25442000000031415926",
         "2025年03月14日"},
        {"both read 3 where the Latin model reads the number's 5",
         {row(60, "发票号码：23442000000031415926"), row(110, "开票日期：2023年03月14日"), total},
         {"25442000000031415926", "25442000000031415926"},
         "25442000000031415926",
         "2025年03月14日"},
        {"both read 3 and the Latin model too",
         {row(60, "发票号码：23442000000012345678"), row(110, "开票日期：2023年11月02日"), total},
         {"23442000000012345678", "23442000000012345678"},
         "23442000000012345678",
         "2023年11月02日"},
        {"years apart by another digit than 5 and 3 stay as read",
         {row(60, "发票号码：24312000000098765432"), row(110, "开票日期：2021年06月18日"), total},
         {},
         "24312000000098765432",
         "2021年06月18日"},
        {"an eight-digit number says no year",
         {row(60, "发票号码：12345678"), row(110, "开票日期：2013年05月12日"), total},
         {},
         "12345678",
         "2013年05月12日"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PdfFileItem item = parseWithLatin(image, c.rows, c.latin);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
        EXPECT_EQ(item.issue_date, QString::fromUtf8(c.date));
    }
}

TEST_F(ImageSecondLookTest, ADatesYearWithAFiveReadAsThreeIsReadAgainByTheLatinModel) {
    struct Case {
        const char* name;
        const char* number_row;
        QStringList latin;  // what the Latin model reads wherever it looks at digits
        const char* date;
    };
    const Case cases[] = {
        {"every read shows the 5", "发票号码：12345678", {"2025", "2025"}, "2025年03月14日"},
        {"the reads show the 3", "发票号码：12345678", {"2023", "2023"}, "2023年03月14日"},
        {"a fully digital number says the year as read",
         "发票号码：23442000000012345678",
         {"2025", "2025"},
         "2023年03月14日"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PdfFileItem item = parseWithLatin(image,
                                                {row(60, c.number_row), row(110, "开票日期：2023年03月14日"),
                                                 row(200, "合计 ¥70.75 ¥4.25 价税合计（小写）¥75.00")},
                                                c.latin);
        EXPECT_EQ(item.issue_date, QString::fromUtf8(c.date));
    }
    // A year without a 3 is not looked at (nor is the number, without one either).
    parseWithLatin(image,
                   {row(60, "发票号码：90466554"), row(110, "开票日期：2021年04月28日"),
                    row(200, "合计 ¥70.75 ¥4.25 价税合计（小写）¥75.00")},
                   {"2025"});
    EXPECT_EQ(g_script.latin_digit_looks, 0);
}

TEST_F(ImageSecondLookTest, ATotalOnlyGuessedIsLeftOutWhereNeitherNumberNorDateIsRead) {
    // A soft photo's readings lose the labels and misread the digits: the largest amount
    // left is an item's digits run together with a mark ("4793.00" for 75.00).
    const OcrRow guess = row(140, "*餐饮服务*餐费 4793.00 -51.37");
    struct Case {
        const char* name;
        QList<OcrRow> rows;
        const char* total;  // "" for none
    };
    const Case cases[] = {
        {"neither number nor date read", {guess}, ""},
        {"the number read", {row(60, "发票号码：90466354"), guess}, "4793.00"},
        {"the date read", {row(110, "开票日期：2020年12月11日"), guess}, "4793.00"},
        {"the total read beside 小写", {guess, row(200, "价税合计（小写）¥75.00")}, "75.00"},
        {"an amount and its tax make it", {row(200, "合计 ¥70.75 ¥4.25 价税合计 ¥75.00")}, "75.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PdfFileItem item = parseWithLatin(image, c.rows, {});
        EXPECT_EQ(item.total_amount, Money::parse(QString::fromUtf8(c.total)));
    }
}

TEST_F(ImageSecondLookTest, ATotalReadADigitOffBesideItsLabelIsTheOneThePriceLessItsDiscountMakes) {
    // A Song face's 5 read as 3 beside 小写, the price and the discount read as printed:
    // 122.12 less 51.37 is 70.75, which makes 75.00 at 6 %, its tax or that total read apart.
    const OcrRow price = row(140, "*餐饮服务*餐费 122.12");
    const OcrRow discount = row(150, "*餐饮服务*餐费 -51.37");
    const OcrRow total = row(200, "价税合计（小写）¥73.00");
    struct Case {
        const char* name;
        QList<OcrRow> rows;
        const char* total;
    };
    const Case cases[] = {
        {"its tax read", {price, discount, row(190, "合计 ¥4.25"), total}, "75.00"},
        {"that total read where the labels were lost", {price, discount, total, row(220, "75.00")}, "75.00"},
        {"the discount lost", {price, row(190, "合计 ¥4.25"), total}, "73.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PdfFileItem item = parseWithLatin(
            image, QList<OcrRow>{row(60, "发票号码：90466354"), row(110, "开票日期：2020年12月11日")} + c.rows, {});
        EXPECT_EQ(item.total_amount, Money::parse(QString::fromUtf8(c.total)));
    }
}

TEST_F(ImageSecondLookTest, AnElectronicInvoiceDatedInTheTwoThousandsIsOfTheTwenties) {
    struct Case {
        const char* name;
        const char* title;
        const char* date_row;
        const char* date;
    };
    const Case cases[] = {
        {"an ordinary e-invoice", "增值税电子普通发票", "开票日期：2001年04月28日", "2021年04月28日"},
        {"a special e-invoice", "增值税电子专用发票", "开票日期：2004年06月18日", "2024年06月18日"},
        {"a paper invoice can be of the 2000s, electronic goods on it or not", "增值税专用发票",
         "开票日期：2001年04月28日", "2001年04月28日"},
        {"another decade stays as read", "增值税电子普通发票", "开票日期：2019年04月28日", "2019年04月28日"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = {row(10, c.title), row(60, "发票号码：44556677"), row(110, c.date_row),
                         row(140, "*电子计算机*键盘 323.27"), row(200, "合计 ¥323.27 ¥42.03 价税合计（小写）¥365.30")};
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.issue_date, QString::fromUtf8(c.date));
    }
}

TEST_F(ImageSecondLookTest, ANumberLostWithItsLabelIsReadRightAboveTheDate) {
    // The layout analysis merged the number into the large title beside it: no label shows
    // where it stands, but it is printed right above the date.
    g_script = {};
    g_script.rows = {row(10, "增值税电子普通发票 人 |"), row(110, "开票日期：2024年01月02日"),
                     row(160, "价税合计（大写）壹佰壹拾叁圆整（小写）¥113.00")};
    g_script.line = QStringLiteral("12345678");
    const PdfFileItem item = ImageParser().parse(image);
    EXPECT_EQ(item.invoice_number, QStringLiteral("12345678"));
    ASSERT_EQ(g_script.looked_at.size(), 1);
    const QRect& band = g_script.looked_at.first();
    EXPECT_LT(band.bottom(), 110);    // above the date's row
    EXPECT_GE(band.top(), 110 - 80);  // and no further than the line before it
    EXPECT_GE(band.left(), 100);      // from where the date's label starts

    // A number of no invoice number's length there is not taken.
    g_script = {};
    g_script.rows = {row(10, "增值税电子普通发票 人 |"), row(110, "开票日期：2024年01月02日"),
                     row(160, "价税合计（小写）¥113.00")};
    g_script.line = QStringLiteral("061002001211");
    EXPECT_EQ(ImageParser().parse(image).invoice_number, QString());
}

TEST_F(ImageSecondLookTest, ANumberLostWithItsLabelIsAboveTheYearOfTheDateFoundElsewhere) {
    // The date's 年 printed apart and lighter is lost on its line; the date itself is read
    // on another (here the layout-free reading's).
    const struct {
        const char* name;
        const char* date_line;  // the row below the number's
        const char* scattered;  // the layout-free reading; no date when empty
        const char* number;
    } cases[] = {
        {"the year of the date read elsewhere marks its line", "2021    04 28", "开票日期：2021年04月28日", "44556677"},
        {"so does the date read apart on that line", "2021    04 28", "", "44556677"},
        {"no date known: no line is the date's", "2021    人 |", "", ""},
        {"another year is no mark of the date's line", "2019    04 28", "开票日期：2021年04月28日", ""},
        {"the year inside a longer run is none", "9120210428", "开票日期：2021年04月28日", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = {row(10, "增值税电子专用发票"), row(60, "44556677"), row(110, c.date_line),
                         row(160, "示例科技有限公司"), row(210, "价税合计（小写）¥365.30")};
        if (*c.scattered)
            g_script.scattered =
                QList<OcrRow>{row(10, "增值税电子专用发票"), row(160, "示例科技有限公司"), row(200, c.scattered)};
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
    }
}

TEST_F(ImageSecondLookTest, ANumberWhoseLabelIsMisreadOrLostIsFoundWhenTheSecondLookFails) {
    struct Case {
        const char* name;
        const char* number_row;
        const char* date_row;
        const char* number;
    };
    const Case cases[] = {
        // Beside its label read a character or two off.
        {"号码 left of the label", "增值税电子普通发票村号码 : 12345678", "开票日期：2024年01月02日", "12345678"},
        {"one character off", "发于号码：24312000000098765432", "开票日期：2024年01月02日", "24312000000098765432"},
        {"发票号 before a number", "发票号 12345678", "开票日期：2024年01月02日", "12345678"},
        {"发票代码 is a label of its own: its 12 digits are no number", "发票代码 : 044031900111",
         "开票日期：2024年01月02日", ""},
        {"发票代码 before 8 digits is the number's label misread (a comma read for the colon)",
         "增值税电子普通发票发票代码，12345678", "开票日期，2024年01月02日", "12345678"},
        // Its label lost into the large title: 8 digits ending the line right above the date.
        {"8 digits ending the line above the date", "增值税电 j 中`]由区TS  12345678", "2024年01月02日", "12345678"},
        {"8 digits inside that line are no number", "增值税电 12345678 中`]由区TS", "2024年01月02日", ""},
        {"without a date below it, 8 digits ending a line are no number", "增值税电 j 中`]由区TS  12345678", "人 |",
         ""},
        // Its label lost: 20 digits led by the last two of the invoice's year.
        {"led by the year of the date", "人 。 24312000000098765432", "开票日期：2024年06月18日",
         "24312000000098765432"},
        {"led by another year: an account, not the number", "人 。 24312000000098765432", "开票日期：2023年06月18日",
         ""},
        {"without a date nothing leads", "人 。 24312000000098765432", "开末", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = {row(10, "增值税电子普通发票"), row(60, c.number_row), row(110, c.date_row),
                         row(160, "价税合计（小写）¥113.00")};
        g_script.line = QStringLiteral("人 | 1234567");  // the second look misses a digit
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
    }
}

TEST_F(ImageSecondLookTest, ANumberTwoReadingsShowBesideItsLabelOutweighsOneFoundAwayFromIt) {
    struct Case {
        const char* name;
        const char* scattered;    // the number's line in the layout-free reading
        const char* unsharpened;  // and in the reading before sharpening
        const char* number;
    };
    // The first reading shows the label alone and a misread number on the line after it.
    const Case cases[] = {
        {"two readings beside a misread label", "分、发标号码， 44556677", "发票合码：44556677", "44556677"},
        {"beside the label itself", "发票号码：44556677", "发标号码 44556677", "44556677"},
        {"its last character misread", "发票号玛，44556677", "发票号到:44556677", "44556677"},
        {"one reading against one: the first stands", "发标号码， 44556677", "人 |", "44556577"},
        {"two readings that disagree: the first stands", "发标号码， 44556677", "发票合码：44556877", "44556577"},
        {"a code's label is no number's", "发票代码：44556677", "发票代码：44556677", "44556577"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        // No date anywhere, so every reading is made.
        g_script.rows = {row(10, "增值税电子普通发票"), row(60, "发票号码"), row(110, "44556577"),
                         row(160, "价税合计（小写）¥113.00")};
        g_script.scattered =
            QList<OcrRow>{row(10, "增值税电子普通发票"), row(60, c.scattered), row(160, "价税合计（小写）¥113.00")};
        g_script.unsharpened = QList<OcrRow>{row(60, c.unsharpened)};
        g_script.line = QStringLiteral("人 |");
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
    }
}

TEST_F(ImageSecondLookTest, ANumberOnlyALookReadsGivesWayToOneThePageShowsBesideItsLabel) {
    struct Case {
        const char* name;
        const char* number_row;  // in the first reading
        const char* scattered;   // the number's line in the layout-free reading
        const char* look;        // what the look at the number's line reads
        const char* number;
    };
    const Case cases[] = {
        {"beside its label read a character off", "增值税电，  ]  日 TJS   发村号码: 12345678", "人 |",
         "上明码 12945078", "12345678"},
        {"and again in another reading", "增值税电，  ]  日 TJS   发村号码: 12345678", ": 12345678", "上明码 12945078",
         "12345678"},
        {"a fully digital number, a digit put in by the look", "发于号码: 23442000000012345678", "人 |",
         "号码 23442006000001234567", "23442000000012345678"},
        {"shown twice but never beside a label: the look stands", "增值税电，  ]  日 TJS   12345678", ": 12345678",
         "发票号码 12945078", "12945078"},
        {"a page reading shows the look's number too: the look stands", "发村号码: 12345678", "12345678  12945078",
         "上明码 12945078", "12945078"},
        {"the look reads 5 where the page reads 3: the look stands", "发村号码: 90466334", "90466334", "号码 90466354",
         "90466354"},
        {"one digit apart: the look stands", "发村号码: 12345670", "人 |", "上明码 12345678", "12345678"},
        {"two numbers beside labels: the look stands", "发村号码: 12345678", "发于号码: 87654321", "上明码 12945078",
         "12945078"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = {row(10, "增值税电子普通发票"), row(60, c.number_row), row(110, "开票日期：2023年05月12日"),
                         row(160, "价税合计（小写）¥113.00")};
        g_script.scattered = QList<OcrRow>{row(60, c.scattered)};
        g_script.line = QString::fromUtf8(c.look);
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
    }
}

TEST_F(ImageSecondLookTest, AFullyDigitalNumberNotLedByItsYearOrCutFromALongerRunIsReadAgain) {
    struct Case {
        const char* name;
        const char* number_row;  // in the first reading
        const char* date_row;
        const char* look;  // what a look at the number's line reads
        const char* number;
    };
    const Case cases[] = {
        {"a digit added: the first 20 of 21 are no number", "发票号码：235442000000031415926",
         "开票日期：2025年03月14日", "25442000000031415926", "25442000000031415926"},
        {"led by another year than the date's", "发票号码：23442000000031415926", "开票日期：2025年03月14日",
         "25442000000031415926", "25442000000031415926"},
        {"a look that fits no better leaves it", "发票号码：23442000000031415926", "开票日期：2025年03月14日",
         "23442000000031415926", "23442000000031415926"},
        {"a look of the wrong length leaves it", "发票号码：23442000000031415926", "开票日期：2025年03月14日",
         "2544200000003141592", "23442000000031415926"},
        {"without a date no year is asked for", "发票号码：23442000000031415926", "开末", "25442000000031415926",
         "23442000000031415926"},
        {"led by the date's year, shown whole", "发票号码：25442000000031415926", "开票日期：2025年03月14日",
         "24442000000031415926", "25442000000031415926"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = {row(10, "电子发票（普通发票）"), row(60, c.number_row), row(110, c.date_row),
                         row(160, "价税合计（小写）¥2543.00")};
        g_script.line = QString::fromUtf8(c.look);
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
    }
}

TEST_F(ImageSecondLookTest, AnEightDigitNumberOnAFullyDigitalInvoiceGivesWayToItsYearLedRun) {
    struct Case {
        const char* name;
        std::vector<const char*> lines;  // in the first reading, after the title
        const char* look;                // what a look at the number's line, or at the header, reads
        const char* number;
    };
    const Case cases[] = {
        {"a taxpayer number's digits looked at",
         {"电子  吗: 24312000000098765432", "开票日期：2024年06月18日"},
         "91131010",
         "24312000000098765432"},
        {"the run's end, no date read", {"电子  吗: 23442000000012345678", "开末"}, "12345678", "23442000000012345678"},
        {"the 8 digits read beside their label",
         {"发票号码：12345678", "24312000000098765432", "开票日期：2024年06月18日"},
         "人 |",
         "12345678"},
        {"a run led by another year than the date's",
         {"电子  吗: 23442000000012345678", "开票日期：2024年06月18日"},
         "91131010",
         "91131010"},
        {"two runs",
         {"电子  吗: 24312000000098765432", "24312000000096765432", "开票日期：2024年06月18日"},
         "91131010",
         "91131010"},
        {"no date, and a run no such invoice is led by",
         {"电子  吗: 62170000000012345678", "开末"},
         "12345678",
         "12345678"},
        {"no number read at all, no date", {"电子  吗: 23442000000012345678", "开末"}, "人 |", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = {row(10, "电子发票（普通发票）")};
        int y = 10;
        for (const char* line : c.lines) g_script.rows.append(row(y += 50, line));
        g_script.rows.append(row(y + 50, "价税合计（小写）¥1000.00"));
        g_script.line = QString::fromUtf8(c.look);
        g_script.header = QStringLiteral("发票号码：") + g_script.line;
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
    }
}

// A soft page: the first reading is `rows`, every look at a whole line reads nothing useful,
// and the look at the header reads `header`.
void scriptSoftPage(const QList<OcrRow>& rows, const char* header) {
    g_script = {};
    g_script.rows = rows;
    g_script.line = QStringLiteral("人 |");
    g_script.header = QString::fromUtf8(header);
}

TEST_F(ImageSecondLookTest, AHeaderTheReadingsLostIsReadOnItsOwn) {
    // A soft photo: the readings show the title and the total, no number or date, and the
    // looks at lines read nothing of them.
    const QList<OcrRow> soft = {row(10, "增值税电子普通发票"), row(160, "价税合计（小写）¥113.00")};
    struct Case {
        const char* name;
        QList<OcrRow> rows;
        const char* header;
        const char* number;
        const char* date;
        int header_looks;
    };
    const Case cases[] = {
        {"labels damaged: two of the label's characters before 8 digits, a whole date", soft,
         "机器痪号 661616313070\n发允发尽代码: 032001900311\n父泵发各吴码: 44556677\n素日期，2023年11月02日",
         "44556677", "2023年11月02日", 1},
        {"20 digits", soft, "及)    发票号克，23442000000012345678", "23442000000012345678", "", 1},
        {"a code's 12 digits and a taxpayer number running on in letters are no number", soft,
         "发票代码: 032001900311\n纳税人识别号码: 91440300MA5F123452", "", "", 1},
        {"one of the label's characters is too few", soft, "人 号。 12345678", "", "", 1},
        {"a date with its day misread is no date", soft, "开票日期 2020年12月1日", "", "", 1},
        {"年 misread, a mark beside 月", soft, "开尼日期: 2021       全04 月28 日", "", "2021年04月28日", 1},
        {"年 misread, no space", soft, "六总日束2 2024乍06月18日", "", "2024年06月18日", 1},
        {"neither 年 nor 月 among the marks", soft, "开票日期 2021 全04 人28 日", "", "", 1},
        {"more stray marks than a damaged 年", soft, "开票日期 2021 全人下上04月28日", "", "", 1},
        {"a stray mark before 日 too", soft, "开椒日期 2021年04二月28二日", "", "2021年04月28日", 1},
        {"the day not ending at 日", soft, "开票日期 2021 全04 月28三人日", "", "", 1},
        {"日 misread, 年 and 月 standing", soft, "开飞日期， 2020年12月11 具", "", "2020年12月11日", 1},
        {"日 misread, a mark beside 月", soft, "开和日既。 2020年12二月11- 生", "", "2020年12月11日", 1},
        {"日 misread and 年 too", soft, "再总晶喘 : 2023生08月20但", "", "", 1},
        {"日 lost before a digit the day may run on to", soft, "开票日期 2020年12月11 4", "", "", 1},
        {"failing the header, the page's readings, as damaged",
         {row(10, "增值税电子普通发票"), row(60, "开椒日期 2021 全04 月28二日"), row(160, "价税合计（小写）¥113.00")},
         "人 号",
         "",
         "2021年04月28日",
         1},
        {"but not where its 日 is lost: the page's print misreads its digits then",
         {row(10, "增值税电子普通发票"), row(60, "开票日期 2021年04月28 电"), row(160, "价税合计（小写）¥113.00")},
         "人 号",
         "",
         "",
         1},
        {"the number's label lost: 8 digits on the line above the date", soft,
         "发票代码 032001900311\n2  发村是友， 44556677\n开头日其， 2021年.04二月2日", "44556677", "", 1},
        {"a code above the date is no number", soft, "发票代码 032001900311\n开头日其， 2021年04月28日", "",
         "2021年04月28日", 1},
        {"not read when the readings gave number and date",
         {row(10, "增值税电子普通发票"), row(60, "发票号码：12345678"), row(110, "开票日期：2024年01月02日"),
          row(160, "价税合计（小写）¥113.00")},
         "发票号码: 87654321\n开票日期: 2023年11月02日",
         "12345678",
         "2024年01月02日",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptSoftPage(c.rows, c.header);
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QString::fromUtf8(c.number));
        EXPECT_EQ(item.issue_date, QString::fromUtf8(c.date));
        EXPECT_EQ(g_script.header_looks, c.header_looks);
        EXPECT_EQ(item.total_amount, Money::parse(u"113.00"));
    }
    // A damaged line's year can misread as one that has not come: no invoice is dated so.
    for (const auto& [years_ahead, stands] : {std::pair{1, true}, std::pair{2, false}}) {
        const QString year = QString::number(QDate::currentDate().year() + years_ahead);
        SCOPED_TRACE(year.toStdString());
        scriptSoftPage(soft, QStringLiteral("开尼日期: %1征06月14日").arg(year).toUtf8().constData());
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_EQ(item.issue_date, stands ? year + QStringLiteral("年06月14日") : QString());
        EXPECT_EQ(item.total_amount, Money::parse(u"113.00"));
    }
}

TEST_F(ImageSecondLookTest, ADateWithAPartCutToOneDigitIsReadAgainBetweenItsMarks) {
    // Number and total read; the date shows in the header (or a row of the page) with its
    // month or day one digit short, as a spaced form's "11" beside 日 reads.
    const QList<OcrRow> page = oldStylePage();
    struct Case {
        const char* name;
        QList<OcrRow> rows;
        const char* header;
        QStringList month;  // what each size reads between 年 and 月
        QStringList day;    // between 月 and 日
        const char* date;
        int looks;  // looks between marks
    };
    const Case cases[] = {
        {"the day, and a year whose 0 reads as o",
         page,
         "开票日期: 2o20    年 12 月1 日",
         {},
         {"月 11", "月 11"},
         "2020年12月11日",
         1},
        {"the month", page, "开票日期 2021年0月28日", {"年 04", "年04"}, {}, "2021年04月28日", 1},
        {"both", page, "开票日欧， 2021     年0 月2 日", {"昔 04", "年 04"}, {"月28", "月28 |"}, "2021年04月28日", 2},
        {"a cut date in a row of the page",
         page + QList<OcrRow>{row(110, "开票日期 2020 年 12 月1 日")},
         "",
         {},
         {"月 11", "月11"},
         "2020年12月11日",
         1},
        {"stray marks beside 年 and before 月",
         page,
         "开票日期: 2020    年.12下月511日",
         {},
         {"月 11", "月11"},
         "2020年12月11日",
         1},
        {"年 misread as another mark", page, "开票日期 2020    华12月1日", {}, {"月 11", "月11"}, "2020年12月11日", 1},
        {"年 lost", page, "开票日期: 2020    12月 1日", {}, {"月 11", "月 11"}, "2020年12月11日", 1},
        {"the day lost and a stray mark before 日",
         page,
         "开票日期: 2020年12月外日",
         {},
         {"月 11", "月11"},
         "2020年12月11日",
         1},
        {"日 read as a like character", page, "开票日期: 2020年12月1 昌", {}, {"月 11", "月 11"}, "2020年12月11日", 1},
        {"a year's 2 read as a letter c", page, "开票日期 20c0年12月1日", {}, {"月 11", "月11"}, "2020年12月11日", 1},
        {"two stray marks for 年 before a cut month",
         page,
         "开票日期 2020   引症2于月11日",
         {"年 12", "年12"},
         {},
         "2020年12月11日",
         1},
        {"a speck read as a third digit",
         page,
         "开票日期 : 2020年12月311日",
         {},
         {"月 11", "月11"},
         "2020年12月11日",
         1},
        {"three digits that do not hold the two read again",
         page,
         "开票日期 2020年12月311日",
         {},
         {"月 12", "月12"},
         "",
         1},
        {"a month past 12 and a day with a speck, both read again",
         page,
         "开票日期 : 2020   年42 月141 日",
         {"年 12", "年12"},
         {"月11", "月 11"},
         "2020年12月11日",
         2},
        {"a month read with a letter",
         page,
         "开票日期， 2021    年ol 月28 日",
         {"年 04", "年04"},
         {},
         "2021年04月28日",
         1},
        {"a month's o read as a letter and kept as a 0",
         page,
         "开票日期 2021年o4月28日",
         {"年 04", "年04"},
         {},
         "2021年04月28日",
         1},
        {"a month read again without the 0 its o stood for",
         page,
         "开票日期 2021年o2月28日",
         {"年 12", "年12"},
         {},
         "",
         1},
        {"a month past 12 read again as another past 12",
         page,
         "开票日期 2020年32月11日",
         {"年32", "年 32"},
         {},
         "",
         1},
        {"a month past 12 read again without the digit it shares",
         page,
         "开票日期 2020年42月11日",
         {"年 10", "年10"},
         {},
         "",
         1},
        {"the two sizes disagree", page, "开票日期 2020年12月1日", {}, {"月 11", "月 1"}, "", 1},
        {"another part than the one cut (no 1 in 28)", page, "开票日期 2020年12月1日", {}, {"月28", "月28"}, "", 1},
        {"a day past 31", page, "开票日期 2020年12月3日", {}, {"月38", "月38"}, "", 1},
        {"two runs of digits", page, "开票日期 2020年12月1日", {}, {"月 1 1", "月 1 1"}, "", 1},
        {"the month not read whole: the day is not looked at",
         page,
         "开票日期 2021年0月2日",
         {"年", "年"},
         {"月28", "月28"},
         "",
         1},
        {"no year before it", page, "开票日期 年12月1日", {}, {"月 11", "月 11"}, "", 0},
        {"a whole date is not looked at again",
         page + QList<OcrRow>{row(110, "开票日期：2020年12月11日")},
         "",
         {},
         {"月 12", "月 12"},
         "2020年12月11日",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptSoftPage(c.rows, c.header);
        g_script.between[QStringLiteral("年月")] = c.month;
        g_script.between[QStringLiteral("月日")] = c.day;
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_EQ(item.issue_date, QString::fromUtf8(c.date));
        EXPECT_EQ(item.invoice_number, QStringLiteral("90466354"));
        EXPECT_EQ(item.total_amount, Money::parse(u"75.00"));
        EXPECT_EQ(g_script.between_boxes.size(), looksAtEachPair(c.date, c.looks));
    }
    // The look is at the row that showed the cut date, in that row's coordinates.
    scriptSoftPage(page + QList<OcrRow>{row(110, "开票日期 2020年12月1日")}, "");
    g_script.between[QStringLiteral("月日")] = QStringList{"月 11", "月 11"};
    EXPECT_EQ(ImageParser().parse(image).issue_date, QStringLiteral("2020年12月11日"));
    ASSERT_FALSE(g_script.between_boxes.isEmpty());
    EXPECT_TRUE(g_script.between_boxes.constFirst().contains(QRect(100, 110, 800, 40)));
}

TEST_F(ImageSecondLookTest, ADatePartTheChineseModelMisreadsBetweenItsMarksIsReadByTheLatinOne) {
    // The Chinese model reads a serif face's 12 as 32 between 年 and 月, or reads nothing
    // there; the Latin model, seeing digits alone, reads the part again.
    const QList<OcrRow> page = oldStylePage();
    struct Case {
        const char* name;
        const char* header;
        QStringList month, latin_month;  // what each size reads between 年 and 月
        QStringList day, latin_day;      // between 月 and 日
        const char* date;
        int latin_looks;
    };
    const Case cases[] = {
        {"a month past 12, read so again",
         "开票日期: 2020    年32 月11 日",
         {"年32", "年 32"},
         {"12", "12"},
         {},
         {},
         "2020年12月11日",
         1},
        {"a day the Chinese model reads as nothing",
         "开票日期: 2020    年 12 月1 日",
         {},
         {},
         {"月", "月 |"},
         {"11", "11"},
         "2020年12月11日",
         1},
        {"both",
         "开票日期: 2020    年32 月1 日",
         {"年32", "年32"},
         {"12", "12"},
         {"月", "月"},
         {"11", "11"},
         "2020年12月11日",
         2},
        {"the Latin model's sizes disagree",
         "开票日期: 2020    年32 月11 日",
         {"年32", "年32"},
         {"12", "17"},
         {},
         {},
         "",
         1},
        {"the Latin model reads a month without the digit read",
         "开票日期: 2020    年32 月11 日",
         {"年32", "年32"},
         {"10", "10"},
         {},
         {},
         "",
         1},
        {"the Latin model reads past 12 too",
         "开票日期: 2020    年32 月11 日",
         {"年32", "年32"},
         {"22", "22"},
         {},
         {},
         "",
         1},
        {"the Chinese model reads the part: the Latin one is not asked",
         "开票日期， 2021    年ol 月28 日",
         {"年 04", "年04"},
         {"05", "05"},
         {},
         {},
         "2021年04月28日",
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptSoftPage(page, c.header);
        g_script.between[QStringLiteral("年月")] = c.month;
        g_script.between[QStringLiteral("月日")] = c.day;
        g_script.latin_between[QStringLiteral("年月")] = c.latin_month;
        g_script.latin_between[QStringLiteral("月日")] = c.latin_day;
        EXPECT_EQ(ImageParser().parse(image).issue_date, QString::fromUtf8(c.date));
        EXPECT_EQ(g_script.latin_between_looks, looksAtEachPair(c.date, c.latin_looks));
    }
}

TEST_F(ImageSecondLookTest, ALostOneShowsByItsShapeWhereNeitherModelReadsThePart) {
    // A serif face's "11" reads "1" in every look, by both models: two glyphs as narrow as
    // a 1 are 11.
    const QList<OcrRow> page = oldStylePage();
    struct Case {
        const char* name;
        const char* header;
        const char* month_shapes;
        const char* day_shapes;
        const char* date;
    };
    const Case cases[] = {
        {"two 1s read as one", "开票日期: 2020    年 12 月1 日", "", "11", "2020年12月11日"},
        {"two 1s read as letters", "开票日期: 2020    年 12 月ii 日", "", "11", "2020年12月11日"},
        {"a month's two 1s", "开票日期: 2023    年 1 月02 日", "11", "", "2023年11月02日"},
        {"the shapes say the digit read is wrong", "开票日期: 2020    年 12 月7 日", "", "11", ""},
        // A 1 beside another glyph leaves the other digit to a read that cut the part, and
        // misreads it as often ("18" read "4").
        {"a 1 lost before the digit read", "开票日期: 2020    年 12 月2 日", "", "10", ""},
        {"a 1 lost after the digit read", "开票日期: 2020    年 12 月3 日", "", "01", ""},
        {"a glyph neither narrow nor wide", "开票日期: 2020    年 12 月1 日", "", "1?", ""},
        {"three glyphs", "开票日期: 2020    年 12 月1 日", "", "111", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptSoftPage(page, c.header);
        g_script.shapes[QStringLiteral("年月")] = QString::fromUtf8(c.month_shapes);
        g_script.shapes[QStringLiteral("月日")] = QString::fromUtf8(c.day_shapes);
        EXPECT_EQ(ImageParser().parse(image).issue_date, QString::fromUtf8(c.date));
    }

    // A fully digital invoice's number is led by its year: a date read with another year
    // misread its digits, and none stands.
    for (const auto& [number_row, date] : {std::pair{"发票号码：24312000000098765432", "2024年06月11日"},
                                           std::pair{"发票号码：04312000000098765432", ""}}) {
        SCOPED_TRACE(number_row);
        scriptSoftPage({row(10, "电子发票（普通发票）"), row(60, number_row), row(160, "价税合计（小写）¥1000.00")},
                       "开票日期: 2024    年 06 月1 日");
        g_script.shapes[QStringLiteral("月日")] = QStringLiteral("11");
        EXPECT_EQ(ImageParser().parse(image).issue_date, QString::fromUtf8(date));
    }

    // Where a model reads the part, its shapes are not looked at.
    scriptSoftPage(page, "开票日期: 2020    年 12 月1 日");
    g_script.between[QStringLiteral("月日")] = {"月 11", "月11"};
    g_script.shapes[QStringLiteral("月日")] = QStringLiteral("10");
    EXPECT_EQ(ImageParser().parse(image).issue_date, QStringLiteral("2020年12月11日"));
    EXPECT_EQ(g_script.shape_looks, 0);
}

TEST_F(ImageSecondLookTest, ADatePartTheLookBetweenMarksLosesIsReadWhereThePartsStandApart) {
    // The look between 月 and 日 reads "11" as "1" at every size, as a serif face's does; the
    // row's parts printed apart (label, year, 年, month, 月, day, 日) are read one by one.
    const QList<OcrRow> page = oldStylePage();
    const auto parts = [](QStringList day, QStringList month = {"12", "12"}, QStringList year = {"2020", "2020"}) {
        return QList<QStringList>{{"", ""}, year, {"", "4"}, month, {"", ""}, day, {"1", ""}};
    };
    struct Case {
        const char* name;
        const char* header;
        QList<QStringList> spaced;
        const char* date;
    };
    const Case cases[] = {
        {"the day read whole apart", "开票日期: 2020    年 12 月1 日", parts({"11", "11"}), "2020年12月11日"},
        {"one size read it, the other nothing", "开票日期: 2020    年 12 月1 日", parts({"", "11"}), "2020年12月11日"},
        {"the year read at one size only", "开票日期: 2020    年 12 月1 日",
         parts({"11", "11"}, {"12", "12"}, {"202", "2020"}), "2020年12月11日"},
        {"the month cut too, and read apart with the day", "开票日期: 2020    年 1 月1 日", parts({"11", "11"}),
         "2020年12月11日"},
        {"the two sizes disagree", "开票日期: 2020    年 12 月1 日", parts({"11", "17"}), ""},
        // Two like digits side by side are read as one far more often than one as two.
        {"one size read two 1s as one", "开票日期: 2020    年 12 月1 日", parts({"1", "11"}), "2020年12月11日"},
        {"the other size did", "开票日期: 2020    年 12 月1 日", parts({"11", "1"}), "2020年12月11日"},
        {"one size lost a digit beside another", "开票日期: 2020    年 12 月1 日", parts({"1", "12"}), ""},
        {"another part than the one cut (no 1 in 28)", "开票日期: 2020    年 12 月1 日", parts({"28", "28"}), ""},
        {"the month read apart is not the month read: the parts are another line's", "开票日期: 2020    年 12 月1 日",
         parts({"11", "11"}, {"02", "02"}), ""},
        {"no part reads as the year", "开票日期: 2020    年 12 月1 日", parts({"11", "11"}, {"12", "12"}, {"2028", ""}),
         ""},
        {"too few parts after the year", "开票日期: 2020    年 12 月1 日", parts({"11", "11"}).mid(0, 5), ""},
        // A date printed close reads, as digits alone, as one run: year, month and day.
        {"a close date's parts run together",
         "开票日期: 2023年11月0日",
         {{"", ""}, {"20231102", "20231102"}},
         "2023年11月02日"},
        {"run together at one size only", "开票日期: 2023年11月0日", {{"20231102", ""}}, "2023年11月02日"},
        {"run together with a month cut too", "开票日期: 2023年1月0日", {{"20231102", "20231102"}}, "2023年11月02日"},
        {"run together with another year", "开票日期: 2023年11月0日", {{"20221102", "20221102"}}, ""},
        {"run together, a month other than the one read", "开票日期: 2023年11月0日", {{"20231202", "20231202"}}, ""},
        {"run together, a day without the digit read", "开票日期: 2023年11月0日", {{"20231128", "20231128"}}, ""},
        {"run together, a month past 12", "开票日期: 2023年1月0日", {{"20231402", "20231402"}}, ""},
        {"run together, the sizes disagree", "开票日期: 2023年11月0日", {{"20231102", "20231108"}}, ""},
        {"run together with a digit more", "开票日期: 2023年11月0日", {{"202311022", "202311022"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptSoftPage(page, c.header);
        g_script.between[QStringLiteral("月日")] = QStringList{"月 1", "月 1"};
        g_script.spaced = c.spaced;
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_EQ(item.issue_date, QString::fromUtf8(c.date));
        EXPECT_EQ(g_script.spaced_looks, looksAtEachPair(c.date, 1));
    }
    // The look between the marks reads it: the parts are not read apart.
    scriptSoftPage(page, "开票日期: 2020    年 12 月1 日");
    g_script.between[QStringLiteral("月日")] = QStringList{"月 11", "月 11"};
    g_script.spaced = parts({"17", "17"});
    EXPECT_EQ(ImageParser().parse(image).issue_date, QStringLiteral("2020年12月11日"));
    EXPECT_EQ(g_script.spaced_looks, 0);
}

TEST_F(ImageSecondLookTest, ADatePartNoSizeOfThePairsBeforeReadsIsReadAtTheNext) {
    // Which sizes read a part differs from photo to photo: the day's "11" reads "1" at 1.5
    // and 2 times a line look's size, and whole only at another pair.
    const QList<OcrRow> page = oldStylePage();
    const QList<double> first{1.5, 2.0}, second{1.25, 1.75}, third{1.0, 2.5};
    struct Case {
        const char* name;
        QList<double> reading;  // the sizes that read the day whole
        const char* date;
        QList<QList<double>> asked;  // the sizes the Chinese model's looks were made at
    };
    const Case cases[] = {
        {"read at the first pair", first, "2020年12月11日", {first}},
        {"read at the second pair", second, "2020年12月11日", {first, second}},
        {"read at the third pair", third, "2020年12月11日", {first, second, third}},
        {"read at none", {}, "", {first, second, third}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptSoftPage(page, "开票日期: 2020    年 12 月1 日");
        g_script.between_at = [&c](const QString& marks, const QList<double>& enlargements) {
            if (marks != QStringLiteral("月日")) return QStringList();
            return enlargements == c.reading ? QStringList{"月 11", "月11"} : QStringList{"月 1", "月1"};
        };
        EXPECT_EQ(ImageParser().parse(image).issue_date, QString::fromUtf8(c.date));
        EXPECT_EQ(g_script.between_sizes, c.asked);
    }
}

TEST_F(ImageSecondLookTest, TwoOnesReadApartAsOneOrNothingShowByTheirShapes) {
    // Parts printed apart (label, year, 年, month, 月, day, 日), the day's "11" read as "1" or
    // nothing at every size, the look between the marks finding none.
    const QList<OcrRow> page = oldStylePage();
    const auto parts = [](QStringList day, QStringList month = {"12", "12"}) {
        return QList<QStringList>{{"", ""}, {"2020", "2020"}, {"", ""}, month, {"", ""}, day, {"", ""}};
    };
    const auto shapes = [](const char* day, const char* month = "10") {
        return QStringList{"1001", "?", "111", QString::fromUtf8(month), "11", QString::fromUtf8(day), "11"};
    };
    struct Case {
        const char* name;
        const char* header;
        QList<QStringList> spaced;
        QStringList shapes;
        const char* date;
    };
    const Case cases[] = {
        {"the day read as one 1", "开票日期: 2020    年 12 月1 日", parts({"1", ""}), shapes("11"), "2020年12月11日"},
        {"the day read as nothing", "开票日期: 2020    年 12 月1 日", parts({"", ""}), shapes("11"), "2020年12月11日"},
        // The month known, read apart as one of its digits from two glyphs: the parts are
        // this date's.
        {"the month read short too", "开票日期: 2020    年 12 月1 日", parts({"", ""}, {"", "1"}), shapes("11"),
         "2020年12月11日"},
        {"the month read short from one glyph", "开票日期: 2020    年 12 月1 日", parts({"", ""}, {"", "1"}),
         shapes("11", "1"), ""},
        {"the month read as another digit", "开票日期: 2020    年 12 月1 日", parts({"", ""}, {"", "7"}), shapes("11"),
         ""},
        {"the month read as nothing", "开票日期: 2020    年 12 月1 日", parts({"", ""}, {"", ""}), shapes("11"), ""},
        {"the day read as another digit", "开票日期: 2020    年 12 月1 日", parts({"7", ""}), shapes("11"), ""},
        {"a glyph of the day neither narrow nor wide", "开票日期: 2020    年 12 月1 日", parts({"1", ""}), shapes("?1"),
         ""},
        {"a 1 beside another digit", "开票日期: 2020    年 12 月1 日", parts({"1", ""}), shapes("10"), ""},
        {"shapes of other parts than those read", "开票日期: 2020    年 12 月1 日", parts({"1", ""}),
         shapes("11").mid(1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scriptSoftPage(page, c.header);
        g_script.between[QStringLiteral("月日")] = QStringList{"月 1", "月 1"};
        g_script.spaced = c.spaced;
        g_script.spaced_shapes = c.shapes;
        EXPECT_EQ(ImageParser().parse(image).issue_date, QString::fromUtf8(c.date));
    }
    // A date whose parts none reads as the year is not shaped.
    scriptSoftPage(page, "开票日期: 2020    年 12 月1 日");
    g_script.spaced = {{"", ""}, {"2028", ""}, {"", ""}, {"12", "12"}, {"", ""}, {"1", ""}, {"", ""}};
    g_script.spaced_shapes = shapes("11");
    EXPECT_EQ(ImageParser().parse(image).issue_date, QString());
    EXPECT_EQ(g_script.spaced_shape_looks, 0);
}

// The date a soft old-style page gives whose readings and looks show the date's `lines`.
struct DateLinesCase {
    const char* name;
    std::vector<const char*> lines;
    const char* date;
};
QString dateReadFrom(const QString& image, const std::vector<const char*>& lines) {
    QList<OcrRow> page = oldStylePage();
    int y = 200;
    for (const char* line : lines) page.append(row(y += 50, line));
    scriptSoftPage(page, "");
    return ImageParser().parse(image).issue_date;
}

TEST_F(ImageSecondLookTest, ADatePartMoreLinesReadOtherwiseIsTheirs) {
    // The first line that shows the date gives it; the other lines of the date (a second
    // reading, the looks at its line) may read a part otherwise.
    const DateLinesCase cases[] = {
        {"two lines read the day otherwise",
         {"开票日期：2020年12月31日", "开票日期: 潮红日期 : 2020年32月11日马", "开票日期: }: 2020年32月11日因"},
         "2020年12月11日"},
        {"two lines read the month otherwise",
         {"开票日期：2023年03月12日", "开票日期 2023年05月12日晶", "开票日: 2023年05月1日"},
         "2023年05月12日"},
        {"as many lines read it as taken", {"开票日期：2020年12月31日", "2020年12月11日马"}, "2020年12月31日"},
        {"two other readings that disagree",
         {"开票日期：2020年12月31日", "2020年12月11日马", "2020年12月17日马"},
         "2020年12月31日"},
        {"lines of another year",
         {"开票日期：2020年12月31日", "2021年12月11日马", "2021年12月11日因"},
         "2020年12月31日"},
        {"the same line twice counts once",
         {"开票日期：2020年12月31日", "2020年12月11日马", "2020年12月11日马"},
         "2020年12月31日"},
        {"parts out of range count for nothing",
         {"开票日期：2020年12月31日", "2020年12月81日马", "2020年12月81日因"},
         "2020年12月31日"},
    };
    for (const DateLinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dateReadFrom(image, c.lines), QString::fromUtf8(c.date));
    }
    // The QR code's date stands, whatever the lines read.
    QImage with_qr(1200, 800, QImage::Format_Grayscale8);
    with_qr.fill(255);
    QPainter painter(&with_qr);
    painter.drawImage(
        40, 40,
        test::qr_code_image(QStringLiteral("01,10,061002001211,90466354,70.75,20201231,12345678901234567890,"
                                           "ABCD,"),
                            6));
    painter.end();
    const QString coded = dir.filePath(QStringLiteral("coded.png"));
    ASSERT_TRUE(with_qr.save(coded));
    scriptSoftPage(oldStylePage() + QList<OcrRow>{row(250, "开票日期：2020年12月31日"), row(300, "2020年12月11日马"),
                                                  row(350, "2020年12月11日因")},
                   "");
    EXPECT_EQ(ImageParser().parse(coded).issue_date, QStringLiteral("2020年12月31日"));
}

TEST_F(ImageSecondLookTest, APageWhoseTextShowsNothingIsReadTurnedTheOtherWaysRound) {
    const QList<OcrRow> noise = {row(10, "苦 叫 |"), row(60, "三 巳 8")};
    const QList<OcrRow> invoice = {row(10, "增值税电子普通发票"), row(60, "发票号码：12345678"),
                                   row(110, "开票日期：2024年01月02日"), row(160, "价税合计（小写）¥113.00")};
    struct Case {
        const char* name;
        QList<OcrRow> first;
        QList<OcrResult> turned;
        QList<OcrResult> halved;  // the page as it was, then each way round, at half size
        bool invoice;
        int turned_readings;
        int turns_undone;
    };
    const Case cases[] = {
        {"the second way round shows the invoice", noise, {noise, invoice}, {}, true, 2, 0},
        {"the first way round shows it at half size", noise, {noise, invoice}, {noise, invoice}, true, 1, 0},
        {"no way round shows one: later looks read the image read before",
         noise,
         {noise, noise, noise},
         {noise, noise, noise, noise},
         false,
         3,
         1},
        {"an engine with no other way to try", noise, {}, {}, false, 3, 1},
        {"a page that reads as an invoice is not turned", invoice, {noise}, {noise}, true, 0, 0},
        // Specks of a page on its side can read as an amount: a field on a page that shows no
        // invoice says nothing of how it lies.
        {"a page whose text shows a field but no invoice is turned too",
         {row(10, "合计 ¥100.00 ¥13.00")},
         {invoice},
         {},
         true,
         1,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = c.first;
        g_script.turned = c.turned;
        g_script.reduced = c.halved;
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_EQ(item.is_invoice_document, c.invoice);
        if (c.invoice) {
            EXPECT_EQ(item.invoice_number, QStringLiteral("12345678"));
            EXPECT_EQ(item.total_amount, Money::parse(u"113.00"));
        }
        EXPECT_EQ(g_script.turned_readings, c.turned_readings);
        EXPECT_EQ(g_script.turns_undone, c.turns_undone);
    }
}

TEST_F(ImageSecondLookTest, AnInvoiceWhoseWordsAreAllMisreadStillShowsByItsNumberLabel) {
    // No invoice word read right: the number's label one character off before 20 digits (one
    // misread), with a total beside 小写, still shows an invoice, and its fields are read again.
    const QList<OcrRow> misread = {row(10, "电寺发尿 （首通发票）"), row(60, "发票届码 ;: 25442000000031415920"),
                                   row(110, "计策日期 : 2025年O3月14日"),
                                   row(160, "价税合计（大写） （小写）¥2543.00")};
    g_script = {};
    g_script.rows = misread;
    g_script.line = QStringLiteral("25442000000031415926 2025年03月14日");
    PdfFileItem item = ImageParser().parse(image);
    EXPECT_TRUE(item.is_invoice_document);
    EXPECT_EQ(item.invoice_number, QStringLiteral("25442000000031415926"));
    EXPECT_EQ(item.issue_date, QStringLiteral("2025年03月14日"));
    EXPECT_EQ(item.total_amount, Money::parse(u"2543.00"));
    EXPECT_EQ(g_script.turned_readings, 0);

    // A bank slip has a date and an amount beside 小写, but no invoice number.
    g_script = {};
    g_script.rows = {row(10, "业务回单"), row(60, "凭证号码 12345678"), row(110, "交易日期 2025年03月14日"),
                     row(160, "金额（小写）¥2543.00")};
    EXPECT_FALSE(ImageParser().parse(image).is_invoice_document);
}

TEST_F(ImageSecondLookTest, ADatesDigitLinesReadAsThreeAndAsFourIsAOne) {
    const DateLinesCase cases[] = {
        {"the day's first 1 read both ways", {"开票日期：2020年12月31日", "2020年32月41日马"}, "2020年12月11日"},
        {"with more lines read as 3 than as 4",
         {"开票日期：2020年12月31日", "2020年12月31日马", "2020年12月31日因", "2020 年12 月41 日"},
         "2020年12月11日"},
        {"every line reads a 3", {"开票日期：2020年12月31日", "2020年32月31日马"}, "2020年12月31日"},
        {"a 3 read as 1 elsewhere", {"开票日期：2020年12月31日", "2020年12月11日马"}, "2020年12月31日"},
        {"a 3 and a 4 in different places", {"开票日期：2020年12月31日", "2020年12月14日马"}, "2020年12月31日"},
        {"a line of another year", {"开票日期：2020年12月31日", "2021年12月41日马"}, "2020年12月31日"},
    };
    for (const DateLinesCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dateReadFrom(image, c.lines), QString::fromUtf8(c.date));
    }
}

TEST_F(ImageSecondLookTest, AFullyDigitalInvoiceShowsByItsYearLedNumberAndDate) {
    // A page on its side, turned: every word and label misread, its number and date read right.
    const QList<OcrRow> noise = {row(10, "苦 叫 |"), row(60, "三 巳 8")};
    struct Case {
        const char* name;
        QList<OcrRow> turned;
        bool invoice;
    };
    const Case cases[] = {
        {"20 digits led by the date's year",
         {row(10, "电, ] 帮 7 | 三| ]有由龙 FJS    24312000000098765432"), row(60, "2024年06月18日"),
          row(110, "!    壹什元整芭1000.00")},
         true},
        {"20 digits led by another year", {row(10, "有由龙 24312000000098765432"), row(60, "2025年06月18日")}, false},
        {"20 digits led by the year's first two (a bank's serial)",
         {row(10, "流水 20240618000000012345"), row(60, "2024年06月18日")},
         false},
        {"19 digits (an account)", {row(10, "账号 2431200000009876543"), row(60, "2024年06月18日")}, false},
        {"no date written out", {row(10, "有由龙 24312000000098765432"), row(60, "2024-06-18")}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = noise;
        g_script.turned = {c.turned};
        g_script.as_taken = noise;
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_EQ(item.is_invoice_document, c.invoice);
        if (!c.invoice) continue;
        EXPECT_EQ(item.invoice_number, QStringLiteral("24312000000098765432"));
        EXPECT_EQ(item.issue_date, QStringLiteral("2024年06月18日"));
        EXPECT_EQ(item.total_amount, Money::parse(u"1000.00"));
        EXPECT_EQ(g_script.turns_undone, 0);
    }
}

TEST_F(ImageSecondLookTest, AnOlderFormShowsByItsCodeNumberDateAndTotal) {
    // A light scan on its side, turned: every label washed out, the header's digits, the date
    // and the total read right.
    const QList<OcrRow> noise = {row(10, "苦 叫 |"), row(60, "三 巳 8")};
    const OcrRow number = row(60, "二寺4 下和 :通发呈              12345678");
    const OcrRow date = row(110, "2023年05月12日");
    const OcrRow total = row(160, "”，，但会拾会汇鱼      ¥113.00");
    const auto header = [&](const char* code, const OcrRow& date_row) {
        return QList<OcrRow>{row(10, code), number, date_row, total};
    };
    struct Case {
        const char* name;
        QList<OcrResult> turned;
        const char* date;  // "" for a page that shows no invoice
    };
    const Case cases[] = {
        {"a code of 12 printed some years before the date",
         {header("，，，，    044031900111", date)},
         "2023年05月12日"},
        {"a code of 10", {header("4403191130", date)}, "2023年05月12日"},
        {"the date apart by white space", {header("044031900111", row(110, "2023        05    12"))}, "2023年05月12日"},
        {"a code printed after the date", {header("044032500111", date)}, ""},
        {"a code printed ten years before it", {header("044031300111", date)}, ""},
        {"12 digits led by neither 0 nor 1 (a machine's number)", {header("499031900111", date)}, ""},
        {"a code of no province", {header("090031900111", date)}, ""},
        {"10 digits of no province", {header("9403191130", date)}, ""},
        // The wrong way round a page can show its header and lose its total: the right way
        // round still shows the words.
        {"no total read, and words the next way round",
         {QList<OcrRow>{row(10, "044031900111"), number, date},
          QList<OcrRow>{row(10, "增值税电子普通发票"), row(60, "发票号码：12345678"),
                        row(110, "开票日期：2023年05月12日"), row(160, "价税合计（小写）¥113.00")}},
         "2023年05月12日"},
        {"no total read any way round", {QList<OcrRow>{row(10, "044031900111"), number, date}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = noise;
        g_script.turned = c.turned;
        g_script.as_taken = noise;
        const PdfFileItem item = ImageParser().parse(image);
        const QString expected_date = QString::fromUtf8(c.date);
        EXPECT_EQ(item.is_invoice_document, !expected_date.isEmpty());
        if (expected_date.isEmpty()) continue;
        EXPECT_EQ(item.invoice_number, QStringLiteral("12345678"));
        EXPECT_EQ(item.issue_date, expected_date);
        EXPECT_EQ(item.total_amount, Money::parse(u"113.00"));
        EXPECT_EQ(g_script.turned_readings, c.turned.size());
    }
}

TEST_F(ImageSecondLookTest, AReadingThatShowsOnlyTheNumberAndDateGivesWayToOneThatShowsWords) {
    const QList<OcrRow> number_only = {row(10, "标号码，25442000000031415926"), row(60, "2025年03月14日"),
                                       row(110, "的向合计氨任伍佰球拾参元整  ¥2343.00")};
    const QList<OcrRow> words = {row(10, "电子发票（普通发票）"), row(60, "发票号码：25442000000031415926"),
                                 row(110, "开票日期：2025年03月14日"), row(160, "价税合计（小写）¥2543.00")};
    struct Case {
        const char* name;
        OcrResult inked;
        const char* type;  // the title, which only the reading that shows the words has
        const char* total;
    };
    const Case cases[] = {
        {"the inked image shows the words", words, "电子发票（普通发票）", "2543.00"},
        // Its 2343.00 is mended by the amount in words, whose 伍佰 reads whole.
        {"no other image shows them: the number and date make the page an invoice", QList<OcrRow>{}, "", "2543.00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = number_only;
        g_script.inked = c.inked;
        g_script.as_taken = QList<OcrRow>{row(10, "苦 叫 |")};
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QStringLiteral("25442000000031415926"));
        EXPECT_EQ(item.issue_date, QStringLiteral("2025年03月14日"));
        EXPECT_EQ(item.total_amount, Money::parse(QString::fromUtf8(c.total)));
        EXPECT_EQ(item.details.invoice_type, QString::fromUtf8(c.type));
        EXPECT_EQ(g_script.turned_readings, 0);
    }
}

// The rows of an invoice read whole: its title, number, date and total.
struct WholeInvoice {
    OcrRow title = row(10, "增值税电子普通发票");
    OcrRow number = row(60, "发票号码：12345678");
    OcrRow date = row(110, "开票日期：2024年01月02日");
    OcrRow total = row(160, "价税合计（大写）壹佰壹拾叁圆整 （小写）¥113.00");
};

// A page first read as `rows` and read once more as `again` where the parser asks for it, how
// often it is, and the date and total then; and a page that shows no invoice, never read again.
struct ReadAgainCase {
    const char* name;
    QList<OcrRow> rows;
    OcrResult again;
    int readings;
    const char* total;
    const char* date = "2024年01月02日";
};

void expectReadAgain(const QString& image, OcrResult Script::*again, int Script::*readings,
                     std::initializer_list<ReadAgainCase> cases) {
    for (const ReadAgainCase& c : cases) {
        SCOPED_TRACE(c.name);
        g_script = {};
        g_script.rows = c.rows;
        g_script.*again = c.again;
        const PdfFileItem item = ImageParser().parse(image);
        EXPECT_TRUE(item.is_invoice_document);
        EXPECT_EQ(item.invoice_number, QStringLiteral("12345678"));
        EXPECT_EQ(item.issue_date, QString::fromUtf8(c.date));
        EXPECT_EQ(item.total_amount, Money::parse(QString::fromUtf8(c.total)));
        EXPECT_EQ(g_script.*readings, c.readings);
    }
    // No invoice, nothing to complete: the page is not read again, whatever that would read.
    const WholeInvoice whole;
    g_script = {};
    g_script.rows = {row(10, "木纹 桌面")};
    g_script.*again = QList<OcrRow>{whole.title, whole.number, whole.date, whole.total};
    EXPECT_FALSE(ImageParser().parse(image).is_invoice_document);
    EXPECT_EQ(g_script.*readings, 0);
}

TEST_F(ImageSecondLookTest, ASharpenedReadingThatLeavesAFieldOutIsJoinedByTheUnsharpenedOne) {
    const auto [title, number, date, total] = WholeInvoice{};
    expectReadAgain(
        image, &Script::unsharpened, &Script::unsharpened_readings,
        {
            {"a date the sharpened reading lost", {title, number, total}, QList<OcrRow>{title, date}, 1, "113.00"},
            {"a total only guessed: the largest amount",
             {title, number, date, row(160, "金额 ¥100.00 税额 ¥13.00")},
             QList<OcrRow>{title, total},
             1,
             "113.00"},
            {"a complete reading with its total beside 小写 is not read again",
             {title, number, date, total},
             QList<OcrRow>{title, row(60, "发票号码：87654321")},
             0,
             "113.00"},
            {"a photo that was not sharpened has no other reading",
             {title, number, total},
             std::nullopt,
             1,
             "113.00",
             ""},
        });
}

TEST_F(ImageSecondLookTest, ATotalInDoubtIsReadAgainWithTheSealsRedInkLightened) {
    const auto [title, number, date, total] = WholeInvoice{};
    expectReadAgain(image, &Script::red_lightened, &Script::red_lightened_readings,
                    {
                        {"the seal hid the total: the largest amount was only a guess",
                         {title, number, date, row(160, "合计 ¥100.00")},
                         QList<OcrRow>{title, total},
                         1,
                         "113.00"},
                        {"a ring through a digit of the total read: nothing on the page adds up to it",
                         {title, number, date, row(160, "价税合计（小写）¥118.00"), row(210, "合计 ¥100.00")},
                         QList<OcrRow>{title, total, row(210, "合计 ¥100.00 ¥13.00")},
                         1,
                         "113.00"},
                        {"a total beside 小写 that the sum row confirms is not read again",
                         {title, number, date, total, row(210, "合计 ¥100.00 ¥13.00")},
                         QList<OcrRow>{title, row(160, "价税合计（小写）¥13.00")},
                         0,
                         "113.00"},
                        {"a page with too little red ink has no such reading",
                         {title, number, date, row(160, "合计 ¥100.00")},
                         std::nullopt,
                         1,
                         "100.00"},
                    });
}

TEST_F(ImageSecondLookTest, ItemsReadShortOfTheTotalAreReadAgainInked) {
    const auto [title, number, date, total] = WholeInvoice{};
    // A Song face's "¥" swallowed the total's first digit, and its words read as other characters.
    const OcrRow total_lost_digit = row(160, "价税合计（大写）类拾参圆类角过分 （小写）¥3.71");
    const OcrRow paper = row(120, "*办公用品*打印纸 15.00 4 60.00 13% 7.80");
    const OcrRow paper_tax_lost = row(120, "*办公用品*打印纸 15.00 4 60.00 13% 80");
    const OcrRow meal = row(140, "*餐饮服务*餐费 5.58 1 5.58 6% 0.33");
    expectReadAgain(
        image, &Script::inked_aside, &Script::inked_aside_readings,
        {
            {"an item's tax lost: the inked reading reads it",
             {title, number, date, paper_tax_lost, meal, total_lost_digit},
             QList<OcrRow>{paper, meal},
             1,
             "73.71"},
            {"the items read whole make the total at once",
             {title, number, date, paper, meal, total_lost_digit},
             {},
             0,
             "73.71"},
            {"the inked reading loses the item too: the total the words show short is left out",
             {title, number, date, paper_tax_lost, meal, total_lost_digit},
             QList<OcrRow>{meal},
             1,
             ""},
            {"a 合计 row that lost its first digits too makes a sum beside another total read",
             {title, number, date, row(120, "*大米* 13.39 1 13.39 9% |"), row(130, "*纸巾* 188.00 1 188.00 13% 24.44"),
              row(150, "合计 型023.08 看3.87"), row(160, "价税合计（大写）人参什零涛拾陆圆玖角伍分 （小写）¥076.95")},
             QList<OcrRow>{row(120, "*大米* 13.39 1 13.39 9% 1.21"), row(125, "*签字笔* 2821.69 1 2821.69 1% 28.22"),
                           row(130, "*纸巾* 188.00 1 188.00 13% 24.44")},
             1,
             "3076.95"},
            {"a total the 合计 row confirms is not read again",
             {title, number, date, paper_tax_lost, total, row(150, "合计 ¥100.00 ¥13.00")},
             QList<OcrRow>{paper, meal},
             0,
             "113.00"},
            {"a page that shows no tax rate lists no items to read",
             {title, number, date, row(120, "*办公用品*打印纸 60.00"), total_lost_digit},
             QList<OcrRow>{paper, meal},
             0,
             ""},
        });
}

}  // namespace

TEST_F(ImageSecondLookTest, ADateReadWithoutItsMarksIsWrittenWithThem) {
    // A file whose name holds a date, which is written in the dashed form.
    const QString named = dir.filePath(QStringLiteral("发票20240203.png"));
    ASSERT_TRUE(QFile::copy(image, named));
    struct Case {
        const char* name;
        QList<OcrRow> date_rows;
        bool by_name;  // the file's name holds a date
        const char* date;
        bool total_unlabelled = false;  // no 小写 beside the total: its line is looked at again
    };
    const Case cases[] = {
        {"after its label, in the dashed form no reading shows",
         {row(110, "开票日期: 2020  12  11")},
         false,
         "2020年12月11日"},
        {"a date printed dashed stays so", {row(110, "开票时间：2024-05-06 10:30")}, false, "2024-05-06 10:30"},
        {"a date from the file name keeps its form", {}, true, "2024-02-03"},
        {"a line of the date alone, its label lost too", {row(110, "2020         12    11")}, false, "2020年12月11日"},
        {"such a line on a page whose total is looked at again",
         {row(110, "2020         12    11")},
         false,
         "2020年12月11日",
         true},
        // A line with a stray mark on it misreads its digits as often ("31" for the 11th).
        {"such a line with a stray mark on it", {row(110, "=      2020        12    31")}, false, ""},
        {"two such lines that say two dates", {row(110, "2020  12  11"), row(300, "2020  12  31")}, false, ""},
        {"such a line with a month out of range", {row(110, "2020  42  11")}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<OcrRow> page = c.total_unlabelled
                                       ? QList<OcrRow>{row(10, "增值税电子普通发票"), row(60, "发票号码：90466354"),
                                                       row(160, "价税合计 ¥75.00")}
                                       : oldStylePage();
        scriptSoftPage(page + c.date_rows, "");
        EXPECT_EQ(ImageParser().parse(c.by_name ? named : image).issue_date, QString::fromUtf8(c.date));
    }
}
