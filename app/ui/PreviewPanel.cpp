/*
 * Shows a document made of page image files: a thumbnail strip, the selected page beside it, and
 * two control bars floating over that page. The list's current row decides which page is shown.
 * Buttons and set_document only change the row, and its signal leads to _show_page, which loads
 * the image and updates the page indicator. Thumbnails take another path: worker threads decode
 * them into a shared batch, and a timer on the UI thread turns the results into icons. Loading
 * another document or clearing the panel abandons the running batch, so its late results never
 * reach the list.
 */
#include "PreviewPanel.h"

#include "PagePreviewWidget.h"
#include "PanelTheme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSplitter>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

namespace velumo {

namespace {
const QString NO_PREVIEW_MESSAGE = QStringLiteral("请先生成预览");
const QString EMPTY_DOCUMENT_MESSAGE = QStringLiteral("预览结果为空");
const QString PAGE_LOAD_FAILED_MESSAGE = QStringLiteral("页面渲染失败");
const QString EMPTY_PAGE_INDICATOR = QStringLiteral("0 / 0");
// set_action_widgets compares each button's text with this to pick the one drawn in the primary
// style, so renaming that button means changing this as well.
const QString PRIMARY_ACTION_TEXT = QStringLiteral("打印");

constexpr int BAR_INSET = 16;
constexpr int RENDER_TARGET_INSET = 52;  // view margins plus sheet borders of the page view
constexpr double ZOOM_BUTTON_STEP = 0.2;
// Zoom factors are built from steps of 0.2 and can carry rounding errors, so comparing them with a
// limit or with 1.0 needs this slack.
constexpr double ZOOM_EPSILON = 0.001;
const QSize THUMBNAIL_ICON_SIZE(74, 96);
// Added to the icon size to get the size hint of a row: 74 + 34 by 96 + 18 makes 108 by 114
// pixels.
const QSize THUMBNAIL_ROW_EXTRA(34, 18);
// Leaves room at the top left for the page badge, which overlaps only the corner of the thumbnail:
// the badge reaches to 26 and 22, the image begins at 14 and 12.
const QPoint THUMBNAIL_ORIGIN(14, 12);
const QRect BADGE_RECT(0, 0, 26, 22);

// Interval at which the UI thread looks for finished thumbnails; whatever was decoded in the
// meantime is applied in one go.
constexpr int THUMBNAIL_POLL_MS = 40;

// Decoded at thumbnail size; safe on any thread.
QImage decode_thumbnail(const QString& image_path, const QSize& fit) {
    QImageReader reader(image_path);
    const QSize full_size = reader.size();
    // Scaling inside the reader can spare a full-size decode for formats that support it. The
    // aspect ratio is kept: a page of 1000 by 2000 with a fit of 56 by 80 becomes 40 by 80.
    if (full_size.isValid()) reader.setScaledSize(full_size.scaled(fit, Qt::KeepAspectRatio));
    QImage image = reader.read();
    // Catches images whose size was not known before reading; without this they would spill over
    // the icon canvas. A file that cannot be read stays a null image, which later becomes an empty
    // icon.
    if (!image.isNull() && (image.width() > fit.width() || image.height() > fit.height()))
        image = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QPushButton* make_bar_button(const QString& text, int minimum_width, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setFixedHeight(34);
    button->setMinimumWidth(minimum_width);
    return button;
}

QWidget* make_bar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    // Makes the bar paint the background and border that _apply_theme puts in its style sheet.
    bar->setAttribute(Qt::WA_StyledBackground, true);
    return bar;
}

QHBoxLayout* make_bar_layout(QWidget* bar) {
    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(10);
    return layout;
}
}  // namespace

// Thumbnails of one document, decoded on worker threads: decoding full-resolution
// pages one after another would freeze the window for seconds on a long document.
struct PreviewPanel::ThumbnailBatch {
    // Set on the UI thread and read by workers without the mutex, hence atomic. It stops tasks
    // that have not begun decoding; one already decoding runs to its end.
    std::atomic<bool> cancelled{false};
    // Tasks that have not reported yet. Workers lower it under the mutex, together with the
    // append, so a reader that holds the mutex and sees 0 also has every result.
    std::atomic<int> remaining{0};
    // Guards decoded, which workers append to and the UI thread empties.
    QMutex mutex;
    QList<std::pair<int, QImage>> decoded;  // row, thumbnail (null when unreadable)
};

PreviewPanel::PreviewPanel(QWidget* parent) : QWidget(parent) {
    // A pool of its own lets the destructor wait for thumbnail tasks alone, not for unrelated work
    // in the global pool.
    _thumbnail_pool = new QThreadPool(this);
    _thumbnail_pool->setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    _thumbnail_timer = new QTimer(this);
    _thumbnail_timer->setInterval(THUMBNAIL_POLL_MS);
    connect(_thumbnail_timer, &QTimer::timeout, this, &PreviewPanel::_collect_thumbnails);

    thumbnail_list = new QListWidget(this);
    thumbnail_list->setIconSize(THUMBNAIL_ICON_SIZE);
    thumbnail_list->setMinimumWidth(_page_list_default_width);
    thumbnail_list->setMaximumWidth(184);
    thumbnail_list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The rows fill the strip; a horizontal bar would only cover the last thumbnail.
    thumbnail_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    preview_container = new QWidget(this);
    preview_container->setMinimumWidth(_page_preview_min_width);
    auto* container_layout = new QVBoxLayout(preview_container);
    container_layout->setContentsMargins(0, 0, 0, 0);
    preview_surface = new QWidget(preview_container);
    container_layout->addWidget(preview_surface, 1);
    // The bars float over the page view, so the surface places its children itself.
    preview_surface->installEventFilter(this);

    preview_widget = new PagePreviewWidget(preview_surface);

    top_bar = make_bar(preview_surface);
    action_layout = make_bar_layout(top_bar);

    bottom_bar = make_bar(preview_surface);
    auto* navigation_layout = make_bar_layout(bottom_bar);
    previous_button = make_bar_button(QStringLiteral("上一页"), 88, bottom_bar);
    page_indicator_label = new QLabel(EMPTY_PAGE_INDICATOR, bottom_bar);
    page_indicator_label->setAlignment(Qt::AlignCenter);
    page_indicator_label->setMinimumWidth(110);
    next_button = make_bar_button(QStringLiteral("下一页"), 88, bottom_bar);
    navigation_layout->addWidget(previous_button);
    navigation_layout->addWidget(page_indicator_label, 1);
    navigation_layout->addWidget(next_button);

    // The zoom controls join the top bar only with the owner's action widgets.
    zoom_out_button = make_bar_button(QStringLiteral("缩小"), 72, this);
    zoom_reset_button = make_bar_button(QStringLiteral("100%"), 76, this);
    zoom_in_button = make_bar_button(QStringLiteral("放大"), 72, this);
    zoom_indicator_label = new QLabel(QStringLiteral("100%"), this);
    zoom_indicator_label->setAlignment(Qt::AlignCenter);
    zoom_indicator_label->setMinimumWidth(64);
    // Until they join the bar these are children of the panel outside its layout, and would appear
    // in its top left corner once the panel is shown.
    for (QWidget* widget : {static_cast<QWidget*>(zoom_out_button), static_cast<QWidget*>(zoom_reset_button),
                            static_cast<QWidget*>(zoom_in_button), static_cast<QWidget*>(zoom_indicator_label)})
        widget->hide();

    splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setChildrenCollapsible(false);
    splitter->addWidget(thumbnail_list);
    splitter->addWidget(preview_container);
    // Extra width goes to the page view; the strip keeps its size when the panel grows.
    splitter->setStretchFactor(0, 0);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({_page_list_default_width, _page_preview_min_width});

    // Stable names: tests find the controls by them.
    const std::pair<QObject*, const char*> names[] = {
        {thumbnail_list, "thumbnail_list"},
        {preview_container, "preview_container"},
        {preview_surface, "preview_surface"},
        {preview_widget, "preview_widget"},
        {top_bar, "top_bar"},
        {action_layout, "action_layout"},
        {bottom_bar, "bottom_bar"},
        {previous_button, "previous_button"},
        {next_button, "next_button"},
        {zoom_out_button, "zoom_out_button"},
        {zoom_reset_button, "zoom_reset_button"},
        {zoom_in_button, "zoom_in_button"},
        {zoom_indicator_label, "zoom_indicator_label"},
        {page_indicator_label, "page_indicator_label"},
        {splitter, "preview_splitter"},
    };
    for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);
    // Both minimum widths plus 24 spare pixels: 132 + 640 + 24 = 796.
    setMinimumWidth(_page_list_default_width + _page_preview_min_width + 24);

