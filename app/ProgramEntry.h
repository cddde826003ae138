#pragma once

#include <QStringList>

#include <functional>
#include <optional>

namespace velumo {

// Decides, before any Qt object exists, whether the process is the window
// program or the headless print job runner.
class ProgramEntry {
public:
    using JobRunner = std::function<int(const QString& job_file)>;

    // The runner's exit code, or nothing when the process is to run in window mode.
    static std::optional<int> _run_print_job_from_argv(const QStringList& argv, const JobRunner& runner);

    // The whole program: runner mode or window mode.
    static int run(int argc, char** argv);
};

}  // namespace velumo
