/*
 * Drives the page view from outside: mouse and wheel events or setter calls go in, and the page
 * rectangle, pan offset, zoom factor, cursor, signals and painted pixels are checked. The geometry
 * checks rest on one layout: a 636 x 836 widget keeps an 18 pixel margin on each side, leaving a
 * 600 x 800 view that a 600 x 800 image fills at zoom 1.0. Each test builds its own widget, so no
 * zoom or pan carries over. Qt needs a QApplication before the first widget or pixmap is created.
 */
#include "ui/PagePreviewWidget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWheelEvent>

#include <vector>

using namespace velumo;

namespace {

QPixmap solid_pixmap(int width, int height, QColor color = QColor(200, 30, 30)) {
    QPixmap pixmap(width, height);
    pixmap.fill(color);
    return pixmap;
}

// Delivery is synchronous, so the handler has finished on return and no event loop is needed.
// button is the one that caused the event, buttons the set held after it; callers must keep the
// two consistent.
void send_mouse(QWidget& widget, QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(pos), QPointF(widget.mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// A move has no causing button but still reports the held one, and a release no longer counts its
// button as held. The whole distance arrives in a single move, so limits are tested in one jump.
void drag(QWidget& widget, Qt::MouseButton button, QPoint from, QPoint to) {
    send_mouse(widget, QEvent::MouseButtonPress, from, button, button);
    send_mouse(widget, QEvent::MouseMove, to, Qt::NoButton, button);
    send_mouse(widget, QEvent::MouseButtonRelease, to, button, Qt::NoButton);
}

// Returns whether the event ended up accepted, which shows if the widget consumed the wheel or
// left it to its parent.
bool send_wheel(QWidget& widget, int delta) {
    const QPoint pos(widget.width() / 2, widget.height() / 2);
    QWheelEvent event(QPointF(pos), QPointF(widget.mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&widget, &event);
    return event.isAccepted();
}

// Collects the signal values in order of emission. The connection captures this, so a recorder
// must not be copied or moved, and the widget must not emit after the recorder is gone.
struct ZoomRecorder {
    std::vector<double> values;
    explicit ZoomRecorder(PagePreviewWidget& widget) {
        QObject::connect(&widget, &PagePreviewWidget::zoom_changed, [this](double v) { values.push_back(v); });
    }
};

}  // namespace

TEST(PagePreviewWidgetTest, StartsEmptyWithTheGenerateMessage) {
    PagePreviewWidget widget;
    EXPECT_FALSE(widget.has_pixmap());
    EXPECT_EQ(widget.message(), QStringLiteral("请先生成预览"));
    EXPECT_DOUBLE_EQ(widget.zoom_factor(), 1.0);
    EXPECT_EQ(widget.minimumWidth(), 480);
}

TEST(PagePreviewWidgetTest, PageIsFittedIntoTheViewThenZoomed) {
    struct Case {
        QSize widget, image;
        double zoom;
        QRect page;
    };
    // Zoom multiplies the fitted size and the result is centred in the view. At 2.0 the page is
    // 1200 x 1600, so its left edge is 18 + (600 - 1200) / 2 = -282. The 1000 x 500 image is
    // scaled by 0.6 to 600 x 300, giving a top of 18 + (800 - 300) / 2 = 268.
    const std::vector<Case> cases = {
        {{636, 836}, {600, 800}, 1.0, {18, 18, 600, 800}},
        {{636, 836}, {600, 800}, 2.0, {-282, -382, 1200, 1600}},
        {{636, 836}, {1000, 500}, 1.0, {18, 268, 600, 300}},  // wide page centred vertically
        {{636, 836}, {600, 800}, 0.6, {138, 178, 360, 480}},
    };
    for (const Case& c : cases) {
        PagePreviewWidget widget;
        widget.resize(c.widget);
        widget.set_preview_pixmap(solid_pixmap(c.image.width(), c.image.height()));
        widget.set_zoom_factor(c.zoom);
        EXPECT_EQ(widget.page_rect(), c.page) << c.image.width() << "x" << c.image.height() << " at " << c.zoom;
    }
}

TEST(PagePreviewWidgetTest, RightDragPansWithinTheLimitsOfTheZoomedPage) {
    PagePreviewWidget widget;
    widget.resize(636, 836);
    widget.set_preview_pixmap(solid_pixmap(600, 800));

    drag(widget, Qt::RightButton, {300, 300}, {800, 300});
    EXPECT_EQ(widget.pan_offset(), QPoint(0, 0)) << "a fitting page cannot move";

    // The pan limit is half of what the page exceeds the view by: (1200 - 600) / 2 = 300 across
    // and (1600 - 800) / 2 = 400 down. The drags ask for 500 and -1000 and are cut to 300 and
    // -400.
    widget.set_zoom_factor(2.0);
    drag(widget, Qt::RightButton, {100, 300}, {600, 300});
    EXPECT_EQ(widget.pan_offset(), QPoint(300, 0));
    EXPECT_EQ(widget.page_rect().left(), 18) << "page edge meets the view edge";

    drag(widget, Qt::RightButton, {300, 600}, {300, -400});
    EXPECT_EQ(widget.pan_offset(), QPoint(300, -400));

    // Zooming back shrinks the allowed offset.
    widget.set_zoom_factor(1.2);
    // At 1.2 the page is 720 x 960, so the limits drop to 60 and 80 and the signs are kept.
    EXPECT_EQ(widget.pan_offset(), QPoint(60, -80));
}

TEST(PagePreviewWidgetTest, OnlyTheRightButtonDragsAndOnlyWithAnImage) {
    PagePreviewWidget widget;
    widget.resize(636, 836);
    send_mouse(widget, QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(widget.testAttribute(Qt::WA_SetCursor)) << "no drag cursor without an image";
    send_mouse(widget, QEvent::MouseButtonRelease, {100, 100}, Qt::RightButton, Qt::NoButton);

    widget.set_preview_pixmap(solid_pixmap(600, 800));
    // Zooming in gives the page room to move; at 1.0 the offset would stay zero for any button and
    // the check would prove nothing.
    widget.set_zoom_factor(2.0);
    drag(widget, Qt::LeftButton, {100, 100}, {400, 400});
    drag(widget, Qt::MiddleButton, {100, 100}, {400, 400});
    EXPECT_EQ(widget.pan_offset(), QPoint(0, 0));

    send_mouse(widget, QEvent::MouseButtonPress, {100, 100}, Qt::RightButton, Qt::RightButton);
    EXPECT_EQ(widget.cursor().shape(), Qt::ClosedHandCursor);
    send_mouse(widget, QEvent::MouseButtonRelease, {100, 100}, Qt::RightButton, Qt::NoButton);
    EXPECT_EQ(widget.cursor().shape(), Qt::ArrowCursor);
}

TEST(PagePreviewWidgetTest, WheelStepsByATenthBetweenTheLimits) {
    PagePreviewWidget widget;
    widget.resize(636, 836);
    ZoomRecorder zoom(widget);
    EXPECT_FALSE(send_wheel(widget, 120)) << "without an image the wheel goes to the parent";
    EXPECT_TRUE(zoom.values.empty());

    widget.set_preview_pixmap(solid_pixmap(600, 800));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(send_wheel(widget, i % 2 ? 15 : 480)) << "size of the delta is ignored";
    EXPECT_NEAR(widget.zoom_factor(), 2.0, 1e-9);
    // Ten of these steps lead from 2.0 to 3.0 and five hit the limit, so the total is 10 + 10 = 20
    // signals.
    for (int i = 0; i < 15; ++i) send_wheel(widget, 120);
    EXPECT_DOUBLE_EQ(widget.zoom_factor(), 3.0);
    EXPECT_EQ(zoom.values.size(), 20u) << "no signal once the limit is reached";

    widget.set_zoom_factor(0.6);
    // The direct setter call above also emits, so the record is emptied before the step below the
    // lower limit.
    zoom.values.clear();
    send_wheel(widget, -120);
    EXPECT_TRUE(zoom.values.empty());
    EXPECT_FALSE(send_wheel(widget, 0));
}

TEST(PagePreviewWidgetTest, ZoomChangedOnlyOnRealChanges) {
    PagePreviewWidget widget;
    ZoomRecorder zoom(widget);
    widget.reset_zoom();
    // Clamping comes before the comparison with the current zoom: 5 becomes 3.0 and is reported,
    // then 3.0005 also becomes 3.0 and stays silent. Likewise 0.1 is reported as 0.6.
    widget.set_zoom_factor(5);
    widget.set_zoom_factor(3.0005);
    widget.set_zoom_factor(0.1);
    widget.reset_zoom();
    widget.reset_zoom();
    EXPECT_EQ(zoom.values, (std::vector<double>{3.0, 0.6, 1.0}));
}

TEST(PagePreviewWidgetTest, ZoomSurvivesImageChangesAndPanDoesNot) {
    PagePreviewWidget widget;
    widget.resize(636, 836);
    widget.set_preview_pixmap(solid_pixmap(600, 800));
    widget.set_zoom_factor(1.5);
    drag(widget, Qt::RightButton, {300, 300}, {350, 330});
    // Stops here if the drag had no effect, since the zero offset expected after clearing would
    // then mean nothing. At 1.5 the limits are 150 and 200, so the drag by (50, 30) fits.
    ASSERT_NE(widget.pan_offset(), QPoint(0, 0));

    widget.clear_preview(QStringLiteral("预览结果为空"));
    EXPECT_EQ(widget.message(), QStringLiteral("预览结果为空"));
    EXPECT_EQ(widget.pan_offset(), QPoint(0, 0));
    widget.set_preview_pixmap(solid_pixmap(600, 800));
    EXPECT_DOUBLE_EQ(widget.zoom_factor(), 1.5);
    EXPECT_TRUE(widget.message().isEmpty());
}

TEST(PagePreviewWidgetTest, PaintsSheetShadowAndImageOnTheWindowColour) {
    PagePreviewWidget widget;
    widget.resize(636, 836);
    const QColor window = widget.palette().color(QPalette::Window);
    widget.set_preview_pixmap(solid_pixmap(600, 800, QColor(10, 120, 200)));
    const QImage shot = widget.grab().toImage();
    EXPECT_EQ(shot.pixelColor(318, 418), QColor(10, 120, 200)) << "image in the middle";
    EXPECT_EQ(shot.pixelColor(22, 418), QColor(Qt::white)) << "sheet border around the image";
    EXPECT_EQ(shot.pixelColor(9, 418), window) << "background outside the page";
    // The page rectangle ends at row 817, so row 821 lies four pixels below it.
    const QColor shadow = shot.pixelColor(400, 821);  // below the sheet, inside the shadow
    EXPECT_LT(shadow.lightness(), window.lightness());

    // The minimum width of 480 still holds, so it is the height of 30, less than the two 18 pixel
    // margins, that leaves no view.
    widget.resize(30, 30);  // no view left: background and frame only, no crash
    EXPECT_FALSE(widget.grab().isNull());
}
