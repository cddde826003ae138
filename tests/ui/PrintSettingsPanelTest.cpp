/*
 * Checks the settings panel from both directions: configurations loaded with apply_config() must
 * show up in the controls without a signal, and changes to the controls must be announced through
 * config_changed with the full configuration. Most checks compare whole PrintConfig values, so a
 * change that disturbs another field is caught too. Tests that count signals attach a
 * ConfigRecorder before they act. The last tests cover the static helpers that describe and draw
 * the layout modes, the drawing by sampling single pixels.
 */
#include "ui/PrintSettingsPanel.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <functional>
#include <vector>

using namespace velumo;
using test::named_child;

namespace {

QComboBox* combo(const PrintSettingsPanel& panel, const char* name) { return named_child<QComboBox>(panel, name); }
QCheckBox* checkbox(const PrintSettingsPanel& panel, const char* name) { return named_child<QCheckBox>(panel, name); }
QSpinBox* spin(const PrintSettingsPanel& panel, const char* name) { return named_child<QSpinBox>(panel, name); }
QRadioButton* radio(const PrintSettingsPanel& panel, const char* name) {
    return named_child<QRadioButton>(panel, name);
}

// Keeps a copy of each announced configuration in order of arrival. The connection captures this
// object's address, so a recorder must stay where it was created, and the panel must not emit once
// the recorder is gone.
struct ConfigRecorder {
    std::vector<PrintConfig> configs;
    explicit ConfigRecorder(PrintSettingsPanel& panel) {
        QObject::connect(&panel, &PrintSettingsPanel::config_changed,
                         [this](const PrintConfig& config) { configs.push_back(config); });
    }
};

// The printer name and copy count are left out on purpose of the set values: the panel does not
// carry them, so this is also what get_config() must return after a load.
PrintConfig every_field_changed() {
    PrintConfig config;
    config.paper_size = PrintOptions::PAPER_A5;
    config.orientation = PrintOptions::ORIENTATION_LANDSCAPE;
    config.print_quality = PrintOptions::QUALITY_HIGH;
    config.monochrome_enabled = true;
    config.layout_mode = PrintOptions::LAYOUT_FOUR_UP;
    config.scale_mode = PrintOptions::SCALE_FIT;
    config.crop_enabled = true;
    config.cut_guides_enabled = true;
    config.margin_mm = 12;
    config.spacing_mm = 7;
    return config;
}

}  // namespace

TEST(PrintSettingsPanelTest, NewPanelHoldsTheDefaultConfiguration) {
    PrintSettingsPanel panel;
    PrintConfig expected;
    // Two-up is the panel's starting layout and is stated explicitly; the other fields must equal
    // those of a default-constructed PrintConfig.
    expected.layout_mode = PrintOptions::LAYOUT_TWO_UP;
    EXPECT_EQ(panel.get_config(), expected);
    EXPECT_EQ(spin(panel, "margin_spin")->maximum(), 30);
    EXPECT_EQ(spin(panel, "spacing_spin")->maximum(), 20);
    EXPECT_EQ(combo(panel, "print_quality_combo")->toolTip(),
              QStringLiteral("草稿 150 DPI，标准 200 DPI，高清 300 DPI"));
}

TEST(PrintSettingsPanelTest, ApplyConfigIsSilentAndReadBack) {
    PrintSettingsPanel panel;
    ConfigRecorder recorder(panel);
    PrintConfig loaded = every_field_changed();
    loaded.printer_name = QStringLiteral("办公室打印机");  // not owned by the panel
    loaded.copy_count = 3;
    panel.apply_config(loaded);
    // Loading changes many controls, yet none of that may be announced, or a listener would take a
    // load for a user's edit.
    EXPECT_TRUE(recorder.configs.empty());
    // The printer name and the 3 copies set above are dropped: the panel returns these two fields
    // at their defaults.
    EXPECT_EQ(panel.get_config(), every_field_changed());
}

TEST(PrintSettingsPanelTest, ApplyConfigFallsBackOnUnknownValues) {
    PrintSettingsPanel panel;
    // Moves the controls off their starting values first, so that keeping the previous entry can
    // be told apart from returning to the default.
    panel.apply_config(every_field_changed());
    PrintConfig odd = every_field_changed();
    odd.paper_size = QStringLiteral("Letter");
    odd.orientation = QStringLiteral("portrait");
    odd.layout_mode = QStringLiteral("6 合 1");
    odd.margin_mm = 45;
    odd.spacing_mm = -3;
    panel.apply_config(odd);
    const PrintConfig shown = panel.get_config();
    EXPECT_EQ(shown.paper_size, PrintOptions::PAPER_A5) << "unknown paper keeps the previous entry";
    EXPECT_EQ(shown.orientation, PrintOptions::ORIENTATION_LANDSCAPE);
    // Layout behaves differently from paper and orientation: an unknown mode selects two-up
    // instead of keeping the four-up loaded before.
    EXPECT_EQ(shown.layout_mode, PrintOptions::LAYOUT_TWO_UP);
    // Out-of-range numbers end at the nearest limit: a margin of 45 becomes 30, and a spacing of
    // -3 becomes 0.
    EXPECT_EQ(shown.margin_mm, 30);
    EXPECT_EQ(shown.spacing_mm, 0);
}

