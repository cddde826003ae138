/*
 * Runs the print service with its far ends replaced: compatible mode prints into a PDF that the
 * tests read back, and fast mode submits to a scripted shell that records what it was asked. The
 * fixture gives each test its own directory with a two-page source PDF, red then blue, so page
 * order can be told from colour. Log checks note the size of the print log, run the action and
 * read only what was added. The environment variable naming the runtime directory is set during
 * static initialisation, before a test can ask for the log path.
 */
#include "services/PrintService.h"

#include "support/PrintTestSupport.h"
#include "utils/PrintLog.h"
#include "utils/ServiceError.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPdfDocument>
#include <QPrinter>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <tuple>
#include <vector>

using namespace velumo;

namespace {

// One progress callback kept as a value, so the whole sequence of a job can be compared with an
// expected list in one check.
struct Report {
    int current;
    int total;
    QString message;
    bool operator==(const Report&) const = default;
};

// Each test process gets a print log of its own, so parallel tests never share lines.
QTemporaryDir& runtime_dir() {
    // A function-local static is built on first use, so the initialiser below can rely on it
    // during static initialisation. The directory is removed when the process ends.
    static QTemporaryDir dir;
    return dir;
}
// The flag exists so that its initialiser runs before main and sets the variable ahead of the
// tests. SetUp checks it together with the fixture's directory.
const bool g_isolated = [] {
    qputenv("XDG_RUNTIME_DIR", runtime_dir().path().toUtf8());
    return true;
}();

// Prints into a PDF file instead of a printer, so what reached the "paper" can be read back.
class PdfFilePrintService : public PrintService {
public:
    // The failing index counts from zero within the source document, so 1 means its second page.
    // The default of -1 equals no page index and switches the failure off.
    PdfFilePrintService(QString output, int fail_on_page_index = -1)
        : PrintService(nullptr), m_output(std::move(output)), m_fail_on(fail_on_page_index) {}

    // What the last printer was set up with.
    struct Setup {
        int dpi = 0;
        QPageSize::PageSizeId paper = QPageSize::Custom;
        QPageLayout::Orientation orientation = QPageLayout::Portrait;
        bool operator==(const Setup&) const = default;
    };
    // Mutable because the printer is built in a const method. Each build overwrites it, and the
    // defaults of 0 dpi and Custom paper show that no printer was built.
    mutable Setup built;

    // Lets the real service apply the configuration, then redirects the finished printer into the
    // output file. The settings are recorded before the switch to PDF output, so they are the ones
    // the base class chose.
    std::unique_ptr<QPrinter> _build_printer(const PrintConfig& config) const override {
        PrintConfig without_printer = config;
        // A named printer has to be installed or the base class refuses the job. Clearing the name
        // in a copy keeps these tests independent of the printers on the machine.
        without_printer.printer_name.clear();
        auto printer = PrintService::_build_printer(without_printer);
        built = {printer->resolution(), printer->pageLayout().pageSize().id(), printer->pageLayout().orientation()};
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(m_output);
        return printer;
    }
    // Throws the service's own error type before anything is rendered, so the failure arrives in
    // the middle of a job, after earlier pages were drawn.
    QImage _render_page(QPdfDocument& document, int page_index, const QSize& size) const override {
        if (page_index == m_fail_on) throw ServiceError(QStringLiteral("模拟的渲染故障"));
        return PrintService::_render_page(document, page_index, size);
    }

private:
    QString m_output;
    int m_fail_on;
};

// Answers the print verbs from a script of results and records every call.
class FakeShell : public ShellPrinter {
public:
    // PDF path, verb and parameters of each call in order; the parameters are nullopt when none
    // were given.
    std::vector<std::tuple<QString, QString, std::optional<QString>>> calls;
    // As with ShellExecute on Windows, a result above 32 means accepted and 32 or less means
    // refused, so the fallback of 42 is a success.
    std::vector<long long> results;  // consumed in order; 42 once used up

