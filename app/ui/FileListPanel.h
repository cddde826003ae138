#pragma once

#include "models/PdfFileItem.h"

#include <QHash>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QPushButton;
class QStackedLayout;

namespace velumo {

class PdfHoverPreview;

// The imported files in print order with their recognised total; the owner
// carries out every command the buttons announce and hands back the new sequence.
class FileListPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr double PDF_PREVIEW_ZOOM = 1.35;

    explicit FileListPanel(QWidget* parent = nullptr);
    ~FileListPanel() override;

    void set_items(const std::vector<PdfFileItem>& items);
    QList<int> selected_indexes() const;
    // Makes `row` the current and only selected row (after a move, the moved item).
    void select_row(int row);
    PdfHoverPreview* hover_preview() const { return _hover_preview.get(); }

    int duplicate_count() const { return m_duplicate_count; }
    // The context menu of a row (owned by the caller); nothing below the last row.
    QMenu* context_menu(int row);

signals:
    void add_requested();
    void export_csv_requested();
    void remove_requested();
    void clear_requested();
    void move_up_requested();
    void move_down_requested();
    void export_xlsx_requested();
    void remove_duplicates_requested();
    // Double-click or context menu on a row: the user wants to correct its fields.
    void correct_requested(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QListWidget* list_widget = nullptr;
    void _update_empty_hint();
    void _show_hover_preview(const QString& path, const QPoint& global_pos);
    void _hide_hover_preview();
    QPixmap _get_preview_pixmap(const QString& path);
    void _apply_theme();

    QLabel* title_label = nullptr;
    QPushButton* export_csv_button = nullptr;
    QPushButton* export_xlsx_button = nullptr;
    QPushButton* add_button = nullptr;
    QFrame* list_container = nullptr;
    QStackedLayout* list_stack = nullptr;
    QLabel* empty_hint_label = nullptr;
    QWidget* button_container = nullptr;
    QPushButton* remove_button = nullptr;
    QPushButton* clear_button = nullptr;
    QPushButton* move_up_button = nullptr;
    QPushButton* move_down_button = nullptr;
    // Shown only while the list holds duplicates.
    QPushButton* remove_duplicates_button = nullptr;

    std::unique_ptr<PdfHoverPreview> _hover_preview;
    QHash<QString, QPixmap> _hover_preview_cache;
    bool _is_applying_theme = false;
    int m_duplicate_count = 0;
};

}  // namespace velumo
