/*
 * Pins the default values of a print configuration, its equality, and the page count of a preview
 * document. The defaults are mostly compared with literal text, so changing one has to be a
 * deliberate change here too. The equality test starts from those same defaults and alters one
 * field per round.
 */
#include "models/PreviewDocument.h"
#include "models/PrintConfig.h"

#include <gtest/gtest.h>

#include <functional>

using namespace velumo;

TEST(PrintConfigTest, FreshRecordHasTheDocumentedDefaults) {
    const PrintConfig config;
    EXPECT_EQ(config.printer_name, QString());
    EXPECT_EQ(config.print_mode, QStringLiteral("兼容模式"));
    EXPECT_EQ(config.copy_count, 1);
    EXPECT_EQ(config.print_quality, QStringLiteral("标准"));
    EXPECT_FALSE(config.monochrome_enabled);
    EXPECT_EQ(config.paper_size, QStringLiteral("A4"));
    EXPECT_EQ(config.orientation, QStringLiteral("纵向"));
    EXPECT_EQ(config.layout_mode, QStringLiteral("顺序合并"));
    EXPECT_EQ(config.margin_mm, 8);
    EXPECT_EQ(config.spacing_mm, 4);
    EXPECT_EQ(config.scale_mode, QStringLiteral("保持比例"));
    EXPECT_FALSE(config.crop_enabled);
    EXPECT_FALSE(config.cut_guides_enabled);
}

TEST(PrintConfigTest, AnySingleFieldDifferenceMakesConfigsUnequal) {
    // Every entry has to set a value that differs from the default, or the inequality check fails
    // although equality is right. A new field in the record needs its own entry to be covered.
    const std::function<void(PrintConfig&)> changes[] = {
        [](PrintConfig& c) { c.printer_name = QStringLiteral("PDF"); },
        [](PrintConfig& c) { c.print_mode = PrintOptions::MODE_FAST; },
        [](PrintConfig& c) { c.copy_count = 2; },
        [](PrintConfig& c) { c.print_quality = PrintOptions::QUALITY_HIGH; },
        [](PrintConfig& c) { c.monochrome_enabled = true; },
        [](PrintConfig& c) { c.paper_size = PrintOptions::PAPER_A5; },
        [](PrintConfig& c) { c.orientation = PrintOptions::ORIENTATION_LANDSCAPE; },
        [](PrintConfig& c) { c.layout_mode = QStringLiteral("2合1"); },  // spaces matter
        [](PrintConfig& c) { c.margin_mm = 9; },
        [](PrintConfig& c) { c.spacing_mm = 0; },
        [](PrintConfig& c) { c.scale_mode = PrintOptions::SCALE_FIT; },
        [](PrintConfig& c) { c.crop_enabled = true; },
        [](PrintConfig& c) { c.cut_guides_enabled = true; },
    };
    // A fresh record per round keeps the changes from adding up, so a field ignored by the
    // comparison cannot hide behind an earlier one. Index 8, for example, only moves margin_mm
    // from 8 to 9.
    for (size_t i = 0; i < std::size(changes); ++i) {
        PrintConfig changed;
        changes[i](changed);
        EXPECT_NE(changed, PrintConfig()) << "field " << i;
    }
    EXPECT_EQ(PrintConfig(), PrintConfig());
}

TEST(PrintConfigTest, PreviewDocumentCountsItsPages) {
    PreviewDocument document{.pdf_path = QStringLiteral("/tmp/m.pdf")};
    EXPECT_EQ(document.total_pages(), 0);
    document.pages = {{1, QStringLiteral("page_001.png")}, {2, QStringLiteral("page_002.png")}};
    EXPECT_EQ(document.total_pages(), 2);
}
