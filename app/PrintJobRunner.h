#pragma once

#include "printjob/PrintJobFile.h"

#include <QString>

namespace velumo {

// Runner mode of `main`: reads one print job file, prints it and reports
// progress and the outcome as JSON lines on standard output.
class PrintJobRunner {
public:
    // Returns the process exit code: 0 on success, 1 on failure.
    static int run_print_job(const QString& job_file, int argc = 0, char** argv = nullptr);

private:
    // Writes one output line (ASCII only, non-ASCII as \u escapes), members in the
    // given order, and flushes it.
    static void _emit(const PrintJobFile::Members& members);
    static void _emit_error(const QString& message);
};

}  // namespace velumo
