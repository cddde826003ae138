/*
 * Builds the form of paper, quality, scaling and page-layout controls and turns their state into a
 * PrintConfig and back. The constructor creates the controls, wraps the four layout radios in
 * cards, styles them and only then connects their change signals, so the defaults it sets announce
 * nothing. A later user change runs through _emit_config_changed, which reads the controls again
 * with get_config and sends out the result. apply_config goes the other way with the controls'
 * signals blocked. A palette change leads back into _apply_theme, which recolours the group box
 * and the cards through the lists that _create_mode_card filled.
 */
#include "PrintSettingsPanel.h"

#include "PanelTheme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <vector>

namespace velumo {

namespace {
// These keys select a card's picture and description. They do not reach PrintConfig, whose
// layout_mode holds the label of the checked radio instead.
const QString KEY_SEQUENCE = QStringLiteral("sequence");
const QString KEY_TWO_UP = QStringLiteral("two-up");
const QString KEY_THREE_UP = QStringLiteral("three-up");
const QString KEY_FOUR_UP = QStringLiteral("four-up");

// On the 46 by 64 canvas the sheet covers x 5 to 40 and y 3 to 60. Taking the inset of 5 off each
// side leaves an area of 26 by 48 pixels for the tiles, starting at (10, 8).
const QRect THUMBNAIL_SHEET(5, 3, 36, 58);
constexpr int THUMBNAIL_INSET = 5;
constexpr double TILE_GAP = 3.0;

QComboBox* make_combo(const QStringList& entries, QWidget* parent) {
    auto* combo = new QComboBox(parent);
    combo->addItems(entries);
    return combo;
}

QCheckBox* make_checkbox(const QString& text, const QString& tool_tip, QWidget* parent) {
    auto* checkbox = new QCheckBox(text, parent);
    checkbox->setToolTip(tool_tip);
    return checkbox;
}

// The range goes in before the value because setValue clamps to the range in force at that moment.
QSpinBox* make_spin(int maximum, int value, QWidget* parent) {
    auto* spin = new QSpinBox(parent);
    spin->setRange(0, maximum);
    spin->setSingleStep(1);
    spin->setValue(value);
    return spin;
}

// Tiles of a mode thumbnail: the inner area cut by fractional tile sizes, each
// edge moved by a whole number of pixels (the fraction cut toward zero).
std::vector<QRect> mode_tiles(const QString& mode_key, const QRect& inner) {
    if (mode_key == KEY_SEQUENCE) return {inner.adjusted(4, 5, -4, -5)};
    if (mode_key == KEY_TWO_UP) {
        // For the inner height of 48, (48 - 3) / 2 + 3 = 25.5 is cut to 25. The two tiles are then
        // 23 rows high and start at y 8 and 33, which leaves two free rows between them.
        const int step = int((inner.height() - TILE_GAP) / 2 + TILE_GAP);
        return {inner.adjusted(0, 0, 0, -step), inner.adjusted(0, step, 0, 0)};
    }
    if (mode_key == KEY_THREE_UP) {
        // The same height gives (48 - 6) / 3 + 3 = 17 with no fraction, so tiles of 14 rows start
        // at y 8, 25 and 42 and the full gap of 3 remains.
        const int step = int((inner.height() - 2 * TILE_GAP) / 3 + TILE_GAP);
        return {inner.adjusted(0, 0, 0, -2 * step), inner.adjusted(0, step, 0, -step),
                inner.adjusted(0, 2 * step, 0, 0)};
    }
    // Any key not matched above ends here as a grid of two by two. The width of 26 gives 11.5 + 3
    // = 14.5, cut to 14, so the columns are 12 pixels wide and start at x 10 and 24.
    const int down = int((inner.height() - TILE_GAP) / 2 + TILE_GAP);
    const int across = int((inner.width() - TILE_GAP) / 2 + TILE_GAP);
    return {inner.adjusted(0, 0, -across, -down), inner.adjusted(across, 0, 0, -down),
            inner.adjusted(0, down, -across, 0), inner.adjusted(across, down, 0, 0)};
}
}  // namespace

PrintSettingsPanel::PrintSettingsPanel(QWidget* parent) : QWidget(parent) {
    group_box = new QGroupBox(QStringLiteral("纸张与拼版设置"), this);
    group_box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);

