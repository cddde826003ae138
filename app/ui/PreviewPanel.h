#pragma once

#include "models/PreviewDocument.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>
#include <utility>

class QHBoxLayout;
class QLabel;
class QListWidget;
class QPushButton;
class QSplitter;
class QThreadPool;
class QTimer;

namespace velumo {

class PagePreviewWidget;

// Page thumbnails beside a zoomable view of the selected page, with the owner's
// action buttons and the zoom and page controls floating over the view.
class PreviewPanel : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPanel(QWidget* parent = nullptr);
    ~PreviewPanel() override;

    void set_action_widgets(const QList<QPushButton*>& widgets);
    void set_document(const PreviewDocument& document);
    void clear_preview();
    void show_previous_page();
    void show_next_page();
    void refresh_current_page();
    void zoom_in();
    void zoom_out();
    void reset_zoom();
    // (width, height) of the image area of a page filling the view at zoom 1.0.
    std::pair<int, int> current_render_target_size() const;

    // True while thumbnails of the current document are still being decoded.
    bool thumbnails_loading() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _show_page(int row);
    void _update_navigation_state(int row);
    void _update_zoom_controls();
    void _layout_preview_surface();
    void _apply_theme();
    QString _overlay_button_style(bool primary) const;
    QString _color_css(const QColor& color) const;
    QSize _thumbnail_fit() const;
    // Badge-marked thumbnail of one page; an empty icon when the page could not be read.
    QIcon _compose_thumbnail_icon(const QImage& thumbnail, int page_number) const;
    void _start_thumbnail_batch(const PreviewDocument& document);
    void _collect_thumbnails();

    QListWidget* thumbnail_list = nullptr;
    QWidget* preview_container = nullptr;
    QWidget* preview_surface = nullptr;
    PagePreviewWidget* preview_widget = nullptr;
    QWidget* top_bar = nullptr;
    QHBoxLayout* action_layout = nullptr;
    QWidget* bottom_bar = nullptr;
    QPushButton* previous_button = nullptr;
    QPushButton* next_button = nullptr;
    QPushButton* zoom_out_button = nullptr;
    QPushButton* zoom_reset_button = nullptr;
    QPushButton* zoom_in_button = nullptr;
    QLabel* zoom_indicator_label = nullptr;
    QLabel* page_indicator_label = nullptr;
    QSplitter* splitter = nullptr;

    struct ThumbnailBatch;
    std::shared_ptr<ThumbnailBatch> _thumbnail_batch;
    QThreadPool* _thumbnail_pool = nullptr;
    QTimer* _thumbnail_timer = nullptr;

    int _page_list_default_width = 132;
    int _page_preview_min_width = 640;
    std::optional<PreviewDocument> _current_document;
    bool _is_applying_theme = false;
};

}  // namespace velumo