    // Clicks and key presses in the list, the page buttons and set_document all end up here, since
    // each of them changes the current row.
    connect(thumbnail_list, &QListWidget::currentRowChanged, this, &PreviewPanel::_show_page);
    connect(previous_button, &QPushButton::clicked, this, &PreviewPanel::show_previous_page);
    connect(next_button, &QPushButton::clicked, this, &PreviewPanel::show_next_page);
    connect(zoom_out_button, &QPushButton::clicked, this, &PreviewPanel::zoom_out);
    connect(zoom_reset_button, &QPushButton::clicked, this, &PreviewPanel::reset_zoom);
    connect(zoom_in_button, &QPushButton::clicked, this, &PreviewPanel::zoom_in);
    // The signal's value is dropped because _update_zoom_controls reads the factor from the view
    // itself, as it must for its other callers.
    connect(preview_widget, &PagePreviewWidget::zoom_changed, this, [this](double) { _update_zoom_controls(); });

    // These calls style, enable and place the widgets, so they come after the last one has been
    // created.
    _apply_theme();
    _update_zoom_controls();
    _update_navigation_state(-1);
    _layout_preview_surface();
}

PreviewPanel::~PreviewPanel() {
    // Queued tasks see the flag and skip decoding, so the wait lasts only as long as the decodes
    // already under way. Earlier batches were flagged when they were replaced.
    if (_thumbnail_batch) _thumbnail_batch->cancelled = true;
    _thumbnail_pool->waitForDone();
}