    paper_size_combo = make_combo({PrintOptions::PAPER_A4, PrintOptions::PAPER_A5}, group_box);
    orientation_combo =
        make_combo({PrintOptions::ORIENTATION_PORTRAIT, PrintOptions::ORIENTATION_LANDSCAPE}, group_box);
    print_quality_combo = make_combo(
        {PrintOptions::QUALITY_DRAFT, PrintOptions::QUALITY_STANDARD, PrintOptions::QUALITY_HIGH}, group_box);
    scale_mode_combo = make_combo({PrintOptions::SCALE_KEEP, PrintOptions::SCALE_FIT}, group_box);
    monochrome_checkbox =
        make_checkbox(QStringLiteral("黑白打印"), QStringLiteral("启用后，打印预览将按黑白灰度方式显示"), group_box);
    crop_checkbox = make_checkbox(QStringLiteral("自动裁切空白"),
                                  QStringLiteral("按常见电子发票模板规则自动裁掉明显空白区域，默认关闭"), group_box);
    cut_guides_checkbox = make_checkbox(QStringLiteral("打印裁剪虚线"),
                                        QStringLiteral("在拼版页面之间增加裁剪虚线，方便打印后手工裁切"), group_box);
    margin_spin = make_spin(30, 8, group_box);
    spacing_spin = make_spin(20, 4, group_box);

    paper_size_combo->setCurrentText(PrintOptions::PAPER_A4);
    orientation_combo->setCurrentText(PrintOptions::ORIENTATION_PORTRAIT);
    print_quality_combo->setCurrentText(PrintOptions::QUALITY_STANDARD);
    print_quality_combo->setToolTip(QStringLiteral("草稿 150 DPI，标准 200 DPI，高清 300 DPI"));
    scale_mode_combo->setCurrentText(PrintOptions::SCALE_KEEP);

    sequence_radio = new QRadioButton(PrintOptions::LAYOUT_SEQUENTIAL, group_box);
    two_up_radio = new QRadioButton(PrintOptions::LAYOUT_TWO_UP, group_box);
    three_up_radio = new QRadioButton(PrintOptions::LAYOUT_THREE_UP, group_box);
    four_up_radio = new QRadioButton(PrintOptions::LAYOUT_FOUR_UP, group_box);
    // Each radio later moves into a card of its own, and Qt's automatic exclusivity works only
    // among buttons with the same parent. The group is what keeps the four exclusive.
    layout_mode_group = new QButtonGroup(this);
    layout_mode_group->setExclusive(true);
    for (QRadioButton* radio : {sequence_radio, two_up_radio, three_up_radio, four_up_radio})
        layout_mode_group->addButton(radio);
    two_up_radio->setChecked(true);

    // This layout has no parent until form->addRow takes it over together with the cards in it.
    auto* cards = new QHBoxLayout;
    cards->setSpacing(12);
    cards->addWidget(_create_mode_card(KEY_SEQUENCE, sequence_radio));
    cards->addWidget(_create_mode_card(KEY_TWO_UP, two_up_radio));
    cards->addWidget(_create_mode_card(KEY_THREE_UP, three_up_radio));
    cards->addWidget(_create_mode_card(KEY_FOUR_UP, four_up_radio));
    cards->addStretch();

    auto* form = new QFormLayout(group_box);
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
    form->addRow(QStringLiteral("纸张"), paper_size_combo);
    form->addRow(QStringLiteral("方向"), orientation_combo);
    form->addRow(QStringLiteral("打印质量"), print_quality_combo);
    form->addRow(QStringLiteral("黑白打印"), monochrome_checkbox);
    form->addRow(QStringLiteral("拼版模式"), cards);
    form->addRow(QStringLiteral("缩放"), scale_mode_combo);
    form->addRow(QStringLiteral("空白裁切"), crop_checkbox);
    form->addRow(QStringLiteral("裁剪辅助"), cut_guides_checkbox);
    form->addRow(QStringLiteral("边距(mm)"), margin_spin);
    form->addRow(QStringLiteral("间距(mm)"), spacing_spin);