TEST(PrintSettingsPanelTest, ApplyConfigRestoresEachControlsBlockingState) {
    PrintSettingsPanel panel;
    // One control is blocked by the caller beforehand. Loading must put back the state it found,
    // so this one stays blocked while the others end unblocked; simply unblocking everything would
    // fail here.
    spin(panel, "margin_spin")->blockSignals(true);
    panel.apply_config(every_field_changed());
    EXPECT_TRUE(spin(panel, "margin_spin")->signalsBlocked());
    EXPECT_FALSE(combo(panel, "paper_size_combo")->signalsBlocked());
    EXPECT_FALSE(radio(panel, "four_up_radio")->signalsBlocked());
}

TEST(PrintSettingsPanelTest, EveryUserChangeAnnouncesTheWholeConfiguration) {
    // Pairs an action on the panel with the same edit on a plain configuration, so both can start
    // from one state and be compared afterwards.
    struct Case {
        const char* name;
        std::function<void(PrintSettingsPanel&)> change;
        std::function<void(PrintConfig&)> expect;
    };
    // Each action has to move its control away from the starting value, because Qt sends no change
    // signal when the same value is set again. The margin, for instance, starts at 8, so one step
    // up gives 9.
    const std::vector<Case> cases = {
        {"paper", [](auto& p) { combo(p, "paper_size_combo")->setCurrentIndex(1); },
         [](auto& c) { c.paper_size = PrintOptions::PAPER_A5; }},
        {"orientation", [](auto& p) { combo(p, "orientation_combo")->setCurrentIndex(1); },
         [](auto& c) { c.orientation = PrintOptions::ORIENTATION_LANDSCAPE; }},
        {"quality", [](auto& p) { combo(p, "print_quality_combo")->setCurrentIndex(0); },
         [](auto& c) { c.print_quality = PrintOptions::QUALITY_DRAFT; }},
        {"scale", [](auto& p) { combo(p, "scale_mode_combo")->setCurrentIndex(1); },
         [](auto& c) { c.scale_mode = PrintOptions::SCALE_FIT; }},
        {"monochrome", [](auto& p) { QTest::mouseClick(checkbox(p, "monochrome_checkbox"), Qt::LeftButton); },
         [](auto& c) { c.monochrome_enabled = true; }},
        {"crop", [](auto& p) { checkbox(p, "crop_checkbox")->setChecked(true); },
         [](auto& c) { c.crop_enabled = true; }},
        {"cut guides", [](auto& p) { checkbox(p, "cut_guides_checkbox")->setChecked(true); },
         [](auto& c) { c.cut_guides_enabled = true; }},
        {"margin", [](auto& p) { spin(p, "margin_spin")->stepUp(); }, [](auto& c) { c.margin_mm = 9; }},
        {"spacing", [](auto& p) { spin(p, "spacing_spin")->setValue(0); }, [](auto& c) { c.spacing_mm = 0; }},
    };
    for (const Case& c : cases) {
        // A fresh panel for each case keeps earlier changes out of the comparison.
        PrintSettingsPanel panel;
        ConfigRecorder recorder(panel);
        // Read before the change, so the expected result is the starting configuration with one
        // field edited.
        PrintConfig expected = panel.get_config();
        c.expect(expected);
        c.change(panel);
        // Exactly one announcement is allowed per change. The assertion also protects the access
        // to element 0 below.
        ASSERT_EQ(recorder.configs.size(), 1u) << c.name;
        EXPECT_EQ(recorder.configs[0], expected) << c.name;
    }
}

TEST(PrintSettingsPanelTest, SwitchingTheLayoutModeEmitsTwiceWithTheNewMode) {
    PrintSettingsPanel panel;
    // Showing the panel runs its layout, so the radio button has its real height when the click
    // position is computed.
    panel.show();
    ConfigRecorder recorder(panel);
    // Clicks near the left edge, where the indicator sits; a radio button reacts only over its
    // indicator and label, and the middle of a wide one can miss both.
    QTest::mouseClick(radio(panel, "four_up_radio"), Qt::LeftButton, {},
                      QPoint(6, radio(panel, "four_up_radio")->height() / 2));
    ASSERT_EQ(recorder.configs.size(), 2u);
    // The click turns two-up off and four-up on. Both announcements must already carry four-up, so
    // a listener sees no state in between.
    for (const PrintConfig& config : recorder.configs) EXPECT_EQ(config.layout_mode, PrintOptions::LAYOUT_FOUR_UP);

    recorder.configs.clear();
    radio(panel, "four_up_radio")->click();  // the checked one cannot be unchecked
    EXPECT_TRUE(radio(panel, "four_up_radio")->isChecked());
    EXPECT_TRUE(recorder.configs.empty());
}

