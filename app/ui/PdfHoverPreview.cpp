/*
 * Shows a floating card near the cursor with a file name above a page image, or a message where
 * there is no image. The content has to be set before the card is shown, because its size decides
 * where it is placed. Colours are taken from the palette at construction and again whenever the
 * palette changes.
 */
#include "PdfHoverPreview.h"

#include "PanelTheme.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace velumo {

namespace {
constexpr int CURSOR_OFFSET_X = 18;
constexpr int CURSOR_OFFSET_Y = 24;
constexpr int BOTTOM_GAP = 12;
constexpr int IMAGE_PADDING = 16;
}  // namespace

PdfHoverPreview::PdfHoverPreview() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    // Together with not activating, this keeps focus and hover with the widget underneath, even
    // when the card lies under the cursor.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_StyledBackground, true);

    title_label = new QLabel(this);
    title_label->setObjectName(QStringLiteral("title_label"));
    title_label->setWordWrap(true);
    image_label = new QLabel(this);
    image_label->setObjectName(QStringLiteral("image_label"));
    image_label->setFixedSize(IMAGE_BOX_WIDTH, IMAGE_BOX_HEIGHT);
    image_label->setAlignment(Qt::AlignCenter);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(title_label);
    layout->addWidget(image_label);

    _apply_theme();
}

void PdfHoverPreview::set_preview(const QString& file_name, const QPixmap& pixmap, const QString& message) {
    title_label->setText(file_name);
    if (pixmap.isNull()) {
        image_label->setPixmap(QPixmap());
        image_label->setText(message);
        return;
    }
    // The text goes first: QLabel holds one kind of content, and setting text afterwards would
    // drop the pixmap.
    image_label->setText(QString());
    image_label->setPixmap(pixmap.scaled(IMAGE_BOX_WIDTH - IMAGE_PADDING, IMAGE_BOX_HEIGHT - IMAGE_PADDING,
                                         Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void PdfHoverPreview::show_near(const QPoint& global_pos) {
    // The size must be settled first, as the edge checks below use width() and height().
    adjustSize();
    QPoint target = global_pos + QPoint(CURSOR_OFFSET_X, CURSOR_OFFSET_Y);
    if (const QScreen* screen = QGuiApplication::screenAt(global_pos)) {
        const QRect available = screen->availableGeometry();
        // Flips to the cursor's left side. With the cursor at 1900, a width of 300 and a right
        // edge of 1919, 1918 + 300 does not fit, so x becomes 1582.
        if (target.x() + width() > available.right()) target.setX(global_pos.x() - width() - CURSOR_OFFSET_X);
        // Slides up instead of flipping; a card taller than the screen area keeps its top edge
        // visible.
        if (target.y() + height() > available.bottom())
            target.setY(std::max(available.top(), available.bottom() - height() - BOTTOM_GAP));
    }
    move(target);
    show();
}

void PdfHoverPreview::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Setting the style sheets below can raise this event again, and the flag stops that from
    // recursing.
    if (event->type() == QEvent::PaletteChange && !_is_applying_theme) _apply_theme();
}

void PdfHoverPreview::_apply_theme() {
    PanelTheme::ApplyingGuard guard(_is_applying_theme);
    const QPalette pal = palette();
    const QString mid = PanelTheme::color_name(pal.color(QPalette::Mid));
    const QString text = PanelTheme::color_name(pal.color(QPalette::WindowText));
    // The QWidget selector also reaches both child labels; their own sheets, set next, override
    // the properties they name.
    setStyleSheet(QStringLiteral("QWidget { background: %1; border: 1px solid %2; border-radius: 10px; }")
                      .arg(PanelTheme::color_name(pal.color(QPalette::Window)), mid));
    title_label->setStyleSheet(QStringLiteral("color: %1; font-size: 12px; font-weight: 600;").arg(text));
    image_label->setStyleSheet(QStringLiteral("background: %1; border: 1px solid %2; border-radius: 6px; color: %3;")
                                   .arg(PanelTheme::color_name(pal.color(QPalette::Base)), mid,
                                        PanelTheme::color_name(pal.color(QPalette::WindowText).darker(130))));
}

}  // namespace velumo
