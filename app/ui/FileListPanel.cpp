/*
 * Shows the imported files as a list with a running total, duplicate and correction marks, and a
 * picture of the first page while the pointer is over a row. The buttons and row actions only emit
 * signals; the owner changes its items and passes the whole sequence back through set_items, which
 * rebuilds the rows. Each row carries its file path, which the event filter on the list's viewport
 * reads to show the preview. The row count and m_duplicate_count decide which controls are visible
 * or enabled, so _update_empty_hint must run after both are set.
 */
#include "FileListPanel.h"

#include "PanelTheme.h"
#include "PdfHoverPreview.h"
#include "core/OfdConverter.h"
#include "models/DuplicateFinder.h"
#include "utils/FileTypeRules.h"
#include "utils/MuPdfContext.h"

#include <QEvent>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace velumo {

namespace {
const QString TITLE = QStringLiteral("已导入发票文件");
const QString DUPLICATE_MARK = QStringLiteral("【重复】");
const QString CORRECTED_MARK = QStringLiteral("【已修改】");

// Only the first page is wanted, as an RGB picture without alpha, annotations included.
QImage render_first_page(const QString& path, double zoom) {
    // MuPDF reports errors by longjmp, so its calls are wrapped in ctx.call. The context is
    // declared first and thus destroyed last, after the document and pixmap that were created with
    // it.
    MuPdfContext ctx;
    const QByteArray encoded = QFile::encodeName(path);
    // The pointer refers to the buffer of encoded, which therefore has to stay a named local while
    // the file is opened.
    const char* file_name = encoded.constData();
    FzDocument document(ctx, ctx.call([&] { return fz_open_document(ctx, file_name); }));
    // A document without pages yields a null image, which the caller treats as not previewable.
    if (ctx.call([&] { return fz_count_pages(ctx, document.get()); }) <= 0) return {};
    FzPixmap pixmap(ctx, ctx.call([&] {
        return fz_new_pixmap_from_page_number(ctx, document.get(), 0, fz_scale(float(zoom), float(zoom)),
                                              fz_device_rgb(ctx), 0);
    }));
    // Format_RGB888 expects three bytes per pixel, which holds because alpha is switched off
    // above. The stride is passed along since rows may not follow Qt's default alignment.
    const QImage view(pixmap->samples, pixmap->w, pixmap->h, int(pixmap->stride), QImage::Format_RGB888);
    // The view only borrows the pixmap's samples, and those are released on return, so the pixels
    // must be copied here.
    return view.copy();
}
}  // namespace

FileListPanel::FileListPanel(QWidget* parent) : QWidget(parent), _hover_preview(std::make_unique<PdfHoverPreview>()) {
    title_label = new QLabel(TITLE, this);
    export_csv_button = new QPushButton(QStringLiteral("导出CSV文件"), this);
    add_button = new QPushButton(QStringLiteral("添加文件"), this);
    export_xlsx_button = new QPushButton(QStringLiteral("导出报销汇总表"), this);
    auto* header = new QHBoxLayout;
    header->addWidget(title_label);
    header->addStretch();
    header->addWidget(export_xlsx_button);
    header->addWidget(export_csv_button);
    header->addWidget(add_button);

    list_container = new QFrame(this);
    list_container->setFrameShape(QFrame::StyledPanel);
    list_stack = new QStackedLayout(list_container);
    list_stack->setContentsMargins(0, 0, 0, 0);
    list_widget = new QListWidget(list_container);
    list_widget->setFrameShape(QFrame::NoFrame);
    list_widget->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Without tracking, move events arrive only while a button is held, and hovering would show
    // nothing.
    list_widget->viewport()->setMouseTracking(true);
    // A scrolling list receives its mouse events on the viewport, so a filter on the list widget
    // itself would miss them.
    list_widget->viewport()->installEventFilter(this);
    list_widget->setContextMenuPolicy(Qt::CustomContextMenu);
    empty_hint_label =
        new QLabel(QStringLiteral("将 PDF 或图片文件拖入窗口\n或点击\u201c添加文件\u201d"), list_container);
    empty_hint_label->setAlignment(Qt::AlignCenter);
    // Files dropped anywhere on the window belong to the main window.
    empty_hint_label->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    list_stack->addWidget(list_widget);
    list_stack->addWidget(empty_hint_label);

    button_container = new QWidget(this);
    auto* commands = new QHBoxLayout(button_container);
    commands->setContentsMargins(0, 0, 0, 0);
    remove_button = new QPushButton(QStringLiteral("删除选中"), button_container);
    clear_button = new QPushButton(QStringLiteral("清空"), button_container);
    move_up_button = new QPushButton(QStringLiteral("上移"), button_container);
    move_down_button = new QPushButton(QStringLiteral("下移"), button_container);
    remove_duplicates_button = new QPushButton(QStringLiteral("删除重复发票"), button_container);
    for (QPushButton* button :
         {remove_button, clear_button, move_up_button, move_down_button, remove_duplicates_button})
        commands->addWidget(button);

    // Stable names: tests find the controls by them.
    const std::pair<QObject*, const char*> names[] = {
        {title_label, "title_label"},
        {export_csv_button, "export_csv_button"},
        {export_xlsx_button, "export_xlsx_button"},
        {add_button, "add_button"},
        {list_container, "list_container"},
        {list_stack, "list_stack"},
        {list_widget, "list_widget"},
        {empty_hint_label, "empty_hint_label"},
        {button_container, "button_container"},
        {remove_button, "remove_button"},
        {clear_button, "clear_button"},
        {move_up_button, "move_up_button"},
        {move_down_button, "move_down_button"},
        {remove_duplicates_button, "remove_duplicates_button"},
    };
    for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(list_container, 1);
    layout->addWidget(button_container);

    connect(add_button, &QPushButton::clicked, this, &FileListPanel::add_requested);
    connect(export_csv_button, &QPushButton::clicked, this, &FileListPanel::export_csv_requested);
    connect(remove_button, &QPushButton::clicked, this, &FileListPanel::remove_requested);
    connect(clear_button, &QPushButton::clicked, this, &FileListPanel::clear_requested);
    connect(move_up_button, &QPushButton::clicked, this, &FileListPanel::move_up_requested);
    connect(move_down_button, &QPushButton::clicked, this, &FileListPanel::move_down_requested);
    connect(export_xlsx_button, &QPushButton::clicked, this, &FileListPanel::export_xlsx_requested);
    connect(remove_duplicates_button, &QPushButton::clicked, this, &FileListPanel::remove_duplicates_requested);
    // The signal delivers an item, while the owner works with positions, so the item is translated
    // to its row number.
    connect(list_widget, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* row) { emit correct_requested(list_widget->row(row)); });
    connect(list_widget, &QListWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // On empty space indexAt gives an invalid index whose row is -1, and context_menu then
        // returns null. exec blocks until the menu closes, so the pointer can own the menu for
        // exactly that time, although the list is also its parent.
        const std::unique_ptr<QMenu> menu(context_menu(list_widget->indexAt(pos).row()));
        if (menu) menu->exec(list_widget->viewport()->mapToGlobal(pos));
    });

    // Both calls use the widgets and the hover preview, so they come last. With no rows yet, the
    // second one brings up the hint and disables the exports.
    _apply_theme();
    _update_empty_hint();
}

