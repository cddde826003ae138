#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <functional>
#include <memory>

namespace velumo {

// The reading side of the print job runner's output: decodes standard output
// chunk by chunk, splits it into lines and turns them into events; decides the
// outcome by the exit code when the child ended without a result line.
class PrintJobOutputReader {
public:
    struct Event {
        enum class Kind { Progress, Success, Failure };
        Kind kind = Kind::Progress;
        int value = 0;
        int maximum = 0;
        QString message;
        bool operator==(const Event& other) const = default;
    };
    using EventHandler = std::function<void(const Event&)>;
    using LogHandler = std::function<void(const QString&)>;

    // What the reader passes over without an event, for the caller to log.
    enum class Notice {
        InvalidLine,     // not a JSON object; text: the line
        UnknownPayload,  // a JSON object of another type; text: the object in compact form
        Stderr,          // a non-blank read of standard error; text: trimmed
    };
    using NoticeHandler = std::function<void(Notice, const QString& text)>;

    static inline const QString DEFAULT_SUCCESS = QStringLiteral("打印完成");
    static inline const QString DEFAULT_FAILURE = QStringLiteral("打印失败");
    static inline const QString EXIT_SUCCESS_MESSAGE = QStringLiteral("打印任务已完成");

    explicit PrintJobOutputReader(EventHandler on_event, LogHandler on_log = {});
    PrintJobOutputReader(EventHandler on_event, NoticeHandler on_notice);

    ~PrintJobOutputReader();

    // A handler may destroy the reader: it finishes its own work on a line before it
    // reports the line, and stops reporting once it is gone.
    void feed_stdout(const QByteArray& chunk);
    void feed_stderr(const QByteArray& chunk);
    // Handles a last line without a line feed, then falls back on the exit code
    // when no result line came. Pass a non-zero code for a crashed child.
    void finish(int exit_code);
    // The two halves of finish, for a caller that records the child's end between them.
    void flush_pending_line();
    void settle(int exit_code);

    bool result_received() const { return m_result_received; }

private:
    void handle_line(const QString& line);
    void notify(Notice notice, const QString& text) const;
    void report(const Event& event) const;

    EventHandler m_on_event;
    NoticeHandler m_on_notice;
    QStringDecoder m_stdout_decoder{QStringDecoder::Utf8};
    QStringDecoder m_stderr_decoder{QStringDecoder::Utf8};
    QString m_buffer;
    bool m_result_received = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

}  // namespace velumo