    // Stable names: tests find the controls by them.
    const std::pair<QObject*, const char*> names[] = {
        {group_box, "group_box"},
        {paper_size_combo, "paper_size_combo"},
        {orientation_combo, "orientation_combo"},
        {print_quality_combo, "print_quality_combo"},
        {monochrome_checkbox, "monochrome_checkbox"},
        {scale_mode_combo, "scale_mode_combo"},
        {crop_checkbox, "crop_checkbox"},
        {cut_guides_checkbox, "cut_guides_checkbox"},
        {margin_spin, "margin_spin"},
        {spacing_spin, "spacing_spin"},
        {sequence_radio, "sequence_radio"},
        {two_up_radio, "two_up_radio"},
        {three_up_radio, "three_up_radio"},
        {four_up_radio, "four_up_radio"},
        {layout_mode_group, "layout_mode_group"},
    };
    for (const auto& [object, name] : names) object->setObjectName(QLatin1String(name));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(group_box, 1);

    // Both calls walk the lists filled by _create_mode_card, so they have to follow the creation
    // of the cards. Connecting last also keeps the initial values from emitting config_changed.
    _apply_theme();
    _bind_change_events();
}

// Puts the radio and its thumbnail side by side above the description, and records the card for
// later restyling. Call it once per radio, since each call appends to the three lists.
QFrame* PrintSettingsPanel::_create_mode_card(const QString& mode_key, QRadioButton* radio) {
    auto* card = new QFrame(group_box);
    card->setFrameShape(QFrame::StyledPanel);
    auto* card_layout = new QVBoxLayout(card);
    card_layout->setContentsMargins(8, 8, 8, 8);
    card_layout->setSpacing(4);

    auto* thumbnail = new QLabel(card);
    thumbnail->setPixmap(_build_mode_thumbnail(mode_key));
    thumbnail->setAlignment(Qt::AlignCenter);
    auto* top_row = new QHBoxLayout;
    top_row->setContentsMargins(0, 0, 0, 0);
    top_row->setSpacing(6);
    // The radio was created as a child of the group box. From here on the card is its parent and
    // deletes it, while its membership in layout_mode_group is unaffected.
    radio->setParent(card);
    top_row->addWidget(radio, 0, Qt::AlignLeft | Qt::AlignVCenter);
    top_row->addWidget(thumbnail, 0, Qt::AlignLeft | Qt::AlignVCenter);
    top_row->addStretch();

    auto* description = new QLabel(_build_mode_description(mode_key), card);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    card_layout->addLayout(top_row);
    card_layout->addWidget(description);

    _apply_mode_card_text_style(radio, description);
    // The three appends belong together: _apply_theme uses one index for a radio and its
    // description, so the lists must keep equal length and order.
    _mode_cards.append(card);
    _mode_radios.append(radio);
    _mode_descriptions.append(description);
    return card;
}

// An unknown key gives an empty text, whereas mode_tiles draws such a key as four tiles. A new
// mode therefore needs a branch in both places.
QString PrintSettingsPanel::_build_mode_description(const QString& mode_key) {
    if (mode_key == KEY_SEQUENCE) return QStringLiteral("每张纸显示 1 页，按原始顺序连续排版。");
    if (mode_key == KEY_TWO_UP) return QStringLiteral("每张纸排 2 页，适合默认报销打印。");
    if (mode_key == KEY_THREE_UP) return QStringLiteral("每张纸排 3 页，适合细长票据连续打印。");
    if (mode_key == KEY_FOUR_UP) return QStringLiteral("每张纸排 4 页，适合节省纸张。");
    return {};
}

// Paints a white sheet on a transparent canvas, then the tiles from mode_tiles with two strokes in
// each. The colours are fixed, so a theme change does not require the picture to be rebuilt.
QPixmap PrintSettingsPanel::_build_mode_thumbnail(const QString& mode_key) {
    QPixmap canvas(46, 64);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing, true);

    painter.setPen(QPen(QColor(QStringLiteral("#9aa1a9")), 1));
    painter.setBrush(QColor(QStringLiteral("#ffffff")));
    painter.drawRoundedRect(THUMBNAIL_SHEET, 4, 4);

    const QRect inner = THUMBNAIL_SHEET.adjusted(THUMBNAIL_INSET, THUMBNAIL_INSET, -THUMBNAIL_INSET, -THUMBNAIL_INSET);
    for (const QRect& tile : mode_tiles(mode_key, inner)) {
        // The pen is set again for every tile because _draw_text_lines leaves its own pen on the
        // painter.
        painter.setPen(QPen(QColor(QStringLiteral("#537188")), 1));
        painter.setBrush(QColor(QStringLiteral("#dce8f2")));
        painter.drawRoundedRect(tile, 2, 2);
        _draw_text_lines(painter, tile);
    }
    // The return value is formed before the painter's destructor would run, so painting is ended
    // explicitly first.
    painter.end();
    return canvas;
}

