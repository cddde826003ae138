/*
 * Draws one page image as a paper sheet centred in the widget, which the wheel zooms and the right
 * button drags. Input changes the zoom factor or pan offset and requests a repaint; the sheet's
 * place is then worked out afresh from the widget's current size. The pan offset is measured from
 * the centred position, so (0, 0) means centred at any zoom. A null pixmap is the empty state: the
 * message is painted instead, and wheel and press events are ignored.
 */
#include "PagePreviewWidget.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velumo {

namespace {
constexpr double ZOOM_EPSILON = 0.001;
constexpr double WHEEL_STEP = 0.1;

// floor((a - b) / 2) for a page larger than the view, where the difference is negative.
int half_floor(int difference) { return static_cast<int>(std::floor(difference / 2.0)); }
}  // namespace

PagePreviewWidget::PagePreviewWidget(QWidget* parent) : QWidget(parent) { setMinimumWidth(480); }

// The zoom factor survives a change of image, while the pan returns to the centre.
void PagePreviewWidget::set_preview_pixmap(const QPixmap& pixmap) {
    _pixmap = pixmap;
    _message.clear();
    _pan_offset = QPoint(0, 0);
    update();
}

void PagePreviewWidget::clear_preview(const QString& message) {
    _pixmap = QPixmap();
    _message = message;
    _pan_offset = QPoint(0, 0);
    update();
}

void PagePreviewWidget::set_zoom_factor(double factor) {
    const double clamped = std::clamp(factor, MIN_ZOOM_FACTOR, MAX_ZOOM_FACTOR);
    // Comparing after the clamp means a wheel step at either limit ends here, with no signal and
    // no repaint.
    if (std::abs(clamped - _zoom_factor) < ZOOM_EPSILON) return;
    _zoom_factor = clamped;
    // The new factor must already be stored, because the clamp derives the page size from it;
    // zooming out shrinks the allowed pan.
    _pan_offset = _clamp_pan_offset(_pan_offset);
    emit zoom_changed(_zoom_factor);
    update();
}

void PagePreviewWidget::reset_zoom() {
    _pan_offset = QPoint(0, 0);
    set_zoom_factor(1.0);
}

QRect PagePreviewWidget::_view_rect() const {
    return rect().adjusted(VIEW_MARGIN, VIEW_MARGIN, -VIEW_MARGIN, -VIEW_MARGIN);
}

// Fits the image to the view's width, or to its height if that would be too tall, then applies the
// zoom. A 500x1000 image in a 600x400 view first gives 600x1200, then 200x400, and 300x600 at zoom
// 1.5. The pixmap must not be null, since its height is a divisor.
QSize PagePreviewWidget::_page_size(const QSize& view) const {
    const double ratio = double(_pixmap.width()) / double(_pixmap.height());
    int width = view.width();
    int height = static_cast<int>(view.width() / ratio);
    if (height > view.height()) {
        height = view.height();
        width = static_cast<int>(view.height() * ratio);
    }
    return QSize(std::max(1, static_cast<int>(width * _zoom_factor)),
                 std::max(1, static_cast<int>(height * _zoom_factor)));
}

QPoint PagePreviewWidget::_clamp_pan_offset(const QPoint& offset, std::optional<QSize> page_size) const {
    const QRect view = _view_rect();
    if (!page_size) {
        // Also covers an image cleared in mid-drag: later moves then yield a zero offset.
        if (_pixmap.isNull() || view.width() <= 0 || view.height() <= 0) return QPoint(0, 0);
        page_size = _page_size(view.size());
    }
    // Half the overhang is the furthest a centred page can move before its edge reaches the view's
    // edge. A 300x600 page in a 600x400 view gets 0 sideways and 100 up or down.
    const int max_x = std::max(0, half_floor(page_size->width() - view.width()));
    const int max_y = std::max(0, half_floor(page_size->height() - view.height()));
    return QPoint(std::clamp(offset.x(), -max_x, max_x), std::clamp(offset.y(), -max_y, max_y));
}

