/*
 * Draws progress steps as a 24-character bar with counts and a message. Whether the stream is a
 * terminal is settled once at construction and decides between redrawing one line and appending
 * lines. A redrawn line stays open until it is finished, explicitly or by the destructor.
 */
#include "CliProgress.h"

#include <QString>

#include <unistd.h>

#include <algorithm>

namespace velumo {

CliProgress::CliProgress(bool quiet, std::FILE* stream)
    : m_quiet(quiet), m_stream(stream), m_terminal(isatty(fileno(stream)) == 1) {}

CliProgress::~CliProgress() { finish(); }

void CliProgress::report(int current, int total, const QString& message) {
    if (m_quiet) return;
    constexpr int WIDTH = 24;
    // For example, 3 of 8 gives 3 * 24 / 8 = 9 filled cells and 15 empty ones. A total of 0 draws
    // an empty bar instead of dividing by zero, and the clamp keeps both cell counts from going
    // negative.
    const int filled = total > 0 ? std::clamp(current * WIDTH / total, 0, WIDTH) : 0;
    const QString bar = QStringLiteral("[%1%2] %3/%4 %5")
                            .arg(QString(filled, u'#'), QString(WIDTH - filled, u'-'))
                            .arg(current)
                            .arg(total)
                            .arg(message);
    const QByteArray bytes = bar.toUtf8();
    if (m_terminal) {
        // Returns to the first column and erases the line, so a shorter message leaves no remains
        // of a longer one.
        std::fputs("\r\x1b[2K", m_stream);
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_stream);
        m_lineOpen = true;
    } else {
        std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_stream);
        std::fputc('\n', m_stream);
    }
    std::fflush(m_stream);
}

ProgressCallback CliProgress::callback() {
    // Captures this, so the callback must not be called after the object is gone.
    return [this](int current, int total, const QString& message) { report(current, total, message); };
}

void CliProgress::finish() {
    if (m_lineOpen) {
        std::fputc('\n', m_stream);
        std::fflush(m_stream);
        // Makes a second call harmless, such as the destructor's after an explicit finish.
        m_lineOpen = false;
    }
}

}  // namespace velumo