TEST(PrintSettingsPanelTest, LayoutModeIsSequentialWhenNothingIsChecked) {
    PrintSettingsPanel panel;
    // An exclusive group refuses to uncheck its checked button, so exclusivity has to go first to
    // reach the state with nothing selected.
    named_child<QButtonGroup>(panel, "layout_mode_group")->setExclusive(false);
    radio(panel, "two_up_radio")->setChecked(false);
    EXPECT_EQ(panel.current_layout_mode(), PrintOptions::LAYOUT_SEQUENTIAL);
}

TEST(PrintSettingsPanelTest, ModeDescriptions) {
    EXPECT_EQ(PrintSettingsPanel::_build_mode_description(QStringLiteral("three-up")),
              QStringLiteral("每张纸排 3 页，适合细长票据连续打印。"));
    // An unknown key gives an empty text, not the description of some default mode.
    EXPECT_EQ(PrintSettingsPanel::_build_mode_description(QStringLiteral("six-up")), QString());
}

// The drawn tiles: the inner two pixels of each tile corner are pure tile fill, and
// each tile carries two text lines whose rows differ from the fill.
TEST(PrintSettingsPanelTest, ModeThumbnailsDrawTheTabulatedTiles) {
    // Position and size in pixels; line1 and line2 are the image rows, counted from the top of the
    // image, where the two text lines cross the tile.
    struct Tile {
        int left, top, width, height, line1, line2;
    };
    struct Case {
        QString key;
        std::vector<Tile> tiles;
    };
    // An unknown key still draws tiles, at the places of four-up's first and last; its row lists
    // only those two.
    const std::vector<Case> cases = {
        {"sequence", {{14, 13, 18, 38, 26, 35}}},
        {"two-up", {{10, 8, 26, 23, 16, 21}, {10, 33, 26, 23, 41, 46}}},
        {"three-up", {{10, 8, 26, 14, 12, 16}, {10, 25, 26, 14, 29, 33}, {10, 42, 26, 14, 46, 50}}},
        {"four-up",
         {{10, 8, 12, 23, 16, 21}, {24, 8, 12, 23, 16, 21}, {10, 33, 12, 23, 41, 46}, {24, 33, 12, 23, 41, 46}}},
        {"unknown", {{10, 8, 12, 23, 16, 21}, {24, 33, 12, 23, 41, 46}}},
    };
    const QColor fill(QStringLiteral("#dce8f2"));
    for (const Case& c : cases) {
        const QImage image = PrintSettingsPanel::_build_mode_thumbnail(c.key).toImage();
        // Stops before any pixel is read if the size differs, since the coordinates in the table
        // hold only for 46 by 64.
        ASSERT_EQ(image.size(), QSize(46, 64));
        EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0) << c.key.toStdString() << ": transparent outside the sheet";
        EXPECT_EQ(image.pixelColor(7, 32), QColor(Qt::white)) << c.key.toStdString() << ": sheet";
        for (const Tile& t : c.tiles) {
            // Last column and row inside the tile. For the sequence tile, 14 + 18 - 1 = 31 and 13
            // + 38 - 1 = 50, so the fill is sampled at (16, 15) and (29, 48).
            const int right = t.left + t.width - 1, bottom = t.top + t.height - 1;
            const std::string where =
                c.key.toStdString() + " tile at " + std::to_string(t.left) + "," + std::to_string(t.top);
            EXPECT_EQ(image.pixelColor(t.left + 2, t.top + 2), fill) << where;
            EXPECT_EQ(image.pixelColor(right - 2, bottom - 2), fill) << where;
            // Two pixels outside must not be fill, which proves neighbouring tiles are separate:
            // four-up's left tile ends at column 21 and the next starts at 24, so column 22 lies
            // in the gap.
            EXPECT_NE(image.pixelColor(t.left - 2, t.top + t.height / 2), fill)
                << where << ": gap or sheet on the left";
            EXPECT_NE(image.pixelColor(t.left + 2, t.top - 2), fill) << where << ": gap or sheet above";
            const int mid_x = t.left + t.width / 2;
            // Any colour other than the fill counts as a text line, so its exact shade is not
            // fixed here.
            EXPECT_NE(image.pixelColor(mid_x, t.line1), fill) << where;
            EXPECT_NE(image.pixelColor(mid_x, t.line2), fill) << where;
        }
    }
}
