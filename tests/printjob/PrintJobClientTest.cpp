/*
 * Drives a print job client through real child processes and checks the order of what it reports.
 * The fixture's command builder replaces the child by a shell that runs the text in script, and
 * its signal handlers append one line per report to reports. Jobs end through the event loop, so a
 * test starts one, waits until the client is idle and then compares the lines. A result handler
 * may also spin a loop of its own, to check that reports wait until it returns.
 */
#include "printjob/PrintJobClient.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace velumo;

namespace {

// Runs scripted children (/bin/sh, the job file as $1) and records what the client reports.
class PrintJobClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(runtime.isValid());
        qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        // The XDG specification demands that a runtime folder be accessible to its owner alone.
        QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The builder reads script at each call, so a test can set it any time before start.
        client.set_command_builder([this](const QString& job_file) {
            job_files << job_file;
            // With sh -c, the first argument after the script becomes $0; the extra "sh" fills
            // that place so that the job file lands in $1.
            return std::pair{QStringLiteral("/bin/sh"),
                             QStringList{QStringLiteral("-c"), script, QStringLiteral("sh"), job_file}};
        });
        QObject::connect(&client, &PrintJobClient::progress, [this](int value, int maximum, const QString& text) {
            record(QStringLiteral("progress %1/%2 %3").arg(value).arg(maximum).arg(text));
        });
        QObject::connect(&client, &PrintJobClient::succeeded, [this](const QString& text) {
            // Recorded before on_result runs, so the result line stands ahead of anything a nested
            // loop might let through.
            record(QStringLiteral("success ") + text);
            if (on_result) on_result();
        });
        QObject::connect(&client, &PrintJobClient::failed, [this](const QString& text) {
            record(QStringLiteral("failure ") + text);
            if (on_result) on_result();
        });
        QObject::connect(
            &client, &PrintJobClient::output_notice,
            [this](PrintJobOutputReader::Notice, const QString& text) { record(QStringLiteral("notice ") + text); });
        QObject::connect(&client, &PrintJobClient::child_finished, [this](int code, QProcess::ExitStatus, bool result) {
            record(QStringLiteral("finished %1 %2")
                       .arg(code)
                       .arg(result ? QStringLiteral("result") : QStringLiteral("none")));
        });
        QObject::connect(&client, &PrintJobClient::job_finished, [this] {
            record(QStringLiteral("job finished"));
            // Looked up at the very moment of the signal: the job file has to be gone by the time
            // the client announces the end, not some time later.
            job_file_left = !job_files.isEmpty() && QFile::exists(job_files.last());
        });
    }

    // A report that arrives while run_nested_loop is on the stack gets a prefix, so it no longer
    // equals the expected line and the comparison fails.
    void record(const QString& what) {
        reports << what;
        if (depth > 0) reports.last().prepend(QStringLiteral("(nested) "));
    }

    void run_job() {
        ASSERT_TRUE(client.start(QStringLiteral("/tmp/merged.pdf"), PrintConfig{}));
        run_job_until_idle();
    }

    // Waits in steps of 20 ms that run the event loop, for about 20 s at most, so a hanging child
    // ends in a failed assertion and not in a stuck test run.
    void run_job_until_idle() {
        for (int waited = 0; waited < 20000 && client.is_busy(); waited += 20) QTest::qWait(20);
        ASSERT_FALSE(client.is_busy());
    }

    QTemporaryDir runtime;
    PrintJobClient client;
    QString script;
    QStringList job_files;
    QStringList reports;
    std::function<void()> on_result;
    int depth = 0;
    // Starts as true so that it can become false only through a job_finished report.
    bool job_file_left = true;
};

// What a message box does: an event loop of its own, in which the child ends.
void run_nested_loop(int& depth, int ms) {
    ++depth;
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    --depth;
}

