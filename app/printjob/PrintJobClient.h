#pragma once

#include "models/PrintConfig.h"
#include "printjob/PrintJobOutputReader.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace velumo {

// The parent's side of one print job: writes the job file, runs the print job runner
// as a child process, turns its output into signals and cleans up after it. Used by
// the window and by velumo-cli alike.
//
// A slot may do anything, including running a nested event loop (a message box) in
// which the child ends: reports are queued and delivered one at a time, and the end
// of the job (its finished report, the fallback result, the clean-up) is handled only
// once no report is being delivered, so nothing the client owns is destroyed while
// one of its functions is on the stack.
class PrintJobClient : public QObject {
    Q_OBJECT
public:
    // The argument that starts the program as the headless print job runner.
    static inline const QString RUNNER_SWITCH = QStringLiteral("--print-job-runner");
    static inline const QString START_FAILED = QStringLiteral("无法启动打印子进程: %1");

    // Program and arguments of the child for a job file.
    using CommandBuilder = std::function<std::pair<QString, QStringList>(const QString& job_file)>;

    explicit PrintJobClient(QObject* parent = nullptr);
    ~PrintJobClient() override;

    // The running program itself in runner mode, unless set otherwise.
    void set_command_builder(CommandBuilder builder);
    void set_working_directory(const QString& directory);

    // Starts a job; false (and nothing happens) while another is in progress. A job file
    // that cannot be written or a child that cannot start is reported, after this
    // returns, as failed() followed by job_finished().
    bool start(const QString& pdf_path, const PrintConfig& config);

    // From start() until job_finished() has been emitted.
    bool is_busy() const { return m_stage != Stage::Idle; }
    // The job file of the job in progress; empty when idle.
    QString job_file_path() const { return m_job_file; }

signals:
    void progress(int value, int maximum, const QString& message);
    void succeeded(const QString& message);
    void failed(const QString& message);
    // Output passed over: a line that is not JSON, another type, standard error.
    void output_notice(velumo::PrintJobOutputReader::Notice notice, const QString& text);
    // The child has ended and every line it wrote has been reported; a fallback result
    // from its exit code may follow when result_received is false.
    void child_finished(int exit_code, QProcess::ExitStatus exit_status, bool result_received);
    // The job file is gone and the child released; a new job may start.
    void job_finished();

private:
    enum class Stage { Idle, Running, ChildEnded, StartFailed, Settled };
    struct Report {
        enum class Kind { Progress, Success, Failure, Notice } kind;
        int value = 0;
        int maximum = 0;
        QString text;
        PrintJobOutputReader::Notice notice = PrintJobOutputReader::Notice::InvalidLine;
    };

    void _read_stdout();
    void _read_stderr();
    void _handle_child_finished(int exit_code, QProcess::ExitStatus exit_status);
    void _handle_child_error(QProcess::ProcessError error);
    void _fail_to_start(const QString& message);
    // Delivers queued reports and then the end of the job; does nothing while a
    // delivery is already on the stack, which goes on with what was queued meanwhile.
    void _deliver();
    void _release_child();
    void _cleanup();

    CommandBuilder m_command_builder;
    QString m_working_directory;
    Stage m_stage = Stage::Idle;
    QPointer<QProcess> m_process;
    std::unique_ptr<PrintJobOutputReader> m_reader;
    QString m_job_file;
    std::deque<Report> m_queue;
    bool m_delivering = false;
    int m_exit_code = 0;
    QProcess::ExitStatus m_exit_status = QProcess::NormalExit;
    bool m_result_received = false;
};

}  // namespace velumo
