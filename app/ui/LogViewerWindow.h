#pragma once

#include <QByteArray>
#include <QMainWindow>
#include <QSettings>
#include <QString>

#include <optional>

class QCheckBox;
class QCloseEvent;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace velumo {

// The window of ravlet: shows the print log of main, follows it while printing
// goes on, and copies, clears or opens it on request. Shares nothing with main
// but the log file.
class LogViewerWindow : public QMainWindow {
    Q_OBJECT

public:
    static inline const QString SETTINGS_ORGANIZATION = QStringLiteral("Halcyra");
    static inline const QString SETTINGS_APPLICATION = QStringLiteral("PrambleMvpLogViewer");
    static inline const QString WINDOW_GROUP = QStringLiteral("window");
    static constexpr int REFRESH_INTERVAL_MS = 2000;
    // The view follows new lines when it is at most this many lines above the end.
    static constexpr int FOLLOW_TOLERANCE_LINES = 4;

    explicit LogViewerWindow(QWidget* parent = nullptr);

    const QString& log_path() const { return m_log_path; }

public slots:
    void refresh_log();
    void copy_all_logs();
    void clear_log();
    void open_log_directory();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // "1.5" for 1536 bytes: KB with one decimal, exact halves to even.
    static QString _format_size_kb(qint64 bytes);
    void _load_window_state();
    void _update_auto_refresh_state();
    void _show_text(const QString& text);
    void _show_log_content(const QByteArray& bytes);

    // The file content the view shows, when it shows the file (not a message).
    std::optional<QByteArray> m_shown_bytes;

    QSettings m_settings;
    QString m_log_path;
    QLabel* m_path_label = nullptr;
    QPlainTextEdit* m_log_view = nullptr;
    QPushButton* m_refresh_button = nullptr;
    QPushButton* m_copy_button = nullptr;
    QPushButton* m_clear_button = nullptr;
    QPushButton* m_open_dir_button = nullptr;
    QCheckBox* m_auto_refresh_check = nullptr;
    QTimer* m_refresh_timer = nullptr;
};

}  // namespace velumo
