#include "core/ImageOcr.h"

#include <gtest/gtest.h>

#include <QRect>
#include <QRegularExpression>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using namespace velumo;

// The engine slot is never cleared, so the tests run in this order in one process:
// first without an engine, then the race that fills the slot.

namespace {

// Where the engine was asked to read a line again.
std::vector<QRect> g_line_regions;

class FixedRowsEngine : public OcrEngine {
public:
    explicit FixedRowsEngine(OcrResult result) : m_result(std::move(result)) {}
    OcrResult recognize(const QString&) override { return m_result; }
    std::optional<QString> recognize_line(const QString&, const QRect& box) override {
        g_line_regions.push_back(box);
        return QStringLiteral("2019 年03月19日");
    }
    OcrResult m_result;
};

TEST(ImageOcrEngineTest, MissingEngineIsNoErrorAndIsAskedForAgainEachTime) {
    std::atomic<int> attempts{0};
    ImageOcr::set_engine_factory([&]() -> std::unique_ptr<OcrEngine> {
        ++attempts;
        return nullptr;
    });
    EXPECT_FALSE(ImageOcr::warm_up());
    EXPECT_FALSE(ImageOcr::warm_up());
    EXPECT_EQ(ImageOcr().extract_text(QStringLiteral("any.png")), QString());
    EXPECT_EQ(attempts, 3);
}

TEST(ImageOcrEngineTest, RacingThreadsCreateExactlyOneEngine) {
    std::atomic<int> created{0};
    ImageOcr::set_engine_factory([&]() -> std::unique_ptr<OcrEngine> {
        ++created;
        // Slow like the real thing, so the second thread arrives while the first creates.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return std::make_unique<FixedRowsEngine>(QList<OcrRow>{
            {QRect(), QStringLiteral("发票号码 12345678"), 0.5},
            {QStringLiteral("too short")},
            {QRect(), 2024, 0.1},  // not text: converted
        });
    });
    bool ready[2] = {false, false};
    std::thread first([&] { ready[0] = ImageOcr::warm_up(); });
    std::thread second([&] { ready[1] = ImageOcr::warm_up(); });
    first.join();
    second.join();

    EXPECT_EQ(created, 1);
    EXPECT_TRUE(ready[0]);
    EXPECT_TRUE(ready[1]);
    EXPECT_TRUE(ImageOcr::warm_up());
    EXPECT_EQ(created, 1);
    // Rows with fewer than two elements are skipped; the rest are joined in order.
    EXPECT_EQ(ImageOcr().extract_text(QStringLiteral("any.png")), QStringLiteral("发票号码 12345678\n2024"));

    // A factory set later has no effect: the engine lives until the process ends.
    ImageOcr::set_engine_factory([]() -> std::unique_ptr<OcrEngine> { return nullptr; });
    EXPECT_TRUE(ImageOcr::warm_up());
    EXPECT_EQ(ImageOcr().extract_text(QStringLiteral("any.png")), QStringLiteral("发票号码 12345678\n2024"));
    EXPECT_EQ(created, 1);
}

// A second look reads each labelled row from the label's end, then from its start, in a
// band a quarter of the row's height taller each way, out to the image's edge.
TEST(ImageOcrEngineTest, SecondLooksReadRowsAgainFromTheLabel) {
    // Run alone, this process gets the scripted engine; after the race it already has one.
    ImageOcr::set_engine_factory([] { return std::make_unique<FixedRowsEngine>(std::nullopt); });
    ASSERT_TRUE(ImageOcr::warm_up());
    const QRect label_row(100, 200, 500, 40);
    QList<OcrRow> rows{{label_row, QStringLiteral("开条日期:"), 0.9},
                       {QRect(0, 0, 50, 10), QStringLiteral("合计"), 0.9}};
    g_line_regions.clear();
    const QStringList lines = ImageOcr().read_again_after_label(
        QStringLiteral("any.png"), rows, QRegularExpression(QStringLiteral("开.?日期")), QStringLiteral("开票日期:"));
    // Cleaned as every reading is: the space before 年 goes.
    EXPECT_EQ(lines, QStringList(2, QStringLiteral("开票日期: 2019年03月19日")));
    ASSERT_EQ(g_line_regions.size(), 2u);
    EXPECT_EQ(g_line_regions[0].topLeft(), QPoint(100 + 375, 190));  // 4 of 5 characters, less 5 %
    EXPECT_EQ(g_line_regions[1].topLeft(), QPoint(100, 190));
    for (const QRect& region : g_line_regions) {
        EXPECT_EQ(region.bottom(), label_row.bottom() + 10);
        EXPECT_GT(region.right(), 1 << 20);
    }

    // A label printed many times is no field's: three rows at most are looked at again.
    for (int i = 0; i < 4; ++i) rows.append(rows.first());
    g_line_regions.clear();
    ImageOcr().read_again_after_label(QStringLiteral("any.png"), rows, QRegularExpression(QStringLiteral("日期")),
                                      QStringLiteral("开票日期:"));
    EXPECT_EQ(g_line_regions.size(), 6u);
}

}  // namespace
