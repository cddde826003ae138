#include "core/SheetLayout.h"
#include "models/PrintConfig.h"
#include "utils/ServiceError.h"

#include <gtest/gtest.h>

using namespace velumo;

namespace {

// Cells are handed out row by row from the top of the sheet, in PDF coordinates (origin
// bottom-left), so the first page of "2 合 1" portrait is the upper one.
TEST(SheetLayoutTest, CellsFillRowsFromTheTop) {
    using namespace PrintOptions;
    struct Case {
        QString layout;
        QString orientation;
        int index;
        double x, y;  // expected cell origin
    };
    PrintConfig config;  // A4, margin 8 mm, spacing 4 mm
    const Case cases[] = {
        {LAYOUT_TWO_UP, ORIENTATION_PORTRAIT, 0, 22.6772, 426.6142},
        {LAYOUT_TWO_UP, ORIENTATION_PORTRAIT, 1, 22.6772, 22.6772},
        {LAYOUT_FOUR_UP, ORIENTATION_PORTRAIT, 1, 303.3071, 426.6142},
        {LAYOUT_FOUR_UP, ORIENTATION_PORTRAIT, 2, 22.6772, 22.6772},
        {LAYOUT_THREE_UP, ORIENTATION_LANDSCAPE, 2, 561.2600, 22.6772},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout.toStdString() + " " + std::to_string(c.index));
        config.layout_mode = c.layout;
        config.orientation = c.orientation;
        const auto sheet = SheetLayout::sheet(config, SheetLayout::pages_per_sheet(c.layout));
        const QPointF origin = sheet.cell_origin(c.index);
        EXPECT_NEAR(origin.x(), c.x, 1e-3);
        EXPECT_NEAR(origin.y(), c.y, 1e-3);
        // Every cell lies inside the margins.
        EXPECT_GE(origin.y(), sheet.margin - 1e-9);
        EXPECT_LE(origin.x() + sheet.cell_width, sheet.width - sheet.margin + 1e-9);
    }
}

TEST(SheetLayoutTest, MarginsThatLeaveNoRoomAreRefused) {
    PrintConfig config;
    config.layout_mode = PrintOptions::LAYOUT_FOUR_UP;
    config.margin_mm = 120;
    EXPECT_THROW(SheetLayout::sheet(config, 4), ServiceError);
}

}  // namespace