void PreviewPanel::set_action_widgets(const QList<QPushButton*>& widgets) {
    // Deleting a layout item does not delete its widget. Earlier action buttons are left without a
    // parent, so the panel no longer owns them; the zoom controls are taken out here too and put
    // back below.
    while (QLayoutItem* item = action_layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->setParent(nullptr);
        delete item;
    }
    for (QPushButton* widget : widgets) {
        action_layout->addWidget(widget);
        widget->setMinimumHeight(36);
        widget->setStyleSheet(_overlay_button_style(widget->text() == PRIMARY_ACTION_TEXT));
        // Changing the parent hides a widget, so it has to be shown again explicitly.
        widget->show();
    }
    action_layout->addStretch();
    for (QWidget* widget : {static_cast<QWidget*>(zoom_out_button), static_cast<QWidget*>(zoom_reset_button),
                            static_cast<QWidget*>(zoom_in_button), static_cast<QWidget*>(zoom_indicator_label)}) {
        action_layout->addWidget(widget);
        widget->show();
    }
    // The new contents change the top bar's size hint, and no layout manages the bar, so it must
    // be placed again by hand.
    _layout_preview_surface();
}

void PreviewPanel::set_document(const PreviewDocument& document) {
    // Stored first, because setCurrentRow below runs _show_page at once, and that looks the page
    // up in this copy.
    _current_document = document;
    preview_widget->reset_zoom();
    thumbnail_list->clear();
    // Items are added in page order, so a row number is also the index into pages; _show_page and
    // _collect_thumbnails depend on that.
    for (const PreviewPage& page : document.pages) {
        auto* item = new QListWidgetItem(QString(), thumbnail_list);
        item->setData(Qt::UserRole, page.image_path);
        item->setSizeHint(thumbnail_list->iconSize() + THUMBNAIL_ROW_EXTRA);
    }
    _start_thumbnail_batch(document);
    if (!document.pages.isEmpty()) {
        thumbnail_list->setCurrentRow(0);
        _update_zoom_controls();
        // Load the page once more after pending layout work has settled the view's size.
        QTimer::singleShot(0, this, &PreviewPanel::refresh_current_page);
        return;
    }
    preview_widget->clear_preview(EMPTY_DOCUMENT_MESSAGE);
    page_indicator_label->setText(EMPTY_PAGE_INDICATOR);
    _update_zoom_controls();
    _update_navigation_state(-1);
}

