#include "PrintJobClient.h"

#include "printjob/PrintJobFile.h"
#include "utils/ServiceError.h"

#include <QCoreApplication>
#include <QFile>

namespace velumo {

namespace {

QString error_text(const std::exception& error) {
    if (const auto* service = dynamic_cast<const ServiceError*>(&error)) return service->message();
    return QString::fromUtf8(error.what());
}

}  // namespace

PrintJobClient::PrintJobClient(QObject* parent) : QObject(parent) {
    m_command_builder = [](const QString& job_file) {
        return std::pair{QCoreApplication::applicationFilePath(), QStringList{RUNNER_SWITCH, job_file}};
    };
}

PrintJobClient::~PrintJobClient() {
    // Only reached while a job runs when the owner goes away regardless: the child is
    // left to finish on its own rather than killed halfway through a page.
    if (m_process) {
        m_process->disconnect(this);
        m_process->setParent(nullptr);
        connect(m_process, &QProcess::finished, m_process, &QObject::deleteLater);
        if (m_process->state() == QProcess::NotRunning) {
            m_process->deleteLater();
            if (!m_job_file.isEmpty()) QFile::remove(m_job_file);
        }
    }
}

void PrintJobClient::set_command_builder(CommandBuilder builder) { m_command_builder = std::move(builder); }

void PrintJobClient::set_working_directory(const QString& directory) { m_working_directory = directory; }

bool PrintJobClient::start(const QString& pdf_path, const PrintConfig& config) {
    if (is_busy()) return false;
    m_stage = Stage::Running;
    m_queue.clear();
    m_result_received = false;
    m_reader = std::make_unique<PrintJobOutputReader>(
        [this](const PrintJobOutputReader::Event& event) {
            using Kind = PrintJobOutputReader::Event::Kind;
            const Report::Kind kind = event.kind == Kind::Progress  ? Report::Kind::Progress
                                      : event.kind == Kind::Success ? Report::Kind::Success
                                                                    : Report::Kind::Failure;
            m_queue.push_back(Report{kind, event.value, event.maximum, event.message});
        },
        [this](PrintJobOutputReader::Notice notice, const QString& text) {
            m_queue.push_back(Report{Report::Kind::Notice, 0, 0, text, notice});
        });

    try {
        m_job_file = PrintJobFile::write(pdf_path, config);
    } catch (const std::exception& error) {
        _fail_to_start(error_text(error));
        return true;
    }
    const auto [program, arguments] = m_command_builder(m_job_file);
    auto* process = new QProcess(this);
    if (!m_working_directory.isEmpty()) process->setWorkingDirectory(m_working_directory);
    connect(process, &QProcess::readyReadStandardOutput, this, &PrintJobClient::_read_stdout);
    connect(process, &QProcess::readyReadStandardError, this, &PrintJobClient::_read_stderr);
    connect(process, &QProcess::finished, this, &PrintJobClient::_handle_child_finished);
    connect(process, &QProcess::errorOccurred, this, &PrintJobClient::_handle_child_error);
    m_process = process;
    process->start(program, arguments);
    return true;
}

void PrintJobClient::_fail_to_start(const QString& message) {
    if (m_stage != Stage::Running) return;
    m_stage = Stage::StartFailed;
    m_queue.push_back(Report{Report::Kind::Failure, 0, 0, message});
    // Reported from the event loop, so the caller of start() sees no report inside it.
    QMetaObject::invokeMethod(this, &PrintJobClient::_deliver, Qt::QueuedConnection);
}

void PrintJobClient::_read_stdout() {
    if (!m_process || !m_reader) return;
    m_reader->feed_stdout(m_process->readAllStandardOutput());
    _deliver();
}

void PrintJobClient::_read_stderr() {
    if (!m_process || !m_reader) return;
    m_reader->feed_stderr(m_process->readAllStandardError());
    _deliver();
}

void PrintJobClient::_handle_child_error(QProcess::ProcessError error) {
    // Every other error is followed by the finished notification.
    if (error == QProcess::FailedToStart && m_process) _fail_to_start(START_FAILED.arg(m_process->errorString()));
}

void PrintJobClient::_handle_child_finished(int exit_code, QProcess::ExitStatus exit_status) {
    if (m_stage != Stage::Running || !m_process || !m_reader) return;
    // Output still in the pipes belongs before the end; a last line may lack its line feed.
    m_reader->feed_stdout(m_process->readAllStandardOutput());
    m_reader->feed_stderr(m_process->readAllStandardError());
    m_reader->flush_pending_line();
    m_stage = Stage::ChildEnded;
    m_exit_code = exit_code;
    m_exit_status = exit_status;
    m_result_received = m_reader->result_received();
    _deliver();
}

void PrintJobClient::_deliver() {
    if (m_delivering) return;
    m_delivering = true;
    const QPointer<PrintJobClient> alive(this);
    for (;;) {
        if (!m_queue.empty()) {
            const Report report = std::move(m_queue.front());
            m_queue.pop_front();
            switch (report.kind) {
            case Report::Kind::Progress: emit progress(report.value, report.maximum, report.text); break;
            case Report::Kind::Success: emit succeeded(report.text); break;
            case Report::Kind::Failure: emit failed(report.text); break;
            case Report::Kind::Notice: emit output_notice(report.notice, report.text); break;
            }
            if (!alive) return;
            continue;
        }
        if (m_stage == Stage::ChildEnded) {
            m_stage = Stage::Settled;
            emit child_finished(m_exit_code, m_exit_status, m_result_received);
            if (!alive) return;
            // Queues the exit code's result when no result line came. A crashed child
            // leaves no meaningful exit code: it must never count as success.
            m_reader->settle(m_exit_status == QProcess::CrashExit && m_exit_code == 0 ? -1 : m_exit_code);
            continue;
        }
        if (m_stage == Stage::Settled || m_stage == Stage::StartFailed) {
            _cleanup();
            m_delivering = false;
            emit job_finished();
            return;
        }
        break;
    }
    m_delivering = false;
}

void PrintJobClient::_cleanup() {
    _release_child();
    if (!m_job_file.isEmpty()) {
        QFile::remove(m_job_file);  // a file that cannot be deleted is left behind
        m_job_file.clear();
    }
    m_reader.reset();
    m_queue.clear();
    m_stage = Stage::Idle;
}

void PrintJobClient::_release_child() {
    if (!m_process) return;
    m_process->disconnect(this);
    // Deleted once control is back in the event loop that is running now, never under
    // one of its own signals.
    m_process->deleteLater();
    m_process = nullptr;
}

}  // namespace velumo