// Defined here because the header only forward-declares PdfHoverPreview, and unique_ptr needs the
// complete type to delete it.
FileListPanel::~FileListPanel() = default;

// Replaces all rows, which also drops the selection; a caller that wants one afterwards has to
// call select_row.
void FileListPanel::set_items(const std::vector<PdfFileItem>& items) {
    list_widget->clear();
    Money total;
    // Items without an amount are skipped, while rows marked as duplicates still count: 113.00,
    // none and 113.00 again add up to 226.00.
    for (const PdfFileItem& item : items)
        if (const std::optional<Money> amount = item.effective_total_amount()) total += *amount;
    title_label->setText(TITLE + QStringLiteral(" | 总金额 ") + total.toYenString());
    // Marks are worked out from the whole list each time, so they follow every change to it.
    const auto duplicates = DuplicateFinder::find(items);
    m_duplicate_count = 0;
    for (size_t index = 0; index < items.size(); ++index) {
        const PdfFileItem& item = items[index];
        QString text = item.summary();
        QString tip = item.file_path;
        if (item.is_corrected()) {
            text.prepend(CORRECTED_MARK);
            tip += QStringLiteral("\n已手动修改发票号码、开票日期或金额");
        }
        // Prepended after the correction mark, so a row with both reads 【重复】【已修改】 and then its
        // summary.
        if (const auto& match = duplicates[index]) {
            ++m_duplicate_count;
            text.prepend(DUPLICATE_MARK);
            tip += QLatin1Char('\n') + DuplicateFinder::describe(item, items[size_t(match->original)], match->reason);
        }
        // Passing the list as parent appends the row and gives the list ownership of it.
        auto* row = new QListWidgetItem(text, list_widget);
        row->setToolTip(tip);
        // The hover preview takes the path from here, because the visible text is only a summary
        // with marks.
        row->setData(Qt::UserRole, item.file_path);
    }
    _update_empty_hint();
}

// The row number is captured by value when the menu is built, so the menu must not outlive a
// change of the list's order. The duplicates command appears only if the last set_items found
// some.
QMenu* FileListPanel::context_menu(int row) {
    if (row < 0) return nullptr;
    auto* menu = new QMenu(list_widget);
    menu->addAction(QStringLiteral("修改发票信息..."), this, [this, row] { emit correct_requested(row); });
    if (m_duplicate_count > 0)
        menu->addAction(QStringLiteral("删除重复发票"), this, &FileListPanel::remove_duplicates_requested);
    return menu;
}

void FileListPanel::select_row(int row) { list_widget->setCurrentRow(row); }