void PreviewPanel::clear_preview() {
    if (_thumbnail_batch) _thumbnail_batch->cancelled = true;
    _thumbnail_batch.reset();
    _thumbnail_timer->stop();
    thumbnail_list->clear();
    preview_widget->clear_preview(NO_PREVIEW_MESSAGE);
    preview_widget->reset_zoom();
    page_indicator_label->setText(EMPTY_PAGE_INDICATOR);
    // Dropped before the two updates below, which read it: without a document they disable the
    // zoom and page buttons.
    _current_document.reset();
    _update_zoom_controls();
    _update_navigation_state(-1);
}

void PreviewPanel::show_previous_page() {
    const int row = thumbnail_list->currentRow();
    if (row > 0) thumbnail_list->setCurrentRow(row - 1);
}

void PreviewPanel::show_next_page() {
    if (!_current_document) return;
    const int row = thumbnail_list->currentRow();
    // With nothing selected the row is -1, so a document that has pages moves to its first one.
    if (row < _current_document->total_pages() - 1) thumbnail_list->setCurrentRow(row + 1);
}

void PreviewPanel::refresh_current_page() {
    const int row = thumbnail_list->currentRow();
    if (row < 0) return;
    // Called directly because selecting the same row again would emit no signal and so reload
    // nothing.
    _show_page(row);
}

void PreviewPanel::zoom_in() { preview_widget->set_zoom_factor(preview_widget->zoom_factor() + ZOOM_BUTTON_STEP); }

void PreviewPanel::zoom_out() { preview_widget->set_zoom_factor(preview_widget->zoom_factor() - ZOOM_BUTTON_STEP); }

void PreviewPanel::reset_zoom() { preview_widget->reset_zoom(); }

std::pair<int, int> PreviewPanel::current_render_target_size() const {
    int width = preview_widget->width();
    int height = preview_widget->height();
    // Until the view has a size, the container's size stands in, with a floor of 640 by 720, so
    // the result is then at least 588 by 668.
    if (width <= 0 || height <= 0) {
        width = std::max(640, preview_container->width());
        height = std::max(720, preview_container->height());
    }
    // A view of 700 by 900 gives 648 by 848. The floor of 1 keeps both values positive when the
    // view is smaller than the inset.
    return {std::max(1, width - RENDER_TARGET_INSET), std::max(1, height - RENDER_TARGET_INSET)};
}

QSize PreviewPanel::_thumbnail_fit() const {
    const QSize canvas = thumbnail_list->iconSize();
    // The canvas right of and below the image origin, less a 4 pixel edge: 74 - 14 - 4 = 56 wide
    // and 96 - 12 - 4 = 80 high.
    return {canvas.width() - THUMBNAIL_ORIGIN.x() - 4, canvas.height() - THUMBNAIL_ORIGIN.y() - 4};
}

// The pointer doubles as the loading state: _collect_thumbnails drops it only after the last icons
// are set.
bool PreviewPanel::thumbnails_loading() const { return _thumbnail_batch != nullptr; }

void PreviewPanel::_start_thumbnail_batch(const PreviewDocument& document) {
    if (_thumbnail_batch) _thumbnail_batch->cancelled = true;
    // Tasks hold their own reference to the old batch, so it outlives this reset and their late
    // results are discarded with it.
    _thumbnail_batch.reset();
    _thumbnail_timer->stop();
    if (document.pages.isEmpty()) return;
    auto batch = std::make_shared<ThumbnailBatch>();
    // Set before the first task starts, since a task may finish while the loop is still queuing
    // others.
    batch->remaining = int(document.pages.size());
    // Read here because workers must not touch widgets; they get plain copies and no pointer to
    // the panel.
    const QSize fit = _thumbnail_fit();
    for (int row = 0; row < document.pages.size(); ++row) {
        const QString path = document.pages[row].image_path;
        _thumbnail_pool->start([batch, row, path, fit] {
            QImage image;
            // A cancelled task still reports, with a null image, so the count goes down for every
            // task.
            if (!batch->cancelled) image = decode_thumbnail(path, fit);
            QMutexLocker lock(&batch->mutex);
            batch->decoded.append({row, image});
            --batch->remaining;
        });
    }
    _thumbnail_batch = batch;
    _thumbnail_timer->start();
}

