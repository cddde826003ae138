/*
 * Declares a settings form whose controls are the sole store of the choices: no PrintConfig is
 * kept between calls. apply_config writes into the controls, get_config assembles a new value from
 * them, and config_changed carries that same value to listeners.
 */
#pragma once

#include "models/PrintConfig.h"

#include <QList>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPainter;
class QRadioButton;
class QSpinBox;

namespace velumo {

// Paper and layout choices of a print configuration. Every user change is
// announced with the whole resulting configuration; loading one is silent.
class PrintSettingsPanel : public QWidget {
    Q_OBJECT
public:
    explicit PrintSettingsPanel(QWidget* parent = nullptr);

    PrintConfig get_config() const;
    // Unlisted combo texts are ignored, numbers are clamped to the spin box ranges, and an unknown
    // layout mode becomes two-up.
    void apply_config(const PrintConfig& config);
    QString current_layout_mode() const;

    // What the card of a mode shows, by mode key: "sequence", "two-up", "three-up", "four-up".
    static QString _build_mode_description(const QString& mode_key);
    // Needs a running GUI application, because it paints on a QPixmap.
    static QPixmap _build_mode_thumbnail(const QString& mode_key);

signals:
    void config_changed(velumo::PrintConfig config);

protected:
    void changeEvent(QEvent* event) override;

private:
    QFrame* _create_mode_card(const QString& mode_key, QRadioButton* radio);
    void _apply_mode_card_text_style(QRadioButton* radio, QLabel* description);
    static void _draw_text_lines(QPainter& painter, const QRect& tile);
    static void _set_combo_value(QComboBox* combo, const QString& value);
    void _bind_change_events();
    void _emit_config_changed();
    void _apply_theme();

    // The controls belong to Qt's parent tree under this panel and are deleted with it, so these
    // pointers are never deleted by hand.
    QGroupBox* group_box = nullptr;
    QComboBox* paper_size_combo = nullptr;
    QComboBox* orientation_combo = nullptr;
    QComboBox* print_quality_combo = nullptr;
    QCheckBox* monochrome_checkbox = nullptr;
    QComboBox* scale_mode_combo = nullptr;
    QCheckBox* crop_checkbox = nullptr;
    QCheckBox* cut_guides_checkbox = nullptr;
    QSpinBox* margin_spin = nullptr;
    QSpinBox* spacing_spin = nullptr;
    QRadioButton* sequence_radio = nullptr;
    QRadioButton* two_up_radio = nullptr;
    QRadioButton* three_up_radio = nullptr;
    QRadioButton* four_up_radio = nullptr;
    QButtonGroup* layout_mode_group = nullptr;
    // Parallel lists in card order, filled by _create_mode_card.
    QList<QFrame*> _mode_cards;
    QList<QRadioButton*> _mode_radios;
    QList<QLabel*> _mode_descriptions;
    // True while _apply_theme runs, which makes changeEvent ignore palette changes.
    bool _is_applying_theme = false;
};

}  // namespace velumo
