/*
 * Shows a log file as read-only text in its own window and keeps that text current. The timer, the
 * refresh button and the refresh shortcut all lead to refresh_log, which reads the whole file and
 * passes the bytes to _show_log_content. m_shown_bytes links one refresh to the next: it holds the
 * bytes on screen, so that a longer log can be extended in place, and it is empty while a message
 * stands in for the log. The window geometry is restored during construction and stored on close.
 */
#include "LogViewerWindow.h"

#include "utils/PrintLog.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTextCursor>
#include <QTextOption>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace velumo {

namespace {

const QString GEOMETRY_KEY = QStringLiteral("geometry");

// Whether `bytes` is `shown` with more appended, split where the text decodes the
// same in two pieces as in one (not inside a UTF-8 sequence or a CR LF pair).
bool onlyGrew(const QByteArray& shown, const QByteArray& bytes) {
    if (!bytes.startsWith(shown)) return false;
    // Equal content leaves nothing to append, and at() below would be out of range for it; an
    // empty old text has no character that a split could cut.
    if (bytes.size() == shown.size() || shown.isEmpty()) return true;
    // A byte of the form 10xxxxxx continues a UTF-8 sequence. If the old bytes end in E4 and the
    // next one is BD, then BD & C0 is 80 and the answer is false, so the caller decodes the whole
    // text anew.
    const auto next = static_cast<unsigned char>(bytes.at(shown.size()));
    return (next & 0xC0) != 0x80 && !shown.endsWith('\r');
}

QString noFileMessage() {
    return QStringLiteral("当前还没有日志文件。\n\n请先在主程序中执行打印或相关操作，然后再刷新查看。");
}

}  // namespace

LogViewerWindow::LogViewerWindow(QWidget* parent)
    : QMainWindow(parent),
      m_settings(QSettings::NativeFormat, QSettings::UserScope, SETTINGS_ORGANIZATION, SETTINGS_APPLICATION),
      m_log_path(get_print_log_path()) {
    setWindowTitle(QStringLiteral("Velumo电子发票打印工具 - 日志查看器"));
    resize(1080, 760);

    m_path_label = new QLabel(QStringLiteral("日志文件: %1").arg(QDir::toNativeSeparators(m_log_path)));
    m_path_label->setObjectName(QStringLiteral("pathLabel"));
    m_path_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_path_label->setWordWrap(true);

    m_log_view = new QPlainTextEdit;
    m_log_view->setObjectName(QStringLiteral("logView"));
    m_log_view->setReadOnly(true);
    // Without this every tail that is appended would be kept as an undo step as well.
    m_log_view->setUndoRedoEnabled(false);
    m_log_view->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Log lines can hold long paths without spaces; breaking at any character keeps them inside
    // the view.
    m_log_view->setWordWrapMode(QTextOption::WrapAnywhere);
    QFont font(QStringLiteral("Consolas"));
    // The hint selects another fixed-width font where the named one is not installed.
    font.setStyleHint(QFont::Monospace);
    font.setPointSize(10);
    m_log_view->setFont(font);

    m_refresh_button = new QPushButton(QStringLiteral("刷新"));
    m_copy_button = new QPushButton(QStringLiteral("复制全部"));
    m_clear_button = new QPushButton(QStringLiteral("清空日志"));
    m_open_dir_button = new QPushButton(QStringLiteral("打开日志目录"));
    m_auto_refresh_check = new QCheckBox(QStringLiteral("自动刷新"));
    // Set before toggled is connected, so the slot does not run here; the explicit call at the end
    // of the constructor starts the timer.
    m_auto_refresh_check->setChecked(true);
    statusBar();
    m_refresh_timer = new QTimer(this);
    m_refresh_timer->setInterval(REFRESH_INTERVAL_MS);
    connect(m_refresh_timer, &QTimer::timeout, this, &LogViewerWindow::refresh_log);

    // The widgets above were made without a parent; the layout and setCentralWidget give them one,
    // and with it an owner.
    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    layout->addWidget(m_path_label);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_refresh_button);
    buttons->addWidget(m_copy_button);
    buttons->addWidget(m_clear_button);
    buttons->addWidget(m_open_dir_button);
    buttons->addStretch(1);
    buttons->addWidget(m_auto_refresh_check);
    layout->addLayout(buttons);
    layout->addWidget(m_log_view, 1);
    setCentralWidget(central);

    auto* refresh_action = new QAction(QStringLiteral("刷新"), this);
    refresh_action->setShortcut(QKeySequence::Refresh);
    connect(refresh_action, &QAction::triggered, this, &LogViewerWindow::refresh_log);
    // A shortcut works only once its action belongs to a widget, hence addAction although no menu
    // shows it.
    addAction(refresh_action);
    auto* copy_action = new QAction(QStringLiteral("复制全部"), this);
    copy_action->setShortcut(QKeySequence::Copy);
    connect(copy_action, &QAction::triggered, this, &LogViewerWindow::copy_all_logs);
    addAction(copy_action);

    connect(m_refresh_button, &QPushButton::clicked, this, &LogViewerWindow::refresh_log);
    connect(m_copy_button, &QPushButton::clicked, this, &LogViewerWindow::copy_all_logs);
    connect(m_clear_button, &QPushButton::clicked, this, &LogViewerWindow::clear_log);
    connect(m_open_dir_button, &QPushButton::clicked, this, &LogViewerWindow::open_log_directory);
    connect(m_auto_refresh_check, &QCheckBox::toggled, this, &LogViewerWindow::_update_auto_refresh_state);

    _load_window_state();
    refresh_log();
    _update_auto_refresh_state();
}

