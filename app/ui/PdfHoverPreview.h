#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QWidget>

class QLabel;

namespace velumo {

// The popup beside the cursor that shows a file's name and first page. It is a
// tool tip window: showing it never takes focus and it never receives clicks.
class PdfHoverPreview : public QWidget {
    Q_OBJECT
public:
    static constexpr int IMAGE_BOX_WIDTH = 440;
    static constexpr int IMAGE_BOX_HEIGHT = 600;

    PdfHoverPreview();

    void set_preview(const QString& file_name, const QPixmap& pixmap,
                     const QString& message = QStringLiteral("无法预览"));
    void show_near(const QPoint& global_pos);

protected:
    void changeEvent(QEvent* event) override;

private:
    void _apply_theme();

    QLabel* title_label = nullptr;
    QLabel* image_label = nullptr;
    bool _is_applying_theme = false;

    friend class FileListPanel;
};

}  // namespace velumo
