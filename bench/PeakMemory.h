#pragma once

#include <QFile>
#include <QRegularExpression>

#include <malloc.h>

namespace velumo {

// The process's peak resident memory since the last restart(), so each benchmark of a
// run reports its own peak and not the largest of those before it (Linux: VmHWM).
class PeakMemory {
public:
    static void restart() {
        malloc_trim(0);  // what earlier benchmarks freed is not this one's
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly)) clear.write("5");
    }

    static double mib() {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly)) return 0;
        const auto match =
            QRegularExpression(QStringLiteral("VmHWM:\\s*([0-9]+) kB")).match(QString::fromLatin1(status.readAll()));
        return match.hasMatch() ? match.captured(1).toDouble() / 1024.0 : 0;
    }
};

}  // namespace velumo