// Qt does not promise an order for selected indexes, so they are sorted: rows picked as 4, then 1
// come back as 1, 4. The contains test keeps each row single.
QList<int> FileListPanel::selected_indexes() const {
    QList<int> rows;
    for (const QModelIndex& index : list_widget->selectionModel()->selectedIndexes())
        if (!rows.contains(index.row())) rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void FileListPanel::_update_empty_hint() {
    const bool empty = list_widget->count() == 0;
    // The label and the list have no common pointer type of their own, so one branch is cast to
    // QWidget.
    list_stack->setCurrentWidget(empty ? static_cast<QWidget*>(empty_hint_label) : list_widget);
    button_container->setVisible(!empty);
    export_csv_button->setEnabled(!empty);
    export_xlsx_button->setEnabled(!empty);
    remove_duplicates_button->setVisible(m_duplicate_count > 0 && !empty);
    add_button->setEnabled(true);
    // An empty list also loses the total that set_items has just written to the title, and any
    // preview of a row that is gone.
    if (empty) {
        title_label->setText(TITLE);
        _hide_hover_preview();
    }
}

// Only watches: the event goes on to the base filter, which does not consume it, so clicks,
// scrolling and selection still work in the list.
bool FileListPanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_widget->viewport()) {
        switch (event->type()) {
        case QEvent::MouseMove: {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (const QListWidgetItem* row = list_widget->itemAt(mouse->position().toPoint())) {
                const QVariant path = row->data(Qt::UserRole);
                if (path.typeId() == QMetaType::QString)
                    _show_hover_preview(path.toString(), mouse->globalPosition().toPoint());
            } else {
                _hide_hover_preview();
            }
            break;
        }
        // After these events the row under the pointer may have changed or the user is acting on
        // it, so the preview gets out of the way until the next move.
        case QEvent::Leave:
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: _hide_hover_preview(); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FileListPanel::_show_hover_preview(const QString& path, const QPoint& global_pos) {
    const QPixmap pixmap = _get_preview_pixmap(path);
    _hover_preview->set_preview(QFileInfo(path).fileName(), pixmap);
    _hover_preview->show_near(global_pos);
}

void FileListPanel::_hide_hover_preview() { _hover_preview->hide(); }

// Runs for each mouse move over a row, so a picture is rendered once and then served from the
// cache. The key is the listed path, even for an OFD file that is drawn from its converted PDF.
QPixmap FileListPanel::_get_preview_pixmap(const QString& path) {
    if (const auto cached = _hover_preview_cache.constFind(path); cached != _hover_preview_cache.constEnd())
        return *cached;
    QPixmap pixmap;
    if (is_image_file(path)) {
        // A failed read gives a null image rather than an exception, so this branch needs no try
        // block.
        QImageReader reader(path);
        pixmap = QPixmap::fromImage(reader.read());
    } else {
        // A damaged, moved or deleted PDF shows as not previewable; the list keeps working.
        try {
            const QString pdf_path = is_ofd_file(path) ? OfdConverter::cached_pdf(path) : path;
            pixmap = QPixmap::fromImage(render_first_page(pdf_path, PDF_PREVIEW_ZOOM));
        } catch (const std::exception&) {
            pixmap = QPixmap();
        }
    }
    // Failures are not remembered, so a file that becomes readable again gets its preview on a
    // later hover.
    if (!pixmap.isNull()) _hover_preview_cache.insert(path, pixmap);
    return pixmap;
}

void FileListPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    _hide_hover_preview();
    _update_empty_hint();
}

void FileListPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Setting style sheets can itself cause palette changes; the flag keeps those from starting
    // _apply_theme again while it is still running.
    if (event->type() == QEvent::PaletteChange && !_is_applying_theme) _apply_theme();
}

void FileListPanel::_apply_theme() {
    // Constructed before the first style sheet is set, since changeEvent checks this flag.
    PanelTheme::ApplyingGuard guard(_is_applying_theme);
    const QPalette pal = palette();
    const auto color = [&pal](QPalette::ColorRole role) { return PanelTheme::color_name(pal.color(role)); };
    title_label->setStyleSheet(
        QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(color(QPalette::WindowText)));
    empty_hint_label->setStyleSheet(QStringLiteral("color: %1; font-size: 18px; font-weight: 500; "
                                                   "background: transparent;")
                                        .arg(color(QPalette::PlaceholderText)));
    // The QFrame selector also matches the list inside, as QListWidget derives from QFrame; the
    // list's own sheet below removes that border and background again. Colours are written in as
    // fixed text, so the sheets follow a new palette only when this method runs again.
    list_container->setStyleSheet(QStringLiteral("QFrame { border: 1px solid %1; border-radius: 4px; "
                                                 "background: %2; }")
                                      .arg(color(QPalette::Mid), color(QPalette::Base)));
    list_widget->setStyleSheet(
        QStringLiteral("QListWidget { background: transparent; color: %1; border: none; }"
                       "QListWidget::item:selected { background: %2; color: %3; }")
            .arg(color(QPalette::WindowText), color(QPalette::Highlight), color(QPalette::HighlightedText)));
    // The preview is created without a parent and inherits nothing from this panel, so it has to
    // be told separately.
    _hover_preview->_apply_theme();
}

}  // namespace velumo
