#pragma once

#include "utils/ProgressCallback.h"

#include <cstdio>

namespace velumo {

// One-line progress bar on standard error: redrawn in place on a terminal,
// one line per step otherwise, nothing at all when quiet.
class CliProgress {
public:
    explicit CliProgress(bool quiet, std::FILE* stream = stderr);
    ~CliProgress();

    void report(int current, int total, const QString& message);
    ProgressCallback callback();
    // Ends a redrawn line so later output starts on a fresh line.
    void finish();

private:
    bool m_quiet;
    std::FILE* m_stream;
    bool m_terminal;
    bool m_lineOpen = false;
};

}  // namespace velumo