void PreviewPanel::_collect_thumbnails() {
    if (!_thumbnail_batch || !_current_document) return;
    QList<std::pair<int, QImage>> decoded;
    bool finished = false;
    {
        // The lock covers only the swap, so workers are not held up while icons are painted. The
        // swap also empties the shared list, so each result is handled once.
        QMutexLocker lock(&_thumbnail_batch->mutex);
        decoded.swap(_thumbnail_batch->decoded);
        finished = _thumbnail_batch->remaining == 0;
    }
    // Results arrive in the order they finish, not in page order, which is why each one carries
    // its row.
    for (const auto& [row, image] : decoded)
        if (QListWidgetItem* item = thumbnail_list->item(row))
            item->setIcon(_compose_thumbnail_icon(image, _current_document->pages[row].page_number));
    if (finished) {
        _thumbnail_batch.reset();
        _thumbnail_timer->stop();
    }
}

QIcon PreviewPanel::_compose_thumbnail_icon(const QImage& image, int page_number) const {
    if (image.isNull()) return QIcon();
    const QSize canvas_size = thumbnail_list->iconSize();
    QPixmap canvas(canvas_size);
    // A new pixmap has undefined contents; without this, the area outside page and badge would
    // show garbage.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
    // Drawn unscaled, at most 56 by 80. A narrower page stays at the left rather than centred, so
    // the badge always sits on its corner.
    painter.drawImage(THUMBNAIL_ORIGIN, image);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(185, 65, 46, 228));
    painter.drawRoundedRect(BADGE_RECT, 8, 8);
    QFont font = painter.font();
    font.setPointSize(9);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(BADGE_RECT, Qt::AlignCenter, QString::number(page_number));
    // The painter has to release the pixmap before it is copied into the icon.
    painter.end();
    return QIcon(canvas);
}

void PreviewPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _layout_preview_surface();
    refresh_current_page();
}

void PreviewPanel::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    _layout_preview_surface();
    // Layouts may still change the view's size after this event, so the reload waits for the event
    // loop. The timer is bound to the panel and does not fire once it is gone.
    QTimer::singleShot(0, this, &PreviewPanel::refresh_current_page);
}

void PreviewPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Setting style sheets can itself raise a palette change; the flag keeps that from starting
    // _apply_theme again from within.
    if (event->type() == QEvent::PaletteChange && !_is_applying_theme) _apply_theme();
}

bool PreviewPanel::eventFilter(QObject* watched, QEvent* event) {
    // Moving the splitter resizes the surface without resizing the panel.
    if (watched == preview_surface && event->type() == QEvent::Resize) _layout_preview_surface();
    // The resize is only observed: the base class returns false, so the surface still receives the
    // event.
    return QWidget::eventFilter(watched, event);
}

void PreviewPanel::_show_page(int row) {
    // Such a row leaves the shown page as it is; set_document and clear_preview blank the view
    // themselves. The row is checked against total_pages(), so that count must not exceed the size
    // of pages.
    if (!_current_document || row < 0 || row >= _current_document->total_pages()) {
        _update_navigation_state(-1);
        return;
    }
    const QPixmap pixmap(_current_document->pages[row].image_path);
    if (pixmap.isNull())
        preview_widget->clear_preview(PAGE_LOAD_FAILED_MESSAGE);
    else
        preview_widget->set_preview_pixmap(pixmap);
    // Also done after a failed load, so the user can move on past an unreadable page.
    _update_navigation_state(row);
}

void PreviewPanel::_update_navigation_state(int row) {
    const int total = _current_document ? _current_document->total_pages() : 0;
    // Rows count from zero, with -1 for none. Of 5 pages, row 0 shows "1 / 5" with only the next
    // button enabled, and row 4 shows "5 / 5" with only the previous one.
    const bool has_pages = total > 0 && row >= 0;
    previous_button->setEnabled(has_pages && row > 0);
    next_button->setEnabled(has_pages && row < total - 1);
    page_indicator_label->setText(has_pages ? QStringLiteral("%1 / %2").arg(row + 1).arg(total) : EMPTY_PAGE_INDICATOR);
}

