/*
 * Stores the print configuration, the last print dialog choices and the main window's layout in
 * the user's QSettings. All access goes through one QSettings object whose current group is shared
 * state, so the methods enter a group through GroupScope and the _read helpers look up keys
 * relative to it. Loading tolerates missing values and values of another type, since a settings
 * backend may hand back numbers and booleans as text. Saving writes the values and then flushes
 * them once the group has been left.
 */
#include "SettingsService.h"

#include <QRegularExpression>
#include <QStringList>

#include <utility>

namespace velumo {

namespace {

// Enters a group and leaves it again on every path out of the operation.
class GroupScope {
public:
    GroupScope(QSettings& settings, const QString& group) : m_settings(settings) { m_settings.beginGroup(group); }
    ~GroupScope() { m_settings.endGroup(); }
    // A copy would end the same group a second time and upset the group nesting, so copying is
    // ruled out.
    GroupScope(const GroupScope&) = delete;
    GroupScope& operator=(const GroupScope&) = delete;

private:
    QSettings& m_settings;
};

// Flushes after a save, also when writing threw.
class SyncOnExit {
public:
    explicit SyncOnExit(QSettings& settings) : m_settings(settings) {}
    // Runs during stack unwinding as well, so values written before an exception are still
    // flushed.
    ~SyncOnExit() { m_settings.sync(); }
    SyncOnExit(const SyncOnExit&) = delete;
    SyncOnExit& operator=(const SyncOnExit&) = delete;

private:
    QSettings& m_settings;
};

// Bool is left out on purpose of the callers: _read_bool handles it beforehand, and parseInt
// treats it as no number.
bool isIntegerType(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort: return true;
    default: return false;
    }
}

bool isTextType(const QVariant& value) {
    return value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray;
}

// A decimal integer with an optional sign and white space at both ends.
std::optional<int> parseInt(const QVariant& value) {
    // Native integers skip the text pattern.
    if (isIntegerType(value)) {
        bool ok = false;
        const int number = value.toInt(&ok);
        return ok ? std::optional<int>(number) : std::nullopt;
    }
    if (!isTextType(value)) return std::nullopt;
    static const QRegularExpression pattern(QStringLiteral("^[+-]?[0-9]+$"));
    const QString text = value.toString().trimmed();
    // The pattern turns away text such as "3.5" or "12px", while " +12 " passes after trimming and
    // gives 12.
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    bool ok = false;
    const int number = text.toInt(&ok);
    // Text can match the pattern and still not fit an int: "99999999999" is all digits but
    // overflows, so it gives no value.
    return ok ? std::optional<int>(number) : std::nullopt;
}

bool isList(const QVariant& value) {
    return value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList;
}

}  // namespace

// The native format follows the platform, such as the registry on Windows, and the user scope
// keeps the settings separate for each account.
SettingsService::SettingsService()
    : m_settings(QSettings::NativeFormat, QSettings::UserScope, ORGANIZATION, APPLICATION) {}

// Expects the caller to have entered the group. A stored string is returned as it is, without a
// check against the known options.
QString SettingsService::_read_str(const QString& key, const QString& default_value) const {
    if (!m_settings.contains(key)) return default_value;
    return m_settings.value(key).toString();
}

// The default covers both a missing key and a value that parseInt cannot read.
int SettingsService::_read_int(const QString& key, int default_value) const {
    if (!m_settings.contains(key)) return default_value;
    return parseInt(m_settings.value(key)).value_or(default_value);
}

// The default applies only when the key is missing; a stored value that is not recognised as true
// reads as false.
bool SettingsService::_read_bool(const QString& key, bool default_value) const {
    if (!m_settings.contains(key)) return default_value;
    const QVariant value = m_settings.value(key);
    if (value.typeId() == QMetaType::Bool) return value.toBool();
    if (isTextType(value)) {
        static const QStringList truthy = {QStringLiteral("1"), QStringLiteral("on"), QStringLiteral("yes"),
                                           QStringLiteral("true")};
        // Text counts as true only if it is one of the four words, whatever its case: " TRUE " is
        // true, while the text "2" is false, although the integer 2 is true further down.
        return truthy.contains(value.toString().trimmed().toLower());
    }
    if (isList(value)) return !value.toList().isEmpty();
    if (isIntegerType(value) || value.canConvert<double>()) return value.toDouble() != 0.0;
    return !value.isNull();
}

// A missing key gives an invalid QVariant, which the callers use to tell "never saved" from a
// stored value.
QVariant SettingsService::_load_value(const QString& group, const QString& key) {
    const GroupScope scope(m_settings, group);
    return m_settings.value(key);
}

void SettingsService::_save_value(const QString& group, const QString& key, const QVariant& value) {
    // The order of these two matters: locals are destroyed in reverse, so the group is left before
    // the flush runs.
    const SyncOnExit flush(m_settings);
    const GroupScope scope(m_settings, group);
    m_settings.setValue(key, value);
}

