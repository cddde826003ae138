/*
 * Checks how an argument list chooses between the window and the print job runner. The first test
 * calls the dispatch function in process and hands it a callback that records the job path it
 * gets. The second starts the real executable with no display variables set and judges it by exit
 * code and output, which the in-process test cannot see.
 */
#include "ProgramEntry.h"

#include <gtest/gtest.h>

#include <QProcess>

using namespace velumo;

TEST(ProgramEntryTest, DispatchesOnTheRunnerSwitch) {
    struct Case {
        const char* name;
        QStringList argv;
        // No value means the arguments don't ask for the runner. The test callback returns 7, so 7
        // shows its result being passed on unchanged; 1 comes from the dispatcher itself, when the
        // switch has nothing after it.
        std::optional<int> exit_code;
        QString job_file;  // what the runner must have been given
    };
    const Case cases[] = {
        {"no switch: window mode", {"main"}, std::nullopt, {}},
        {"switch with path", {"main", "--print-job-runner", "/tmp/job.json"}, 7, "/tmp/job.json"},
        {"two paths: the first is the job", {"main", "--print-job-runner", "a.json", "b.json"}, 7, "a.json"},
        {"switch twice: path after the first",
         {"main", "--print-job-runner", "a.json", "--print-job-runner", "b.json"},
         7,
         "a.json"},
        {"switch is the last element", {"main", "--print-job-runner"}, 1, {}},
        {"switch as argv[0]", {"--print-job-runner", "job.json"}, 7, "job.json"},
        {"switch joined by an equals sign is not the switch",
         {"main", "--print-job-runner=job.json"},
         std::nullopt,
         {}},
        {"case matters", {"main", "--PRINT-JOB-RUNNER", "job.json"}, std::nullopt, {}},
        {"a path that looks like the switch",
         {"main", "--print-job-runner", "--print-job-runner"},
         7,
         "--print-job-runner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString given;
        int calls = 0;
        const auto result = ProgramEntry::_run_print_job_from_argv(c.argv, [&](const QString& job) {
            ++calls;
            given = job;
            return 7;
        });
        EXPECT_EQ(result, c.exit_code);
        // An empty job_file marks the cases in which the callback must not run: both those that
        // open the window and the one that ends with 1.
        EXPECT_EQ(calls, c.job_file.isEmpty() ? 0 : 1);
        EXPECT_EQ(given, c.job_file);
    }
}

TEST(ProgramEntryTest, SwitchWithoutPathEndsSilentlyWithExitCodeOne) {
    QProcess process;
    // No display at all: creating a GUI application would abort, so this also shows none is created.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // Set explicitly because an inherited value such as "offscreen" would let a GUI application
    // start without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(VELUMO_MAIN_EXECUTABLE), {QStringLiteral("--print-job-runner")});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(process.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(process.readAllStandardError().isEmpty());
}