void PreviewPanel::_update_zoom_controls() {
    const bool has_preview = _current_document && thumbnail_list->count() > 0;
    const double zoom = preview_widget->zoom_factor();
    // Rounded rather than cut off, so a factor of 1.1999 still reads 120%.
    zoom_indicator_label->setText(QString::number(std::lround(zoom * 100)) + QStringLiteral("%"));
    zoom_out_button->setEnabled(has_preview && zoom > PagePreviewWidget::MIN_ZOOM_FACTOR + ZOOM_EPSILON);
    zoom_in_button->setEnabled(has_preview && zoom < PagePreviewWidget::MAX_ZOOM_FACTOR - ZOOM_EPSILON);
    zoom_reset_button->setEnabled(has_preview && std::abs(zoom - 1.0) > ZOOM_EPSILON);
}

void PreviewPanel::_layout_preview_surface() {
    const QSize surface = preview_surface->size();
    // The view fills the whole surface, behind the bars as well, and follows it even when it
    // shrinks to nothing.
    preview_widget->setGeometry(QRect(QPoint(0, 0), surface));
    if (surface.width() <= 0 || surface.height() <= 0) return;
    // A surface 800 wide leaves 768; a top bar with a hint of 600 then starts at x 100.
    const int available_width = std::max(0, surface.width() - 2 * BAR_INSET);

    top_bar->adjustSize();
    const QSize top_hint = top_bar->sizeHint();
    const int top_width = std::min(top_hint.width(), available_width);
    top_bar->setGeometry((surface.width() - top_width) / 2, BAR_INSET, top_width, top_hint.height());

    const QSize bottom_hint = bottom_bar->sizeHint();
    // The 320 minimum gives way on a narrow surface: at 300 wide the bar gets 268.
    const int bottom_width = std::min(std::max(320, bottom_hint.width()), available_width);
    bottom_bar->setGeometry((surface.width() - bottom_width) / 2, surface.height() - bottom_hint.height() - BAR_INSET,
                            bottom_width, bottom_hint.height());
    top_bar->raise();
    bottom_bar->raise();
}

QString PreviewPanel::_color_css(const QColor& color) const { return PanelTheme::color_css(color); }

QString PreviewPanel::_overlay_button_style(bool primary) const {
    const QPalette pal = palette();
    const bool dark = PanelTheme::is_dark(pal);
    const QColor base = pal.color(QPalette::Base);
    const QString shape = QStringLiteral("border-radius: 8px; padding: 0px 14px;");
    if (primary) {
        const QColor highlight = pal.color(QPalette::Highlight);
        // Dark palettes get a near-white button with dark text, light ones the system highlight.
        // darker(105) divides the brightness by 1.05, so 210 becomes 200.
        const QColor normal = dark ? QColor(QStringLiteral("#f5f7fa")) : highlight;
        const QColor text = dark ? QColor(QStringLiteral("#1e2329")) : pal.color(QPalette::HighlightedText);
        const QColor hover = dark ? QColor(QStringLiteral("#ffffff")) : highlight.darker(105);
        const QColor pressed = dark ? QColor(QStringLiteral("#e7ebf0")) : highlight.darker(115);
        const QColor disabled = dark ? QColor(255, 255, 255, 56) : base.darker(104);
        const QColor disabled_text =
            dark ? QColor(255, 255, 255, 140) : PanelTheme::with_alpha(pal.color(QPalette::WindowText), 110);
        return QStringLiteral(
                   "QPushButton { background: %1; color: %2; border: none; font-weight: 600; %3 }"
                   "QPushButton:hover { background: %4; }"
                   "QPushButton:pressed { background: %5; }"
                   "QPushButton:disabled { background: %6; color: %7; }")
            .arg(_color_css(normal), _color_css(text), shape, _color_css(hover), _color_css(pressed),
                 _color_css(disabled), _color_css(disabled_text));
    }
    const QColor mid = pal.color(QPalette::Mid);
    // On dark palettes the states are white veils over the bar: alpha 20, 36 and 52 of 255 are
    // about 8, 14 and 20 percent.
    const QColor normal = dark ? QColor(255, 255, 255, 20) : base.darker(102);
    const QColor text = dark ? QColor(QStringLiteral("#f3f5f7")) : pal.color(QPalette::WindowText);
    const QColor border = dark ? QColor(255, 255, 255, 31) : mid.darker(108);
    const QColor hover = dark ? QColor(255, 255, 255, 36) : base.darker(106);
    const QColor pressed = dark ? QColor(255, 255, 255, 52) : base.darker(112);
    const QColor disabled = dark ? QColor(255, 255, 255, 13) : base.darker(101);
    const QColor disabled_text =
        dark ? QColor(255, 255, 255, 115) : PanelTheme::with_alpha(pal.color(QPalette::PlaceholderText), 130);
    const QColor disabled_border = dark ? QColor(255, 255, 255, 20) : mid;
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: 1px solid %3; font-weight: 500; %4 }"
               "QPushButton:hover { background: %5; }"
               "QPushButton:pressed { background: %6; }"
               "QPushButton:disabled { background: %7; color: %8; border-color: %9; }")
        .arg(_color_css(normal), _color_css(text), _color_css(border), shape, _color_css(hover), _color_css(pressed),
             _color_css(disabled), _color_css(disabled_text), _color_css(disabled_border));
}