QString LogViewerWindow::_format_size_kb(qint64 bytes) {
    // Integer arithmetic, so halves are recognised exactly.
    const qint64 tenths_numerator = bytes * 10;
    qint64 tenths = tenths_numerator / 1024;
    const qint64 remainder = tenths_numerator % 1024;
    // Rounds to the nearest tenth, with halves going to the even one. 256 bytes give 2560 = 2 *
    // 1024 + 512, and 2 is even, so "0.2"; 768 bytes give 7680 = 7 * 1024 + 512, and 7 is odd, so
    // "0.8".
    if (remainder > 512 || (remainder == 512 && tenths % 2 != 0)) ++tenths;
    return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10);
}

void LogViewerWindow::_show_text(const QString& text) {
    // Forgetting the bytes forces a full replacement next time; otherwise new log lines could be
    // appended below the message.
    m_shown_bytes.reset();
    m_log_view->setPlainText(text);
}

void LogViewerWindow::_show_log_content(const QByteArray& bytes) {
    // Laying out megabytes of text anew every two seconds would freeze the window,
    // so a log that only grew gets just its new tail; the result is the same text.
    if (m_shown_bytes && onlyGrew(*m_shown_bytes, bytes)) {
        if (bytes.size() > m_shown_bytes->size()) {
            // A separate cursor does the insert, so the view's own cursor is not replaced.
            // Unchanged content does not get here and leaves the document untouched.
            QTextCursor end(m_log_view->document());
            end.movePosition(QTextCursor::End);
            end.insertText(
                QString::fromUtf8(bytes.constData() + m_shown_bytes->size(), bytes.size() - m_shown_bytes->size()));
        }
    } else {
        m_log_view->setPlainText(QString::fromUtf8(bytes));
    }
    m_shown_bytes = bytes;
}

void LogViewerWindow::refresh_log() {
    const QFileInfo info(m_log_path);
    if (!info.exists()) {
        _show_text(noFileMessage());
        statusBar()->showMessage(QStringLiteral("未找到日志文件"));
        return;
    }
    QFile file(m_log_path);
    QByteArray bytes;
    bool read_ok = file.open(QIODevice::ReadOnly);
    if (read_ok) {
        bytes = file.readAll();
        // readAll returns plain bytes even when it fails part way, so only error() tells a short
        // read from a complete one.
        read_ok = file.error() == QFileDevice::NoError;
    }
    if (!read_ok) {
        _show_text(QStringLiteral("读取日志失败:\n") + file.errorString());
        statusBar()->showMessage(QStringLiteral("读取日志失败"));
        return;
    }
    file.close();

    QScrollBar* scroll = m_log_view->verticalScrollBar();
    const int position = scroll->value();
    // Measured before the text changes, because replacing it moves the scroll bar. With a maximum
    // of 200, position 196 still follows the log and 195 stays where it is.
    const bool at_bottom = position >= scroll->maximum() - FOLLOW_TOLERANCE_LINES;
    _show_log_content(bytes);
    // maximum() is asked again here since the new text has changed it.
    scroll->setValue(at_bottom ? scroll->maximum() : position);

    // Queried after the read, as the first QFileInfo may hold an older time. The size comes from
    // the bytes shown, not from the file.
    const QFileInfo fresh(m_log_path);
    statusBar()->showMessage(QStringLiteral("已刷新 | 大小 %1 KB | 更新时间 %2")
                                 .arg(_format_size_kb(bytes.size()), fresh.lastModified().toLocalTime().toString(
                                                                         QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
}

void LogViewerWindow::copy_all_logs() {
    QApplication::clipboard()->setText(m_log_view->toPlainText());
    statusBar()->showMessage(QStringLiteral("日志内容已复制"));
}

void LogViewerWindow::clear_log() {
    if (!QFileInfo::exists(m_log_path)) {
        QMessageBox::information(this, QStringLiteral("无需清空"), QStringLiteral("当前没有日志文件"));
        return;
    }
    const auto answer = QMessageBox::question(this, QStringLiteral("确认清空日志"),
                                              QStringLiteral("确定要清空当前日志文件吗？此操作无法撤销。"),
                                              QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
    // Truncate rather than delete: main keeps appending to its open handle.
    QFile file(m_log_path);
    // The file stays in place with no content, so the refresh shows an empty view and not the
    // message for a missing file.
    if (!file.resize(0)) {
        QMessageBox::critical(this, QStringLiteral("清空失败"), file.errorString());
        return;
    }
    refresh_log();
    // Must follow refresh_log, which writes its own status message.
    statusBar()->showMessage(QStringLiteral("日志已清空"));
}

void LogViewerWindow::open_log_directory() {
    const QString folder = QFileInfo(m_log_path).absolutePath();
    // The folder may not exist before the first log is written, and there would be nothing to
    // open.
    QDir().mkpath(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void LogViewerWindow::_load_window_state() {
    m_settings.beginGroup(WINDOW_GROUP);
    const QVariant geometry = m_settings.value(GEOMETRY_KEY);
    m_settings.endGroup();
    // Without a stored value the size set in the constructor stays.
    if (geometry.isValid()) restoreGeometry(geometry.toByteArray());
}

void LogViewerWindow::_update_auto_refresh_state() {
    if (m_auto_refresh_check->isChecked())
        m_refresh_timer->start();
    else
        m_refresh_timer->stop();
}

void LogViewerWindow::closeEvent(QCloseEvent* event) {
    m_settings.beginGroup(WINDOW_GROUP);
    m_settings.setValue(GEOMETRY_KEY, saveGeometry());
    m_settings.endGroup();
    // Writes the settings out now instead of leaving it to a later moment.
    m_settings.sync();
    QMainWindow::closeEvent(event);
}

}  // namespace velumo