void PrintSettingsPanel::_draw_text_lines(QPainter& painter, const QRect& tile) {
    painter.setPen(QPen(QColor(QStringLiteral("#90a4b5")), 1));
    // The strokes sit at 35% and 60% of the tile's height, but at least 4 and 6 pixels down so
    // that they stay apart in very low tiles. A tile 23 rows high at y 8 gets them at 8 + 8 = 16
    // and 8 + 13 = 21.
    const int first = tile.top() + int(std::max(4.0, 0.35 * tile.height()));
    const int second = tile.top() + int(std::max(6.0, 0.6 * tile.height()));
    painter.drawLine(tile.left() + 3, first, tile.right() - 3, first);
    painter.drawLine(tile.left() + 3, second, tile.right() - 3, second);
}

// setStyleSheet replaces the whole previous sheet, so the font weight and size are repeated here
// along with the colour that depends on the theme.
void PrintSettingsPanel::_apply_mode_card_text_style(QRadioButton* radio, QLabel* description) {
    const bool dark = PanelTheme::is_dark(palette());
    radio->setStyleSheet(QStringLiteral("color: %1; font-weight: 600;")
                             .arg(dark ? QStringLiteral("#f1f5f9") : QStringLiteral("#24323d")));
    description->setStyleSheet(QStringLiteral("color: %1; font-size: 11px;")
                                   .arg(dark ? QStringLiteral("#c7d0da") : QStringLiteral("#5a6773")));
}

// Starts from a fresh PrintConfig, so a field without a control here has its default value, not
// the one last passed to apply_config.
PrintConfig PrintSettingsPanel::get_config() const {
    PrintConfig config;
    config.paper_size = paper_size_combo->currentText();
    config.orientation = orientation_combo->currentText();
    config.print_quality = print_quality_combo->currentText();
    config.monochrome_enabled = monochrome_checkbox->isChecked();
    config.layout_mode = current_layout_mode();
    config.scale_mode = scale_mode_combo->currentText();
    config.crop_enabled = crop_checkbox->isChecked();
    config.cut_guides_enabled = cut_guides_checkbox->isChecked();
    config.margin_mm = margin_spin->value();
    config.spacing_mm = spacing_spin->value();
    return config;
}

// Values a control cannot represent do not survive a round trip through get_config: an unlisted
// combo text leaves the earlier selection, and a margin of 45 is clamped to the spin box maximum
// of 30. Because signals are blocked, a caller that needs the resulting configuration has to ask
// for it.
void PrintSettingsPanel::apply_config(const PrintConfig& config) {
    // The blockers restore each control's previous state on every way out.
    const std::vector<QObject*> controls = {
        paper_size_combo, orientation_combo,   print_quality_combo, scale_mode_combo, monochrome_checkbox,
        crop_checkbox,    cut_guides_checkbox, margin_spin,         spacing_spin,     sequence_radio,
        two_up_radio,     three_up_radio,      four_up_radio};
    std::vector<QSignalBlocker> blockers;
    blockers.reserve(controls.size());
    for (QObject* control : controls) blockers.emplace_back(control);

    _set_combo_value(paper_size_combo, config.paper_size);
    _set_combo_value(orientation_combo, config.orientation);
    _set_combo_value(print_quality_combo, config.print_quality);
    _set_combo_value(scale_mode_combo, config.scale_mode);
    monochrome_checkbox->setChecked(config.monochrome_enabled);
    margin_spin->setValue(config.margin_mm);
    spacing_spin->setValue(config.spacing_mm);
    crop_checkbox->setChecked(config.crop_enabled);
    cut_guides_checkbox->setChecked(config.cut_guides_enabled);

    // An unrecognised layout mode selects two-up rather than keeping the earlier choice, unlike
    // the combo boxes above.
    QRadioButton* target = two_up_radio;
    for (QRadioButton* radio : _mode_radios)
        if (radio->text() == config.layout_mode) target = radio;
    // Only the new radio needs setting; the exclusive group unchecks the previous one even while
    // the radios' signals are blocked.
    target->setChecked(true);
}