void PreviewPanel::_apply_theme() {
    PanelTheme::ApplyingGuard guard(_is_applying_theme);
    const QPalette pal = palette();
    const bool dark = PanelTheme::is_dark(pal);
    const QColor overlay_border =
        dark ? QColor(255, 255, 255, 28) : PanelTheme::with_alpha(pal.color(QPalette::Mid), 150);
    const QColor bar_background =
        dark ? QColor(38, 44, 52, 188) : PanelTheme::with_alpha(pal.color(QPalette::Base), 236);
    // Without a selector the sheet also reaches the bar's children, so the buttons and indicator
    // labels carry sheets of their own.
    const QString bar_style = QStringLiteral("background: %1; border: 1px solid %2; border-radius: 12px;")
                                  .arg(_color_css(bar_background), _color_css(overlay_border));
    top_bar->setStyleSheet(bar_style);
    bottom_bar->setStyleSheet(bar_style);

    const QColor indicator_background =
        dark ? QColor(42, 48, 58, 220) : PanelTheme::with_alpha(pal.color(QPalette::Window), 245);
    const QColor indicator_text =
        dark ? pal.color(QPalette::PlaceholderText).lighter(120) : pal.color(QPalette::WindowText);
    // Only three values are filled in here. The marker %4 stays in the text, and the arg(10) and
    // arg(8) calls below replace it with each label's padding.
    const QString indicator_style =
        QStringLiteral(
            "QLabel { background: %1; color: %2; border: 1px solid %3; border-radius: 14px; "
            "font-size: 13px; font-weight: 600; padding: 0px %4px; }")
            .arg(_color_css(indicator_background), _color_css(indicator_text), _color_css(overlay_border));
    page_indicator_label->setStyleSheet(indicator_style.arg(10));
    zoom_indicator_label->setStyleSheet(indicator_style.arg(8));

    const int window_lightness = pal.color(QPalette::Window).lightness();
    const QColor base = pal.color(QPalette::Base);
    // Hovering shifts the row away from the base colour in the visible direction: darker on a
    // light window, lighter on a dark one.
    const QColor hover = window_lightness > 128 ? base.darker(104) : base.lighter(108);
    thumbnail_list->setStyleSheet(
        QStringLiteral("QListWidget { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                       "padding: 6px; }"
                       "QListWidget::item { padding: 8px 10px; border-radius: 6px; }"
                       "QListWidget::item:hover { background: %6; }"
                       "QListWidget::item:selected { background: %4; color: %5; }")
            .arg(PanelTheme::color_name(base), PanelTheme::color_name(pal.color(QPalette::WindowText)),
                 PanelTheme::color_name(pal.color(QPalette::Mid)),
                 PanelTheme::color_name(pal.color(QPalette::Highlight)),
                 PanelTheme::color_name(pal.color(QPalette::HighlightedText)), PanelTheme::color_name(hover)));

    const QString button_style = _overlay_button_style(false);
    for (QPushButton* button : {previous_button, next_button, zoom_out_button, zoom_reset_button, zoom_in_button})
        button->setStyleSheet(button_style);
}

}  // namespace velumo
