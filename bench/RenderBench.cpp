// Preview rendering of a 100-page merged document at the default zoom, on one thread and
// on one per core (the argument: threads, 0 for one per core), beside a plain
// single-threaded MuPDF render-and-save of the same pages in the same run.
#include "core/PdfRenderer.h"
#include "utils/MuPdfContext.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>

using namespace velumo;

namespace {

constexpr int PAGES = 100;

// Invoice-like pages: a framed table with text lines, mostly white.
QString document_path() {
    // Both statics live until the program exits, so the benchmarks share one document, written on
    // the first call and removed with the folder at the end.
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("merged.pdf"));
        QPdfWriter writer(file);
        // At 72 dots per inch one unit is one point, the unit of the coordinates and font sizes in
        // a PDF.
        writer.setResolution(72);
        writer.setPageSize(QPageSize(QPageSize::A4));
        QPainter painter(&writer);
        for (int page = 0; page < PAGES; ++page) {
            // The writer already starts on a page, so calling newPage() for page 0 would leave a
            // blank sheet in front.
            if (page > 0) writer.newPage();
            painter.setPen(QPen(QColor(160, 60, 40), 1.5));
            painter.drawRect(40, 80, 515, 300);
            for (int row = 0; row < 12; ++row) {
                painter.drawLine(40, 110 + row * 22, 555, 110 + row * 22);
                painter.drawText(50, 104 + row * 22,
                                 QStringLiteral("Item %1-%2   12.50   1   12.50").arg(page).arg(row));
            }
            painter.setPen(Qt::black);
            // The number is padded to eight digits: page 3 gives "Invoice 4  No. 202500000003".
            painter.drawText(40, 60,
                             QStringLiteral("Invoice %1  No. 2025%2").arg(page + 1).arg(page, 8, 10, QLatin1Char('0')));
            painter.drawText(40, 420, QStringLiteral("Total 150.00"));
        }
        // On return the painter is destroyed before the writer, which completes the PDF, so the
        // file is whole before anyone gets its path.
        return file;
    }();
    return path;
}

// Wall times handed from one benchmark to the next. Zero means that the benchmark has not run, for
// example when filtered out, and the ratios that need it are then left out.
double g_renderer_seconds = 0;
double g_one_thread_seconds = 0;

void BM_PreviewRenderer(benchmark::State& state) {
    const QString pdf = document_path();
    const int threads = int(state.range(0));
    QTemporaryDir out;
    // Comes after document_path(), so that writing the document does not count towards the peak.
    PeakMemory::restart();
    for (auto _ : state) {
        // Timed by hand because the ratios need the seconds inside this function. Each iteration
        // overwrites the last, which loses nothing with the single iteration registered below.
        const auto start = std::chrono::steady_clock::now();
        const PreviewDocument document = PdfRenderer(threads).render_document(pdf, out.path());
        benchmark::DoNotOptimize(document.pages.size());
        g_renderer_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (threads == 1) g_one_thread_seconds = g_renderer_seconds;
    state.counters["pages_per_s"] = benchmark::Counter(PAGES * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = PeakMemory::mib();
    // With 8 s on one thread and 2 s on several, the counter shows 4.
    if (threads != 1 && g_one_thread_seconds > 0)
        state.counters["speedup_over_one_thread"] = g_one_thread_seconds / g_renderer_seconds;
}

void BM_PlainRenderAndSave(benchmark::State& state) {
    const QByteArray pdf = document_path().toUtf8();
    QTemporaryDir out;
    double seconds = 0;
    PeakMemory::restart();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        MuPdfContext ctx;
        // Declared after ctx and so destroyed before it: MuPDF needs a live context to drop a
        // document.
        FzDocument document(ctx, ctx.call([&] { return fz_open_document(ctx, pdf.constData()); }));
        const fz_matrix zoom =
            fz_scale(float(PdfRenderer::DEFAULT_PREVIEW_ZOOM), float(PdfRenderer::DEFAULT_PREVIEW_ZOOM));
        for (int page = 0; page < PAGES; ++page) {
            // File names count pages from 1, while MuPDF counts them from 0 in the call below.
            const QByteArray name = QDir(out.path()).filePath(PdfRenderer::page_file_name(page + 1)).toUtf8();
            // Dropped at the end of each round, so at most one page's pixels are held here at a
            // time.
            FzPixmap pixmap(ctx, ctx.call([&] {
                return fz_new_pixmap_from_page_number(ctx, document.get(), page, zoom, fz_device_rgb(ctx), 0);
            }));
            ctx.call([&] { fz_save_pixmap_as_png(ctx, pixmap.get(), name.constData()); });
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["pages_per_s"] = benchmark::Counter(PAGES * state.iterations(), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MiB"] = PeakMemory::mib();
    // The renderer's seconds are those of its last run, which is the one with a thread per core
    // unless a filter leaves that out.
    if (g_renderer_seconds > 0) state.counters["speedup_of_renderer"] = seconds / g_renderer_seconds;
}

// The order matters: one thread first, as the baseline for the run on all cores, and both before
// the plain rendering that is compared with them. Real time is used because CPU time would miss
// the work of other threads.
BENCHMARK(BM_PreviewRenderer)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_PlainRenderAndSave)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