TEST_F(PrintJobClientTest, ANestedLoopInAResultSlotDefersTheEndOfTheJobUntilItReturns) {
    struct Case {
        const char* script;
        QStringList expected;
    };
    // Where a result line was printed, the result precedes "finished", even without a closing line
    // feed as in the second script. The third prints nothing, so the result has to be derived from
    // exit code 4 and follows "finished". The progress line after the success is still delivered,
    // but not before the slot returns.
    const Case cases[] = {
        {R"(echo '{"type":"success","message":"ok"}'; echo '{"type":"progress","value":2,"maximum":2}'; exit 0)",
         {"success ok", "progress 2/2 ", "finished 0 result", "job finished"}},
        {R"(printf '{"type":"error","message":"offline"}'; exit 1)",
         {"failure offline", "finished 1 result", "job finished"}},
        {"exit 4", {"finished 4 none", "failure 打印子进程异常退出，退出码: 4", "job finished"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        reports.clear();
        script = QString::fromUtf8(c.script);
        // Long enough for the child to end, and its output to arrive, inside the loop.
        on_result = [this] { run_nested_loop(depth, 400); };
        run_job();
        EXPECT_EQ(reports, c.expected);
        EXPECT_FALSE(job_file_left);
    }
}

TEST_F(PrintJobClientTest, ChildrenThatNeverRunReportAfterStartReturns) {
    // A job file that cannot be written: the cache folder is a file.
    {
        SCOPED_TRACE("job file");
        QFile blocker(QDir(runtime.path()).filePath(QStringLiteral("pramble_mvp")));
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        // start accepts the job although its file cannot be written; the failure comes from the
        // event loop later, so a caller never gets a result before start has returned.
        ASSERT_TRUE(client.start(QStringLiteral("/tmp/merged.pdf"), PrintConfig{}));
        EXPECT_TRUE(reports.isEmpty()) << "reported inside start()";
        EXPECT_FALSE(client.start(QStringLiteral("/tmp/merged.pdf"), PrintConfig{})) << "one job at a time";
        run_job_until_idle();
        // No child ran, so there is no "finished" line, just the failure and the end of the job.
        ASSERT_EQ(reports.size(), 2);
        EXPECT_TRUE(reports[0].startsWith(QStringLiteral("failure "))) << reports[0].toStdString();
        EXPECT_EQ(reports[1], QStringLiteral("job finished"));
        // The cache folder must be creatable again, or the next block would fail on the job file
        // and never reach the launch of the program.
        ASSERT_TRUE(blocker.remove());
    }
    {
        SCOPED_TRACE("program");
        reports.clear();
        client.set_command_builder([this](const QString& job_file) {
            job_files << job_file;
            return std::pair{runtime.filePath(QStringLiteral("no-such-runner")), QStringList{job_file}};
        });
        ASSERT_TRUE(client.start(QStringLiteral("/tmp/merged.pdf"), PrintConfig{}));
        EXPECT_TRUE(reports.isEmpty()) << "reported inside start()";
        run_job_until_idle();
        ASSERT_EQ(reports.size(), 2);
        EXPECT_TRUE(reports[0].startsWith(QStringLiteral("failure 无法启动打印子进程: "))) << reports[0].toStdString();
        EXPECT_EQ(reports[1], QStringLiteral("job finished"));
        EXPECT_FALSE(job_file_left);
    }
}

TEST_F(PrintJobClientTest, ACrashedChildNeverCountsAsSuccess) {
    // $$ is the shell's own process id: the child kills itself and leaves no result line.
    script = QStringLiteral("kill -9 $$");
    run_job();
    // The end of the child, the failure and the end of the job. The code reported for a killed
    // process is not pinned, so just the start of each line is compared.
    ASSERT_EQ(reports.size(), 3);
    EXPECT_TRUE(reports[0].startsWith(QStringLiteral("finished "))) << reports[0].toStdString();
    EXPECT_TRUE(reports[1].startsWith(QStringLiteral("failure "))) << reports[1].toStdString();
}

}  // namespace
