#pragma once

#include "models/PrintConfig.h"

#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QString>
#include <QVariant>

#include <optional>

namespace velumo {

// The user's choices of the main program between runs, in the platform's
// native settings store. Readers tolerate values of an unexpected type or form
// and fall back to fixed defaults; loads never fail and never flush.
class SettingsService {
public:
    static inline const QString ORGANIZATION = QStringLiteral("Halcyra");
    static inline const QString APPLICATION = QStringLiteral("PrambleMvp");
    static inline const QString PRINT_CONFIG_GROUP = QStringLiteral("printConfig");
    static inline const QString PRINT_DIALOG_GROUP = QStringLiteral("printDialog");
    static inline const QString MAIN_WINDOW_GROUP = QStringLiteral("mainWindow");

    SettingsService();
    SettingsService(const SettingsService&) = delete;
    SettingsService& operator=(const SettingsService&) = delete;

    PrintConfig load_print_config();
    void save_print_config(const PrintConfig& config);

    QString load_last_printer_name();
    QString load_last_print_mode();
    void save_last_printer_name(const QString& printer_name);
    void save_last_print_mode(const QString& print_mode);

    std::optional<QByteArray> load_main_window_geometry();
    void save_main_window_geometry(const QByteArray& geometry);
    std::optional<QList<int>> load_main_splitter_sizes();
    void save_main_splitter_sizes(const QList<int>& sizes);

private:
    // Readers of the current group.
    QString _read_str(const QString& key, const QString& default_value) const;
    int _read_int(const QString& key, int default_value) const;
    bool _read_bool(const QString& key, bool default_value) const;

    void _save_value(const QString& group, const QString& key, const QVariant& value);
    QVariant _load_value(const QString& group, const QString& key);

    QSettings m_settings;
};

}  // namespace velumo
