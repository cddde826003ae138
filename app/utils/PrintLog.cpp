/*
 * Turns printf-style patterns and typed arguments into timestamped UTF-8 lines and appends them to
 * the print log. get_print_logger finds or creates a logger under the registry lock and attaches a
 * file to it; log then filters by level, expands the pattern, adds time, level, name and thread,
 * and writes under the logger's own lock. Loggers of different names hold separate handles on the
 * same path, so keeping lines whole depends on append mode, not on a shared lock.
 */
#include "PrintLog.h"

#include "utils/CachePaths.h"
#include "utils/ServiceError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <map>
#include <thread>

namespace velumo {

namespace {

// Static initialisation runs on the thread that starts the process.
const std::thread::id g_main_thread_id = std::this_thread::get_id();

#ifdef Q_OS_WIN
// The file is opened without QIODevice::Text, so nothing translates a bare newline and the
// platform's ending is spelled out here.
constexpr char LINE_END[] = "\r\n";
#else
constexpr char LINE_END[] = "\n";
#endif

QString argument_text(const LogArgument& arg) {
    if (const auto* text = std::get_if<QString>(&arg)) return *text;
    if (const auto* whole = std::get_if<long long>(&arg)) return QString::number(*whole);
    const double value = std::get<double>(arg);
    // A float in its plain text form keeps at least one decimal, as in "1.0".
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    // The shortest form of 5.0 is "5", which becomes "5.0"; 1e+20, inf and nan stay as they are.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1String("inf")) &&
        !text.contains(QLatin1String("nan")))
        text += QStringLiteral(".0");
    return text;
}

double argument_number(const LogArgument& arg) {
    if (const auto* whole = std::get_if<long long>(&arg)) return double(*whole);
    if (const auto* value = std::get_if<double>(&arg)) return *value;
    return std::get<QString>(arg).toDouble();
}

std::mutex g_registry_mutex;

// Entries are added but not removed, which keeps the references handed out by get_print_logger
// valid until the map is destroyed at exit.
std::map<QString, std::unique_ptr<PrintLogger>>& registry() {
    static std::map<QString, std::unique_ptr<PrintLogger>> loggers;
    return loggers;
}

}  // namespace

QString format_log_message(const QString& pattern, const std::vector<LogArgument>& args) {
    QString out;
    out.reserve(pattern.size() + 32);
    size_t next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != QLatin1Char('%') || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const QChar kind = pattern.at(i + 1);
        if (kind == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
        } else if (kind == QLatin1Char('s') && next < args.size()) {
            out += argument_text(args[next++]);
            ++i;
        } else if (kind == QLatin1Char('d') && next < args.size()) {
            out += QString::number(static_cast<long long>(argument_number(args[next++])));
            ++i;
        } else if (kind == QLatin1Char('.') && i + 3 < pattern.size() && pattern.at(i + 2).isDigit() &&
                   pattern.at(i + 3) == QLatin1Char('f') && next < args.size()) {
            out += QString::number(argument_number(args[next++]), 'f', pattern.at(i + 2).digitValue());
            // The four characters of "%.1f" are used up by this 3 and the loop's own step; 2.34
            // gives "2.3".
            i += 3;
        } else {
            // Just the percent sign is copied; the next round copies what follows, so "%x" or a
            // marker without an argument comes out whole.
            out += c;
        }
    }
    return out;
}

PrintLogger::PrintLogger(QString name) : m_name(std::move(name)) {}

// Defined here because the header only forward-declares QFile, and unique_ptr needs the full type
// to delete it.
PrintLogger::~PrintLogger() = default;

bool PrintLogger::has_sink() const {
    std::lock_guard lock(m_mutex);
    return m_file != nullptr;
}

QString PrintLogger::level_name(Level level) {
    switch (level) {
    case Level::Debug: return QStringLiteral("DEBUG");
    case Level::Info: return QStringLiteral("INFO");
    case Level::Warning: return QStringLiteral("WARNING");
    case Level::Error: return QStringLiteral("ERROR");
    case Level::Critical: return QStringLiteral("CRITICAL");
    }
    return QStringLiteral("INFO");
}

// Reads the calling thread's id, so it must run on the thread that logs. Other threads are hashed
// to 0 to 99999, and two can share a number. The multi-argument arg() fills the places in one
// pass, so a "%1" inside the message is left alone.
QString PrintLogger::format_record(Level level, const QString& message, qint64 msecs_since_epoch) const {
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(msecs_since_epoch);
    const QString thread =
        std::this_thread::get_id() == g_main_thread_id
            ? QStringLiteral("MainThread")
            : QStringLiteral("Thread-%1")
                  .arg(qulonglong(std::hash<std::thread::id>{}(std::this_thread::get_id())) % 100000);
    // Whole milliseconds are a truncation of the time already, so 999.9 stays 999.
    return QStringLiteral("%1 %2 [%3] [%4] %5")
        .arg(stamp.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")), level_name(level), m_name, thread, message);
}

void PrintLogger::log(Level level, const QString& pattern, const std::vector<LogArgument>& args) {
    if (level < m_level) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QByteArray line = format_record(level, format_log_message(pattern, args), now).toUtf8();
    line += LINE_END;
    std::lock_guard lock(m_mutex);
    if (!m_file) return;
    // One unbuffered write per record: appends of other writers land between lines.
    m_file->write(line);
    m_file->flush();
}

void PrintLogger::attach_file_sink(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        throw ServiceError(QStringLiteral("无法创建日志目录: %1").arg(QDir::toNativeSeparators(folder)));
    auto file = std::make_unique<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
        throw ServiceError(
            QStringLiteral("无法打开日志文件: %1 (%2)").arg(QDir::toNativeSeparators(path), file->errorString()));
    // Folder and file errors have thrown by now, so a failed call leaves the old sink and level in
    // place. On success the assignment closes the old file, and Debug records are dropped from
    // here on.
    std::lock_guard lock(m_mutex);
    m_file = std::move(file);
    m_level = Level::Info;
}

PrintLogger& get_print_logger(const QString& name) {
    std::lock_guard lock(g_registry_mutex);
    auto& loggers = registry();
    auto it = loggers.find(name);
    if (it == loggers.end()) it = loggers.emplace(name, std::make_unique<PrintLogger>(name)).first;
    PrintLogger& logger = *it->second;
    // If attaching throws, the logger stays registered without a file and the next call tries
    // again.
    if (!logger.has_sink()) logger.attach_file_sink(get_print_log_path());
    return logger;
}

QString get_print_log_path() {
    static const QString path = cache_path(QStringLiteral("logs/print.log"));
    return path;
}

}  // namespace velumo