QRect PagePreviewWidget::page_rect() const {
    const QRect view = _view_rect();
    if (_pixmap.isNull() || view.width() <= 0 || view.height() <= 0) return {};
    const QSize page = _page_size(view.size());
    const QPoint pan = _clamp_pan_offset(_pan_offset, page);
    return QRect(view.left() + half_floor(view.width() - page.width()) + pan.x(),
                 view.top() + half_floor(view.height() - page.height()) + pan.y(), page.width(), page.height());
}

void PagePreviewWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform | QPainter::TextAntialiasing);
    painter.fillRect(rect(), palette().color(QPalette::Window));

    painter.setPen(QPen(palette().color(QPalette::Mid), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), 10, 10);

    if (_pixmap.isNull()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(rect(), Qt::AlignCenter, _message);
        return;
    }
    const QRect view = _view_rect();
    if (view.width() <= 0 || view.height() <= 0) return;

    // A resize may leave the stored offset beyond what the page now allows.
    _pan_offset = _clamp_pan_offset(_pan_offset, _page_size(view.size()));
    // Painted back to front: shadow, white sheet, then image, so the shadow shows only where it
    // sticks out past the sheet.
    const QRect page = page_rect();

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, 20));
    painter.drawRoundedRect(QRect(page.left() + 6, page.top() + 8, page.width(), page.height() + 2), 6, 6);

    painter.setPen(QPen(QColor(QStringLiteral("#c5cbd3")), 1));
    painter.setBrush(QColor(QStringLiteral("#ffffff")));
    painter.drawRoundedRect(page, 4, 4);

    const QRect image_rect = page.adjusted(SHEET_BORDER, SHEET_BORDER, -SHEET_BORDER, -SHEET_BORDER);
    if (image_rect.width() <= 0 || image_rect.height() <= 0) return;
    // Taking the same border off both sides changes the proportions, so the image is fitted again
    // and centred. A 200x400 sheet leaves 184x384, where a 1:2 image becomes 184x368 with 8 pixels
    // spare above and below.
    const QPixmap scaled = _pixmap.scaled(image_rect.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    painter.drawPixmap(image_rect.left() + (image_rect.width() - scaled.width()) / 2,
                       image_rect.top() + (image_rect.height() - scaled.height()) / 2, scaled);
}

void PagePreviewWidget::wheelEvent(QWheelEvent* event) {
    const int delta = event->angleDelta().y();
    if (_pixmap.isNull() || delta == 0) {
        event->ignore();
        return;
    }
    // One step per event, whatever the size of the delta.
    set_zoom_factor(_zoom_factor + (delta > 0 ? WHEEL_STEP : -WHEEL_STEP));
    event->accept();
}

void PagePreviewWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton || _pixmap.isNull()) {
        event->ignore();
        return;
    }
    _dragging = true;
    _drag_last_pos = event->position().toPoint();
    setCursor(Qt::ClosedHandCursor);
    event->accept();
}

void PagePreviewWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragging) {
        event->ignore();
        return;
    }
    const QPoint position = event->position().toPoint();
    const QPoint delta = position - _drag_last_pos;
    // Movement is taken from the previous event, not from the press. Travel beyond the pan limit
    // is thus dropped, and the page follows at once when the pointer turns back.
    _drag_last_pos = position;
    _pan_offset = _clamp_pan_offset(_pan_offset + delta);
    update();
    event->accept();
}

void PagePreviewWidget::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::RightButton || !_dragging) {
        event->ignore();
        return;
    }
    _dragging = false;
    unsetCursor();
    event->accept();
}

void PagePreviewWidget::leaveEvent(QEvent* event) {
    // A drag may leave the widget while the button is held, so the closed hand stays until
    // release.
    if (!_dragging) unsetCursor();
    QWidget::leaveEvent(event);
}

}  // namespace velumo
