/*
 * Collects decoded output until a line feed completes a line, then parses that line as JSON and
 * passes it on as an event or a notice. A flag records that a result has come in, and settling by
 * exit code reports only while it is unset. Since a handler may destroy the reader in the middle
 * of a call, state is updated before reporting and a shared life flag is checked before work
 * continues.
 */
#include "PrintJobOutputReader.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace velumo {

namespace {

// Accepts numbers and numeric text; a missing member, another type or text such as "12abc" gives
// 0.
int integer_member(const QJsonObject& object, const QString& name) {
    const QJsonValue value = object.value(name);
    if (value.isDouble()) {
        const double number = std::trunc(value.toDouble());
        // Clamping comes before the cast, which would be undefined for a double outside int: 3e9
        // becomes 2147483647.
        return std::isfinite(number) ? int(std::clamp(number, -2147483648.0, 2147483647.0)) : 0;
    }
    if (value.isString()) return value.toString().trimmed().toInt();
    return 0;
}

}  // namespace

PrintJobOutputReader::PrintJobOutputReader(EventHandler on_event, NoticeHandler on_notice)
    : m_on_event(std::move(on_event)), m_on_notice(std::move(on_notice)) {}

// An empty log function must become an empty notice handler, which notify skips; wrapped in the
// lambda it would look callable and throw when called.
PrintJobOutputReader::PrintJobOutputReader(EventHandler on_event, LogHandler on_log)
    : PrintJobOutputReader(std::move(on_event), on_log ? NoticeHandler([on_log](Notice notice, const QString& text) {
                               switch (notice) {
                               case Notice::InvalidLine:
                                   on_log(QStringLiteral("ignored output line: %1").arg(text));
                                   break;
                               case Notice::UnknownPayload:
                                   on_log(QStringLiteral("unknown output line: %1").arg(text));
                                   break;
                               case Notice::Stderr: on_log(QStringLiteral("stderr: %1").arg(text)); break;
                               }
                           })
                                                       : NoticeHandler()) {}

// The handlers are called through copies: one may destroy the reader and with it the original.
void PrintJobOutputReader::notify(Notice notice, const QString& text) const {
    if (const NoticeHandler handler = m_on_notice) handler(notice, text);
}

void PrintJobOutputReader::report(const Event& event) const {
    if (const EventHandler handler = m_on_event) handler(event);
}

// Callers further up the stack hold their own copy of the pointer, so they can still read the flag
// after the reader is gone.
PrintJobOutputReader::~PrintJobOutputReader() { *m_alive = false; }

void PrintJobOutputReader::feed_stdout(const QByteArray& chunk) {
    // The decoder keeps its state between calls, so a character split across two chunks comes out
    // whole once its last bytes arrive.
    m_buffer += m_stdout_decoder.decode(chunk);
    // With "a\nb\nc" the last line feed is at 3: a and b are handled now, and c waits for the next
    // chunk.
    const qsizetype end = m_buffer.lastIndexOf(QLatin1Char('\n'));
    if (end < 0) return;
    const QStringList lines = m_buffer.left(end).split(QLatin1Char('\n'));
    // Removed before any handler runs, so a nested call does not see these lines again.
    m_buffer.remove(0, end + 1);
    const std::shared_ptr<bool> alive = m_alive;
    for (const QString& line : lines) {
        // Trimming also drops the carriage return of a CRLF line end.
        handle_line(line.trimmed());
        if (!*alive) return;
    }
}

void PrintJobOutputReader::feed_stderr(const QByteArray& chunk) {
    const QString text = QString(m_stderr_decoder.decode(chunk)).trimmed();
    if (!text.isEmpty()) notify(Notice::Stderr, text);
}

void PrintJobOutputReader::handle_line(const QString& line) {
    if (line.isEmpty()) return;
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line.toUtf8(), &error);
    // Valid JSON that is not an object, such as an array, is treated like broken text.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        notify(Notice::InvalidLine, line);
        return;
    }
    const QJsonObject object = document.object();
    const QString type = object.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("progress")) {
        report(Event{Event::Kind::Progress, integer_member(object, QStringLiteral("value")),
                     integer_member(object, QStringLiteral("maximum")),
                     object.value(QStringLiteral("message")).toString()});
        return;
    }
    // Set before the handler runs, as the reader may not exist afterwards. Any object that gets
    // here sets it, whatever its type, and settle then stays silent.
    m_result_received = true;
    const QJsonValue message = object.value(QStringLiteral("message"));
    if (type == QLatin1String("success"))
        report(Event{Event::Kind::Success, 0, 0, message.isUndefined() ? DEFAULT_SUCCESS : message.toString()});
    else if (type == QLatin1String("error"))
        report(Event{Event::Kind::Failure, 0, 0, message.isUndefined() ? DEFAULT_FAILURE : message.toString()});
    else
        notify(Notice::UnknownPayload, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

void PrintJobOutputReader::finish(int exit_code) {
    const std::shared_ptr<bool> alive = m_alive;
    flush_pending_line();
    if (*alive) settle(exit_code);
}

void PrintJobOutputReader::flush_pending_line() {
    m_buffer += m_stdout_decoder.decode(QByteArray());
    // The buffer is emptied before the line is handled, so a second call does not report it again.
    const QString rest = m_buffer.trimmed();
    m_buffer.clear();
    if (!rest.isEmpty()) handle_line(rest);
}

// Reports at most once, as the flag is set on the way: exit code 0 counts as success, any other as
// a failure that names the code.
void PrintJobOutputReader::settle(int exit_code) {
    if (m_result_received) return;
    m_result_received = true;
    if (exit_code == 0)
        report(Event{Event::Kind::Success, 0, 0, EXIT_SUCCESS_MESSAGE});
    else
        report(Event{Event::Kind::Failure, 0, 0, QStringLiteral("打印子进程异常退出，退出码: %1").arg(exit_code)});
}

}  // namespace velumo
