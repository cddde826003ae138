// One refresh of the log viewer on a log of 2 and 20 MB (a log that was never
// cleared during a busy month): read the file, update the view, follow the end
// and paint once, as the 2-second timer does.

#include "ui/LogViewerWindow.h"
#include "utils/PrintLog.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

namespace {

using namespace velumo;

void write_log(const QString& path, qint64 bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    QByteArray chunk;
    for (int i = 0; file.size() + chunk.size() < bytes; ++i) {
        chunk +=
            "2025-03-07 14:05:09.042 INFO [pramble.app.print_service] [MainThread] job=1a2b3c4d "
            "phase=page_printed page=" +
            QByteArray::number(i % 400 + 1) + " render_ms=" + QByteArray::number(i % 97) +
            ".4 printer=财务部打印机 file=C:\\Users\\office\\发票\\2025-03\\merged_preview.pdf\n";
        if (chunk.size() > (1 << 20)) {
            file.write(chunk);
            chunk.clear();
        }
    }
    file.write(chunk);
}

// How the log changed since the last refresh.
enum Change { Rewritten, Unchanged, Appended };

void BM_RefreshLog(benchmark::State& state) {
    const qint64 bytes = state.range(0) << 20;
    const auto change = static_cast<Change>(state.range(1));
    const QString path = get_print_log_path();
    write_log(path, bytes);
    LogViewerWindow window;
    window.show();
    QApplication::processEvents();
    QFile log(path);
    log.open(QIODevice::ReadWrite);
    char first = '0';
    for (auto _ : state) {
        state.PauseTiming();
        if (change == Rewritten) {
            first = first == '0' ? '1' : '0';
            log.seek(0);
            log.write(&first, 1);
        } else if (change == Appended) {
            log.seek(log.size());
            log.write(
                "2025-03-07 14:05:10.001 INFO [pramble.app.ui] [MainThread] phase=ui_print_finished "
                "elapsed_ms=2487.3\n");
        }
        log.flush();
        state.ResumeTiming();
        window.refresh_log();
        window.repaint();
        QApplication::processEvents();
    }
    state.counters["MB"] = double(state.range(0));
}
// Second argument: 0 the file was rewritten (full re-layout, as on the first refresh),
// 1 unchanged (the idle timer tick), 2 a print job appended a line.
BENCHMARK(BM_RefreshLog)
    ->ArgsProduct({{2, 20}, {Rewritten, Unchanged, Appended}})
    ->ArgNames({"MB", "change"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Keep the user's real log and settings out of it.
    QTemporaryDir runtime;
    QTemporaryDir settings;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    QApplication app(argc, argv);
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