    // The call is recorded before its result is picked, so refused attempts are counted too.
    long long execute(const QString& pdf, const QString& verb, const std::optional<QString>& parameters) override {
        calls.emplace_back(pdf, verb, parameters);
        if (results.empty()) return 42;
        const long long result = results.front();
        results.erase(results.begin());
        return result;
    }
};

// Fixes the default printer, so the choice between the verbs does not depend on the machine. The
// service takes ownership of the shell; a test that wants to read the calls must keep a raw
// pointer and use it only while the service lives.
class FastPrintService : public PrintService {
public:
    FastPrintService(std::unique_ptr<FakeShell> shell, QString default_printer)
        : PrintService(std::move(shell)), m_default(std::move(default_printer)) {}
    QString _default_printer_name() const override { return m_default; }

private:
    QString m_default;
};

// Lines appended to the print log while `action` runs.
template <typename F>
QStringList log_lines_during(F&& action) {
    // The action must not let an exception out, or the log is never read; tests that expect an
    // error wrap the call in message_of.
    const QString path = get_print_log_path();
    // A file that does not exist yet has size 0, so the first job's lines are read from the start.
    const qint64 before = QFileInfo(path).size();
    action();
    QFile file(path);
    // A fatal ASSERT needs a function returning void, so this one can only be an EXPECT.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    // Size and seek both count bytes, so the skip has to come before the text is decoded: one
    // Chinese character takes several bytes.
    file.seek(before);
    // Dropping empty parts removes the piece after the last newline, so the list has one entry per
    // log line.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Turns the outcome into text that can be compared. Other exception types pass through and fail
// the test, and the marker returned without an error keeps an unexpected success from looking like
// an empty message.
QString message_of(const std::function<void()>& action) {
    try {
        action();
    } catch (const ServiceError& error) {
        return error.message();
    }
    return QStringLiteral("<no error>");
}

class PrintServiceTest : public ::testing::Test {
protected:
    // A failed ASSERT here keeps the test body from running without a usable directory.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid() && g_isolated);
        pdf = dir.filePath(QStringLiteral("merged.pdf"));
        output = dir.filePath(QStringLiteral("printed.pdf"));
        test::write_colour_pdf(pdf, {Qt::red, Qt::blue});
    }
    QTemporaryDir dir;
    QString pdf;
    QString output;
};

TEST_F(PrintServiceTest, CompatibleModePrintsEveryCopyInOneJobWithProgressAndLog) {
    PdfFilePrintService service(output);
    PrintConfig config;
    config.copy_count = 3;
    std::vector<Report> reports;
    QString result;
    const QStringList lines = log_lines_during([&] {
        result = service.print_pdf(pdf, config, [&](int c, int t, const QString& m) { reports.push_back({c, t, m}); });
    });

    // The first number counts the pages already done when the report is made: page 2 of copy 2
    // comes after 1 * 2 + 1 = 3 pages. Only the closing report reaches the total of 6.
    const std::vector<Report> expected = {
        {0, 6, QStringLiteral("正在渲染打印页: 第 1/3 份，第 1/2 页")},
        {1, 6, QStringLiteral("正在渲染打印页: 第 1/3 份，第 2/2 页")},
        {2, 6, QStringLiteral("正在渲染打印页: 第 2/3 份，第 1/2 页")},
        {3, 6, QStringLiteral("正在渲染打印页: 第 2/3 份，第 2/2 页")},
        {4, 6, QStringLiteral("正在渲染打印页: 第 3/3 份，第 1/2 页")},
        {5, 6, QStringLiteral("正在渲染打印页: 第 3/3 份，第 2/2 页")},
        {6, 6, QStringLiteral("打印数据已全部发送")},
    };
    EXPECT_EQ(reports, expected);
    // Only both ends are checked; the printer name between them is left open.
    EXPECT_TRUE(result.startsWith(QStringLiteral("已发送到打印机: "))) << result.toStdString();
    EXPECT_TRUE(result.endsWith(QStringLiteral("（共 3 份）"))) << result.toStdString();

    ASSERT_EQ(test::pdf_page_count(output), 6);
    // Copies must come out collated: pages 0, 2 and 4 red, pages 1, 3 and 5 blue. Printing page 1
    // three times first would already fail at index 1. The limits leave room for small colour
    // shifts.
    for (int i = 0; i < 6; ++i) {
        const QColor colour = test::pdf_page_colour(output, i);
        const bool red_page = i % 2 == 0;
        EXPECT_GT(red_page ? colour.red() : colour.blue(), 200) << "page " << i;
        EXPECT_LT(red_page ? colour.blue() : colour.red(), 60) << "page " << i;
    }

    // Together with the closing $ added in matches, this anchors the pattern at both ends, so an
    // extra or missing field fails the check.
    const QString prefix = QStringLiteral(
        R"(^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} INFO \[pramble\.app\.print_service\] \[MainThread\] job=[0-9a-f]{8} )");
    // Start, painter_begin, six pages and finish make nine. The check is fatal because the lines
    // are indexed below.
    ASSERT_EQ(lines.size(), 9) << lines.join('\n').toStdString();
    const auto matches = [&](int line, const QString& body) {
        EXPECT_TRUE(QRegularExpression(prefix + body + QStringLiteral("$")).match(lines[line]).hasMatch())
            << lines[line].toStdString();
    };
    matches(
        0,
        QStringLiteral(
            R"(phase=start pdf=\S+merged\.pdf printer=默认打印机 copies=3 quality=标准 dpi=200 paper=A4 orientation=纵向 pages=2 printer_setup_ms=[0-9]+\.[0-9] pdf_load_ms=[0-9]+\.[0-9])"));
    matches(1, QStringLiteral(R"(phase=painter_begin painter_begin_ms=[0-9]+\.[0-9])"));
    // The first page must log exactly 0.0 for new_page_ms, since a painter starts on a sheet of
    // its own and no page break is needed before it.
    matches(
        2,
        QStringLiteral(
            R"(phase=page copy=1/3 page=1/2 image=[0-9]+x[0-9]+ render_ms=[0-9]+\.[0-9] draw_ms=[0-9]+\.[0-9] new_page_ms=0\.0 page_total_ms=[0-9]+\.[0-9])"));
    // Two lines precede the pages and five pages precede this one, so the last page of the last
    // copy is at index 7.
    matches(
        7,
        QStringLiteral(
            R"(phase=page copy=3/3 page=2/2 image=[0-9]+x[0-9]+ render_ms=[0-9]+\.[0-9] draw_ms=[0-9]+\.[0-9] new_page_ms=[0-9]+\.[0-9] page_total_ms=[0-9]+\.[0-9])"));
    matches(8, QStringLiteral(R"(phase=finish painter_end_ms=[0-9]+\.[0-9] total_ms=[0-9]+\.[0-9])"));
    // Takes the eight hex digits from the first line; the other lines must carry the same id, so
    // one job can be picked out of the log.
    const QString job = lines[0].section(QStringLiteral("job="), 1).left(8);
    for (const QString& line : lines) EXPECT_TRUE(line.contains(QStringLiteral("job=") + job));
}

// Counts of 0 and -4 must behave just like 1. The unknown quality falls back to 200 dpi, while the
// log keeps the word as it was given.
TEST_F(PrintServiceTest, CopyCountsBelowOneAndOddQualityPrintOneCopyAt200Dpi) {
    for (const int copies : {1, 0, -4}) {
        PdfFilePrintService service(output);
        PrintConfig config;
        config.copy_count = copies;
        config.print_quality = QStringLiteral("超清");
        std::vector<Report> reports;
        QString result;
        const QStringList lines = log_lines_during([&] {
            result = service.print_pdf(pdf, config, [&](int c, int t, const QString& m) {
                reports.push_back({c, t, m});
            });
        });
        // Two pages and the closing report; further copies would add two reports each.
        ASSERT_EQ(reports.size(), 3u) << copies;
        EXPECT_EQ(reports[0], (Report{0, 2, QStringLiteral("正在渲染打印页: 第 1/2 页")}));
        EXPECT_EQ(reports[2], (Report{2, 2, QStringLiteral("打印数据已全部发送")}));
        // The copy suffix is left out of the result when there is one copy.
        EXPECT_FALSE(result.contains(QStringLiteral("份"))) << result.toStdString();
        // value(0) gives an empty string when nothing was logged, so the check fails instead of
        // reading past the list.
        EXPECT_TRUE(lines.value(0).contains(QStringLiteral("copies=1 quality=超清 dpi=200 ")));
        EXPECT_EQ(test::pdf_page_count(output), 2);
    }
}

TEST_F(PrintServiceTest, FailureOnAPageStillEndsTheJobWithThePagesDrawnAndLogsTheFinish) {
    // Replaces the fixture's PDF with three pages, so the failing page has one before it and one
    // after it.
    test::write_colour_pdf(pdf, {Qt::red, Qt::blue, Qt::green});
    PdfFilePrintService service(output, /*fail_on_page_index=*/1);
    QString error;
    const QStringList lines =
        log_lines_during([&] { error = message_of([&] { service.print_pdf(pdf, PrintConfig{}); }); });
    EXPECT_EQ(error, QStringLiteral("模拟的渲染故障"));
    ASSERT_EQ(lines.size(), 4);  // start, painter_begin, page 1, finish
    EXPECT_TRUE(lines[2].contains(QStringLiteral("phase=page copy=1/1 page=1/3 ")));
    EXPECT_TRUE(lines[3].contains(QStringLiteral("phase=finish ")));
    // Page 2 was begun before its rendering failed, so it arrives blank after page 1.
    ASSERT_EQ(test::pdf_page_count(output), 2);
    EXPECT_GT(test::pdf_page_colour(output, 0).red(), 200);
    EXPECT_LT(test::pdf_page_colour(output, 0).green(), 60);
    // Nothing was drawn on this page, so the colour can be compared exactly, without the limits
    // used for pictures.
    EXPECT_EQ(test::pdf_page_colour(output, 1), QColor(Qt::white));
}

// The cases fail at different points of the setup: the file is missing, the printer is unknown, or
// the PDF cannot be loaded. None may leave even a start line in the log.
TEST_F(PrintServiceTest, SetupFailuresAreReportedBeforeAnyLogLine) {
    QFile broken(dir.filePath(QStringLiteral("broken.pdf")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a pdf at all");
    broken.close();
    PrintConfig missing_printer;
    // The added blank turns a queue name into one that must not be found. The expected message
    // keeps the blank, so compatible mode does not trim the name, whereas fast mode does.
    missing_printer.printer_name = QStringLiteral("%1 ").arg(test::CupsPdfQueue::NAME);

    const std::vector<std::tuple<QString, PrintConfig, QString>> cases = {
        {dir.filePath(QStringLiteral("absent.pdf")), PrintConfig{},
         QStringLiteral("待打印的 PDF 文件不存在，请先生成预览")},
        {pdf, missing_printer, QStringLiteral("未找到选中的打印机: PDF ")},
        {broken.fileName(), PrintConfig{}, QStringLiteral("无法加载待打印的 PDF 文件: broken.pdf")},
    };
    for (const auto& [path, config, expected] : cases) {
        // A real service checks the installed printers; the PDF file service does not load broken files either.
        PrintService real(nullptr);
        PdfFilePrintService file_service(output);
        // The PDF file service clears the printer name and so could never report a missing
        // printer; a case that names one needs the real service.
        PrintService& service = config.printer_name.isEmpty() ? static_cast<PrintService&>(file_service) : real;
        QString error;
        const QStringList lines =
            log_lines_during([&] { error = message_of([&] { service.print_pdf(path, config); }); });
        EXPECT_EQ(error, expected);
        EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    }
}

TEST_F(PrintServiceTest, TheConfigurationSetsUpThePrinter) {
    using Setup = PdfFilePrintService::Setup;
    struct Case {
        const char* name;
        QString quality, paper, orientation;
        Setup expected;
    };
    // The three known qualities give 150, 200 and 300 dpi. An empty quality falls back to 200, an
    // unknown paper to A4, and an orientation other than the stored word for landscape stays
    // portrait.
    const Case cases[] = {
        {"draft",
         QStringLiteral("草稿"),
         QStringLiteral("A4"),
         QStringLiteral("纵向"),
         {150, QPageSize::A4, QPageLayout::Portrait}},
        {"standard, A5 across",
         QStringLiteral("标准"),
         QStringLiteral("A5"),
         QStringLiteral("横向"),
         {200, QPageSize::A5, QPageLayout::Landscape}},
        {"high",
         QStringLiteral("高清"),
         QStringLiteral("A4"),
         QStringLiteral("纵向"),
         {300, QPageSize::A4, QPageLayout::Portrait}},
        {"no quality",
         QString(),
         QStringLiteral("A4"),
         QStringLiteral("纵向"),
         {200, QPageSize::A4, QPageLayout::Portrait}},
        {"unknown paper is A4",
         QStringLiteral("标准"),
         QStringLiteral("Letter"),
         QStringLiteral("纵向"),
         {200, QPageSize::A4, QPageLayout::Portrait}},
        {"only the stored word turns the page",
         QStringLiteral("标准"),
         QStringLiteral("A4"),
         QStringLiteral("landscape"),
         {200, QPageSize::A4, QPageLayout::Portrait}},
    };
    QStringList jobs;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PdfFilePrintService service(output);
        PrintConfig config;
        config.print_quality = c.quality;
        config.paper_size = c.paper;
        config.orientation = c.orientation;
        const QStringList lines = log_lines_during([&] { service.print_pdf(pdf, config); });
        // print_pdf fills this in while it builds its printer, so it has to be read after the job.
        EXPECT_EQ(service.built, c.expected);
        const auto job = QRegularExpression(QStringLiteral(" job=([0-9a-f]{8}) ")).match(lines.value(0));
        ASSERT_TRUE(job.hasMatch()) << lines.value(0).toStdString();
        jobs << job.captured(1);
    }
    // The set drops duplicates, so equal sizes mean that no two jobs shared an id.
    EXPECT_EQ(jobs.size(), QSet<QString>(jobs.begin(), jobs.end()).size()) << "every job has an id of its own";
    EXPECT_EQ(PrintService::document_name(), QStringLiteral("Velumo电子发票打印工具 打印任务"));
}

// Where the printed page's picture lies: fitted whole, in its own shape, and centred on
// the paper (a page of another shape was once stretched over the whole paper).
TEST_F(PrintServiceTest, EachPageIsFittedAndCentredOnThePaper) {
    struct Case {
        const char* name;
        QSizeF source_mm;
        QString orientation;
        QPointF inside, outside;  // fractions of the printed page: on the colour, and beside the picture
    };
    // Worked out on A4 without margins: 200x100 mm on a sheet 210 mm wide grows to 210x105 mm and
    // covers about 0.32 to 0.68 of the height, so 0.45 is on it and 0.1 above it. 100x300 mm on a
    // sheet 210 mm high shrinks to 70x210 mm and covers about 0.38 to 0.62 of the width.
    // Stretching would colour the outside points too.
    const Case cases[] = {
        // A wide page on tall paper: a band across the middle, white above it.
        {"wide page, tall paper", QSizeF(200, 100), QStringLiteral("纵向"), QPointF(0.5, 0.45), QPointF(0.5, 0.1)},
        // A tall page on wide paper: a column in the middle, white beside it.
        {"tall page, wide paper", QSizeF(100, 300), QStringLiteral("横向"), QPointF(0.5, 0.25), QPointF(0.1, 0.25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::write_colour_pdf(pdf, {Qt::red}, c.source_mm);
        PdfFilePrintService service(output);
        PrintConfig config;
        config.orientation = c.orientation;
        service.print_pdf(pdf, config);

        QPdfDocument printed;
        ASSERT_EQ(printed.load(output), QPdfDocument::Error::None);
        const QSizeF points = printed.pagePointSize(0);
        // Half the size in points is 36 dpi, about 298x421 pixels for upright A4, which is plenty
        // for sampling two spots.
        const QImage page = printed.render(0, (points / 2).toSize());
        // Opacity is checked as well, because paper that nothing was drawn on can be rendered
        // transparent. Scaling by size minus one keeps a fraction of 1.0 inside the image.
        const auto is_red = [&](QPointF at) {
            const QColor colour = page.pixelColor(int(at.x() * (page.width() - 1)), int(at.y() * (page.height() - 1)));
            return colour.alpha() > 200 && colour.red() > 200 && colour.green() < 60;
        };
        EXPECT_TRUE(is_red(c.inside));
        EXPECT_FALSE(is_red(c.outside)) << "nothing beside the picture";
    }
}

// One fast job: the printer chosen, the system default, the shell's scripted answers, and the
// calls and final text they must lead to.
struct FastCase {
    const char* name;
    QString chosen;
    QString default_printer;
    std::vector<long long> results;
    int copies;
    std::vector<std::pair<QString, std::optional<QString>>> expected_calls;
    QString expected;  // result message or error text
};

// A chosen printer other than the default gets printto with its name in quotes; otherwise print is
// called without parameters. When printto is refused, the same copy is tried once more with print,
// and if that is refused too the job stops.
TEST_F(PrintServiceTest, FastModeFollowsThePrintToThenPrintRules) {
    const QString printto = QStringLiteral("printto");
    const QString print = QStringLiteral("print");
    // The answers are used up call by call. With {31, 33} printto is refused and print accepted,
    // and the message still names the chosen printer. With {42, 2, 32} copy 1 is accepted, copy 2
    // is refused by both verbs and copy 3 is never tried, which makes three calls.
    const std::vector<FastCase> cases = {
        {"three copies to a chosen printer",
         QStringLiteral("Office"),
         QStringLiteral("Other"),
         {},
         3,
         {{printto, QStringLiteral("\"Office\"")},
          {printto, QStringLiteral("\"Office\"")},
          {printto, QStringLiteral("\"Office\"")}},
         QStringLiteral("已提交到系统打印队列: Office（共 3 份）")},
        {"no printer chosen names the default",
         QString(),
         QStringLiteral("Other"),
         {},
         1,
         {{print, std::nullopt}},
         QStringLiteral("已提交到系统打印队列: Other")},
        {"no printer and no default",
         QString(),
         QString(),
         {},
         1,
         {{print, std::nullopt}},
         QStringLiteral("已提交到系统打印队列: 默认打印机")},
        {"chosen printer is the default",
         QStringLiteral("Other"),
         QStringLiteral("Other"),
         {},
         1,
         {{print, std::nullopt}},
         QStringLiteral("已提交到系统打印队列: Other")},
        {"printto fails, print succeeds",
         QStringLiteral("Office"),
         QStringLiteral("Other"),
         {31, 33},
         1,
         {{printto, QStringLiteral("\"Office\"")}, {print, std::nullopt}},
         QStringLiteral("已提交到系统打印队列: Office")},
        {"blanks around the chosen name are trimmed",
         QStringLiteral("  Office "),
         QStringLiteral("Other"),
         {},
         1,
         {{printto, QStringLiteral("\"Office\"")}},
         QStringLiteral("已提交到系统打印队列: Office")},
        {"blanks do not hide the default",
         QStringLiteral(" Other "),
         QStringLiteral("Other"),
         {},
         1,
         {{print, std::nullopt}},
         QStringLiteral("已提交到系统打印队列: Other")},
        {"second of three copies refused",
         QStringLiteral("Office"),
         QStringLiteral("Other"),
         {42, 2, 32},
         3,
         {{printto, QStringLiteral("\"Office\"")}, {printto, QStringLiteral("\"Office\"")}, {print, std::nullopt}},
         QStringLiteral("第 2 份系统快速打印失败，请检查默认 PDF 应用，或切换为兼容模式")},
    };
    for (const FastCase& c : cases) {
        auto shell = std::make_unique<FakeShell>();
        // Taken before the move below, after which the service owns the shell and the unique_ptr
        // is empty.
        FakeShell* fake = shell.get();
        fake->results = c.results;
        FastPrintService service(std::move(shell), c.default_printer);
        PrintConfig config;
        config.print_mode = PrintOptions::MODE_FAST;
        config.printer_name = c.chosen;
        config.copy_count = c.copies;
        QString outcome;
        const QStringList lines = log_lines_during([&] {
            // Brings success and failure into one string. A success message is thrown as an error
            // so that message_of returns it; if print_pdf itself throws, its own error text comes
            // back instead.
            outcome = message_of([&] {
                outcome = service.print_pdf(pdf, config);
                throw ServiceError(outcome);
            });
        });
        EXPECT_EQ(outcome, c.expected) << c.name;
        // Fatal, because the loop below indexes both lists up to the expected size.
        ASSERT_EQ(fake->calls.size(), c.expected_calls.size()) << c.name;
        for (size_t i = 0; i < c.expected_calls.size(); ++i) {
            // The shell has to be handed an absolute path.
            EXPECT_EQ(std::get<0>(fake->calls[i]), QFileInfo(pdf).absoluteFilePath()) << c.name;
            EXPECT_EQ(std::get<1>(fake->calls[i]), c.expected_calls[i].first) << c.name;
            EXPECT_EQ(std::get<2>(fake->calls[i]), c.expected_calls[i].second) << c.name;
        }
        ASSERT_FALSE(lines.isEmpty()) << c.name;
        EXPECT_TRUE(lines.first().contains(QStringLiteral(" INFO ")) &&
                    lines.first().contains(QStringLiteral(" phase=fast_start pdf=")))
            << lines.first().toStdString();
        EXPECT_TRUE(lines.first().endsWith(QStringLiteral(" copies=%1 mode=快速模式").arg(c.copies)));
        if (outcome.startsWith(QStringLiteral("已提交"))) {
            EXPECT_TRUE(lines.last().contains(QStringLiteral(" INFO ")) &&
                        lines.last().contains(QStringLiteral(" phase=fast_finish printer=")));
        } else {
            // Reached by the case with the refused second copy. The logged result is the 32 from
            // the last attempt with print, not the 2 that printto returned before it.
            EXPECT_TRUE(lines.last().contains(QStringLiteral(" ERROR ")) &&
                        lines.last().endsWith(QStringLiteral(" phase=fast_failure result=32 copy=2/3")))
                << lines.last().toStdString();
        }
    }
}

TEST_F(PrintServiceTest, FastModeReportsEachCopy) {
    FastPrintService service(std::make_unique<FakeShell>(), QStringLiteral("Other"));
    PrintConfig config;
    config.print_mode = PrintOptions::MODE_FAST;
    config.copy_count = 3;
    std::vector<Report> reports;
    service.print_pdf(pdf, config, [&](int c, int t, const QString& m) { reports.push_back({c, t, m}); });
    // The first number counts the copies already submitted, so it is 0 both for the opening report
    // and for the first copy, and reaches 3 only at the end.
    const std::vector<Report> expected = {
        {0, 3, QStringLiteral("正在调用系统快速打印")},
        {0, 3, QStringLiteral("正在提交第 1/3 份到系统打印队列")},
        {1, 3, QStringLiteral("正在提交第 2/3 份到系统打印队列")},
        {2, 3, QStringLiteral("正在提交第 3/3 份到系统打印队列")},
        {3, 3, QStringLiteral("已提交到系统打印队列")},
    };
    EXPECT_EQ(reports, expected);

    config.copy_count = 1;
    reports.clear();
    service.print_pdf(pdf, config, [&](int c, int t, const QString& m) { reports.push_back({c, t, m}); });
    // Index 1 follows the opening report. With a single copy the text leaves out the numbering.
    EXPECT_EQ(reports.at(1), (Report{0, 1, QStringLiteral("正在提交到系统打印队列")}));
}

// Without a shell printer, fast mode must end in an error and not fall back to compatible mode
// unnoticed.
TEST_F(PrintServiceTest, FastModeWithoutAPrintChannelIsRefused) {
    PrintService service(nullptr);
    PrintConfig config;
    config.print_mode = PrintOptions::MODE_FAST;
    EXPECT_EQ(message_of([&] { service.print_pdf(pdf, config); }), QStringLiteral("快速模式当前仅支持 Windows"));
}

}  // namespace
