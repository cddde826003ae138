#include "core/ImageOcr.h"

#include <gtest/gtest.h>

#include <QRect>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velumo;

// The engine slot is never cleared, so the tests run in this order in one process:
// first without an engine, then the race that fills the slot.

namespace {

class FixedRowsEngine : public OcrEngine {
public:
    explicit FixedRowsEngine(OcrResult result) : m_result(std::move(result)) {}
    OcrResult recognize(const QString&) override { return m_result; }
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

}  // namespace