PrintConfig SettingsService::load_print_config() {
    const GroupScope scope(m_settings, PRINT_CONFIG_GROUP);
    // Starts from the defaults of PrintConfig, so fields that are not read below keep them.
    PrintConfig config;
    config.print_quality = _read_str(QStringLiteral("print_quality"), PrintOptions::QUALITY_STANDARD);
    config.monochrome_enabled = _read_bool(QStringLiteral("monochrome_enabled"), false);
    config.paper_size = _read_str(QStringLiteral("paper_size"), PrintOptions::PAPER_A4);
    config.orientation = _read_str(QStringLiteral("orientation"), PrintOptions::ORIENTATION_PORTRAIT);
    config.layout_mode = _read_str(QStringLiteral("layout_mode"), PrintOptions::LAYOUT_TWO_UP);
    config.margin_mm = _read_int(QStringLiteral("margin_mm"), 8);
    config.spacing_mm = _read_int(QStringLiteral("spacing_mm"), 4);
    config.scale_mode = _read_str(QStringLiteral("scale_mode"), PrintOptions::SCALE_KEEP);
    config.crop_enabled = _read_bool(QStringLiteral("crop_enabled"), false);
    config.cut_guides_enabled = _read_bool(QStringLiteral("cut_guides_enabled"), false);
    return config;
}

void SettingsService::save_print_config(const PrintConfig& config) {
    // Declared ahead of the group scope, as in _save_value, so that one flush follows after all
    // values are written and the group is closed.
    const SyncOnExit flush(m_settings);
    const GroupScope scope(m_settings, PRINT_CONFIG_GROUP);
    m_settings.setValue(QStringLiteral("copy_count"), config.copy_count);
    m_settings.setValue(QStringLiteral("print_quality"), config.print_quality);
    m_settings.setValue(QStringLiteral("monochrome_enabled"), config.monochrome_enabled);
    m_settings.setValue(QStringLiteral("paper_size"), config.paper_size);
    m_settings.setValue(QStringLiteral("orientation"), config.orientation);
    m_settings.setValue(QStringLiteral("layout_mode"), config.layout_mode);
    m_settings.setValue(QStringLiteral("margin_mm"), config.margin_mm);
    m_settings.setValue(QStringLiteral("spacing_mm"), config.spacing_mm);
    m_settings.setValue(QStringLiteral("scale_mode"), config.scale_mode);
    m_settings.setValue(QStringLiteral("crop_enabled"), config.crop_enabled);
    m_settings.setValue(QStringLiteral("cut_guides_enabled"), config.cut_guides_enabled);
}

QString SettingsService::load_last_printer_name() {
    const GroupScope scope(m_settings, PRINT_DIALOG_GROUP);
    return _read_str(QStringLiteral("printer_name"), QString());
}

QString SettingsService::load_last_print_mode() {
    const GroupScope scope(m_settings, PRINT_DIALOG_GROUP);
    // Compatible mode is the choice until another one has been saved.
    return _read_str(QStringLiteral("print_mode"), PrintOptions::MODE_COMPATIBLE);
}

void SettingsService::save_last_printer_name(const QString& printer_name) {
    _save_value(PRINT_DIALOG_GROUP, QStringLiteral("printer_name"), printer_name);
}

void SettingsService::save_last_print_mode(const QString& print_mode) {
    _save_value(PRINT_DIALOG_GROUP, QStringLiteral("print_mode"), print_mode);
}

std::optional<QByteArray> SettingsService::load_main_window_geometry() {
    const QVariant value = _load_value(MAIN_WINDOW_GROUP, QStringLiteral("geometry"));
    // No value tells the caller that no geometry was saved, which differs from an empty byte
    // array.
    if (!value.isValid()) return std::nullopt;
    return value.toByteArray();
}

void SettingsService::save_main_window_geometry(const QByteArray& geometry) {
    _save_value(MAIN_WINDOW_GROUP, QStringLiteral("geometry"), geometry);
}

std::optional<QList<int>> SettingsService::load_main_splitter_sizes() {
    const QVariant value = _load_value(MAIN_WINDOW_GROUP, QStringLiteral("splitter_sizes"));
    if (!isList(value)) return std::nullopt;
    QList<int> sizes;
    for (const QVariant& element : value.toList()) {
        // Elements may come back as text, so each goes through parseInt and unreadable ones are
        // dropped: "300", "x", "700" gives 300 and 700. The result can therefore be shorter than
        // the stored list.
        if (const auto size = parseInt(element)) sizes.append(*size);
    }
    // A list without a single usable number counts as not saved.
    if (sizes.isEmpty()) return std::nullopt;
    return sizes;
}

void SettingsService::save_main_splitter_sizes(const QList<int>& sizes) {
    // Built as a QVariantList because isList accepts only that type or a string list when loading;
    // a QList<int> stored directly would have a type of its own.
    QVariantList list;
    list.reserve(sizes.size());
    for (const int size : sizes) list.append(size);
    _save_value(MAIN_WINDOW_GROUP, QStringLiteral("splitter_sizes"), list);
}

}  // namespace velumo
