#pragma once

#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

namespace velumo {

// One page image drawn as a sheet of paper, fitted into the view and then
// zoomed; right-button dragging pans a page larger than the view.
class PagePreviewWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr double MIN_ZOOM_FACTOR = 0.6;
    static constexpr double MAX_ZOOM_FACTOR = 3.0;

    explicit PagePreviewWidget(QWidget* parent = nullptr);

    void set_preview_pixmap(const QPixmap& pixmap);
    void clear_preview(const QString& message);
    void set_zoom_factor(double factor);
    void reset_zoom();
    double zoom_factor() const { return _zoom_factor; }

    bool has_pixmap() const { return !_pixmap.isNull(); }
    QString message() const { return _message; }
    QPoint pan_offset() const { return _pan_offset; }
    // Where the sheet is drawn for the current size, zoom and pan; empty without an image.
    QRect page_rect() const;

signals:
    void zoom_changed(double factor);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    static constexpr int VIEW_MARGIN = 18;
    static constexpr int SHEET_BORDER = 8;

    QRect _view_rect() const;
    QSize _page_size(const QSize& view) const;
    QPoint _clamp_pan_offset(const QPoint& offset, std::optional<QSize> page_size = std::nullopt) const;

    QPixmap _pixmap;
    QString _message = QStringLiteral("请先生成预览");
    double _zoom_factor = 1.0;
    QPoint _pan_offset{0, 0};
    bool _dragging = false;
    QPoint _drag_last_pos{0, 0};
};

}  // namespace velumo