// The label doubles as the configuration value, and apply_config compares against the same text.
// Changing a radio's label therefore changes what is stored and recognised. Sequential is returned
// only if no radio is checked.
QString PrintSettingsPanel::current_layout_mode() const {
    if (const QAbstractButton* checked = layout_mode_group->checkedButton()) return checked->text();
    return PrintOptions::LAYOUT_SEQUENTIAL;
}

// findText gives -1 for a text that is not listed. Passing that on would clear the selection, and
// get_config would then report an empty string.
void PrintSettingsPanel::_set_combo_value(QComboBox* combo, const QString& value) {
    const int index = combo->findText(value, Qt::MatchExactly);
    if (index >= 0) combo->setCurrentIndex(index);
}

// Meant to run once, as a second call would connect everything again and double each announcement.
// The slot takes no arguments, so the new value carried by each signal is dropped and get_config
// reads it from the control.
void PrintSettingsPanel::_bind_change_events() {
    for (QComboBox* combo : {paper_size_combo, orientation_combo, print_quality_combo, scale_mode_combo})
        connect(combo, &QComboBox::currentTextChanged, this, &PrintSettingsPanel::_emit_config_changed);
    for (QCheckBox* checkbox : {monochrome_checkbox, crop_checkbox, cut_guides_checkbox})
        connect(checkbox, &QCheckBox::toggled, this, &PrintSettingsPanel::_emit_config_changed);
    for (QSpinBox* spin : {margin_spin, spacing_spin})
        connect(spin, &QSpinBox::valueChanged, this, &PrintSettingsPanel::_emit_config_changed);
    // Switching modes toggles two radios, one off and one on, so a single click emits
    // config_changed twice.
    for (QRadioButton* radio : _mode_radios)
        connect(radio, &QRadioButton::toggled, this, &PrintSettingsPanel::_emit_config_changed);
}

void PrintSettingsPanel::_emit_config_changed() { emit config_changed(get_config()); }

// Setting style sheets can itself cause palette events. The flag held during _apply_theme keeps
// such an event from starting it again.
void PrintSettingsPanel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && !_is_applying_theme) _apply_theme();
}

void PrintSettingsPanel::_apply_theme() {
    PanelTheme::ApplyingGuard guard(_is_applying_theme);
    // Colours are read from the panel's own palette, since the style sheets set below go to its
    // children and not to the panel.
    const QPalette pal = palette();
    const bool dark = PanelTheme::is_dark(pal);
    group_box->setStyleSheet(
        QStringLiteral("QGroupBox { border: 1px solid %1; border-radius: 4px; margin-top: 10px; padding-top: 12px; }"
                       "QGroupBox::title { subcontrol-origin: margin; left: 12px; padding: 0px 4px; color: %2; }")
            .arg(PanelTheme::color_name(pal.color(QPalette::Mid)),
                 PanelTheme::color_name(pal.color(QPalette::WindowText))));

    const QColor base = pal.color(QPalette::Base);
    const QColor mid = pal.color(QPalette::Mid);
    // Factors are percentages: above 100, lighter brightens and darker dims. The hover colour
    // builds on the border colour, so in a dark theme a mid grey of 100 gives a border near 120
    // and a hover border near 156, while in a light one 210 gives about 200 and 167.
    const QColor background = dark ? base.lighter(116) : base.lighter(102);
    const QColor border = dark ? mid.lighter(120) : mid.darker(105);
    const QColor hover_border = dark ? border.lighter(130) : border.darker(120);
    const QString card_style = QStringLiteral(
                                   "QFrame { background: %1; border: 1px solid %2; border-radius: 8px; }"
                                   "QFrame:hover { border-color: %3; }")
                                   .arg(PanelTheme::color_name(background), PanelTheme::color_name(border),
                                        PanelTheme::color_name(hover_border));
    for (QFrame* card : _mode_cards) card->setStyleSheet(card_style);
    for (qsizetype i = 0; i < _mode_radios.size(); ++i)
        _apply_mode_card_text_style(_mode_radios[i], _mode_descriptions[i]);
}

}  // namespace velumo
