#pragma once

#include <QString>

#include <memory>
#include <mutex>
#include <variant>
#include <vector>

class QFile;

namespace velumo {

// One argument of a printf-style log template: %s takes any of them in its plain
// text form, %.1f (and %d) the numbers.
using LogArgument = std::variant<QString, double, long long>;

inline LogArgument to_log_argument(const QString& value) { return value; }
inline LogArgument to_log_argument(const char* value) { return QString::fromUtf8(value); }
inline LogArgument to_log_argument(double value) { return value; }
inline LogArgument to_log_argument(float value) { return double(value); }
inline LogArgument to_log_argument(int value) { return static_cast<long long>(value); }
inline LogArgument to_log_argument(long value) { return static_cast<long long>(value); }
inline LogArgument to_log_argument(long long value) { return value; }
inline LogArgument to_log_argument(unsigned value) { return static_cast<long long>(value); }
inline LogArgument to_log_argument(bool value) { return value ? QStringLiteral("True") : QStringLiteral("False"); }

// Substitutes %s, %d, %.Nf and %% in order; a missing argument leaves its marker as it is.
QString format_log_message(const QString& pattern, const std::vector<LogArgument>& args);

// A named logger appending whole lines to the print log. Never throws on a failed write.
class PrintLogger {
public:
    enum class Level { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

    explicit PrintLogger(QString name);
    ~PrintLogger();
    PrintLogger(const PrintLogger&) = delete;
    PrintLogger& operator=(const PrintLogger&) = delete;

    const QString& name() const { return m_name; }
    bool has_sink() const;
    Level level() const { return m_level; }

    template <typename... Args>
    void info(const QString& pattern, const Args&... args) {
        log(Level::Info, pattern, {to_log_argument(args)...});
    }
    template <typename... Args>
    void error(const QString& pattern, const Args&... args) {
        log(Level::Error, pattern, {to_log_argument(args)...});
    }
    template <typename... Args>
    void debug(const QString& pattern, const Args&... args) {
        log(Level::Debug, pattern, {to_log_argument(args)...});
    }
    void log(Level level, const QString& pattern, const std::vector<LogArgument>& args = {});

    static QString level_name(Level level);
    // "2025-03-07 14:05:09.042 INFO [name] [MainThread] message" without the line ending.
    QString format_record(Level level, const QString& message, qint64 msecs_since_epoch) const;

    // Opens the log file for appending and attaches it; throws ServiceError with the
    // system's text when the folder or the file cannot be made.
    void attach_file_sink(const QString& path);

private:
    QString m_name;
    Level m_level = Level::Debug;
    std::unique_ptr<QFile> m_file;
    mutable std::mutex m_mutex;
};

// The process-wide logger of that name, with its file sink attached on first use.
// Throws ServiceError when the log folder or file cannot be created or opened.
PrintLogger& get_print_logger(const QString& name = QStringLiteral("pramble"));

// Full path of "print.log"; fixed for the life of the process once first asked.
QString get_print_log_path();

}  // namespace velumo
