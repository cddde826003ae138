// Composing a batch of 200 one-page invoices (a quarter of them images, every
// tenth PDF carrying a stamp annotation) in each layout, with and without
// cropping and cut guides. Reports pages per second and the process's peak memory.
//
// Then 200 signed invoices (every page annotated, as real electronic invoices are)
// "2 合 1" with cropping and cut guides: flattened on one thread and on one per core
// (the argument: threads, 0 for one per core), and a second merge of the same files in
// "4 合 1" that takes the flattened pages from the session's cache.

#include "services/FileImportService.h"
#include "services/FlattenedPageCache.h"
#include "services/MergeService.h"
#include "services/PreviewService.h"

#include "PeakMemory.h"

#include <benchmark/benchmark.h>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

using namespace velumo;

constexpr int BATCH = 200;

// Rewrites the PDF in place with a red 80 by 80 square as a stamp annotation on its first page.
// The page's /Annots is replaced, not extended, so annotations it had before are gone.
void add_stamp(const QString& path) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(0);
    QPDFObjectHandle ap = pdf.newStream("1 0 0 rg 0 0 80 80 re f\n");
    ap.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
    ap.getDict().replaceKey("/BBox", QPDFObjectHandle::parse("[0 0 80 80]"));
    // /F 4 is the Print flag. The rectangle is 480 - 400 = 80 wide and 680 - 600 = 80 high, the
    // size of the /BBox, so the square is drawn unscaled.
    QPDFObjectHandle annot = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Stamp /F 4 /Rect [400 600 480 680] >>");
    annot.replaceKey("/AP", QPDFObjectHandle::newDictionary());
    annot.getKey("/AP").replaceKey("/N", ap);
    QPDFObjectHandle annots = QPDFObjectHandle::newArray();
    annots.appendItem(pdf.makeIndirectObject(annot));
    page.getObjectHandle().replaceKey("/Annots", annots);
    // QPDF still reads from the source while writing, so the output goes to a second file. The
    // original is removed first because QFile::rename does not overwrite.
    const QByteArray output_name = (path + QStringLiteral(".tmp")).toUtf8();
    QPDFWriter writer(pdf, output_name.constData());
    writer.write();
    QFile::remove(path);
    QFile::rename(path + QStringLiteral(".tmp"), path);
}

class Batch {
public:
    // Copies fixtures into the batch's own folder, so stamping leaves the originals alone. At
    // least one einvoice*.pdf must be there, since PDFs are picked by i modulo their number.
    explicit Batch(bool all_signed = false) {
        const QDir invoices(QStringLiteral(VELUMO_SOURCE_DIR "/tests/fixtures/invoices"));
        const QStringList pdfs = invoices.entryList({QStringLiteral("einvoice*.pdf")}, QDir::Files, QDir::Name);
        const QStringList images =
            invoices.entryList({QStringLiteral("*dpi*.png"), QStringLiteral("*dpi.jpg")}, QDir::Files, QDir::Name);
        for (int i = 0; i < BATCH; ++i) {
            PdfFileItem item;
            item.page_count = 1;
            // In the mixed batch i = 3, 7, ... 199 gives 50 images and 150 PDFs; without image
            // fixtures the batch is PDFs throughout.
            const bool image = !all_signed && i % 4 == 3 && !images.isEmpty();
            const QString source = image ? images[i % images.size()] : pdfs[i % pdfs.size()];
            // The index makes names unique when a fixture repeats: item 7 starts with "007_".
            item.file_path = folder.filePath(QStringLiteral("%1_%2").arg(i, 3, 10, QChar('0')).arg(source));
            QFile::copy(invoices.filePath(source), item.file_path);
            item.source_type = image ? SourceType::IMAGE : SourceType::PDF;
            // Multiples of ten are even and image positions odd, so the mixed batch has 20 stamped
            // PDFs: 0, 10, ... 190.
            if (!image && (all_signed || i % 10 == 0)) add_stamp(item.file_path);
            items.push_back(item);
        }
    }
    QTemporaryDir folder;
    std::vector<PdfFileItem> items;
};

// The static batch is built once, before the timed loop, and serves every combination of
// arguments: range 0 indexes the layout, range 1 turns cropping on, range 2 the cut guides.
void BM_Compose(benchmark::State& state) {
    static Batch batch;
    static const QString layouts[] = {PrintOptions::LAYOUT_SEQUENTIAL, PrintOptions::LAYOUT_TWO_UP,
                                      PrintOptions::LAYOUT_THREE_UP, PrintOptions::LAYOUT_FOUR_UP};
    PrintConfig config;
    config.layout_mode = layouts[state.range(0)];
    config.crop_enabled = state.range(1) != 0;
    config.cut_guides_enabled = state.range(2) != 0;
    const QString output = batch.folder.filePath(QStringLiteral("merged.pdf"));
    PeakMemory::restart();
    for (auto _ : state) MergeService().merge_files(batch.items, config, output);
    state.SetLabel((config.layout_mode + (config.crop_enabled ? QStringLiteral(" 裁切") : QString()) +
                    (config.cut_guides_enabled ? QStringLiteral(" 虚线") : QString()))
                       .toStdString());
    // kIsRate divides by the elapsed time, wall time here because of UseRealTime: 200 pages in 4 s
    // show as 50.
    state.counters["pages_per_s"] =
        benchmark::Counter(double(BATCH) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_rss_MB"] = PeakMemory::mib();
}

BENCHMARK(BM_Compose)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Built on the first call and shared by the three signed benchmarks, so copying and stamping 200
// files stays out of their timed loops.
Batch& signed_batch() {
    static Batch batch(true);
    return batch;
}

PrintConfig signed_config(const QString& layout) {
    PrintConfig config;
    config.layout_mode = layout;
    config.crop_enabled = true;
    config.cut_guides_enabled = true;
    return config;
}

// Carries the single-thread time from one run of BM_SignedFirstMerge to the next; 0 means that run
// has not taken place, and no speedup is shown.
double g_one_thread_seconds = 0;

void BM_SignedFirstMerge(benchmark::State& state) {
    Batch& batch = signed_batch();
    FlattenedPageCache::instance().set_folder({});  // every page rendered
    const int threads = int(state.range(0));
    const QString output = batch.folder.filePath(QStringLiteral("signed.pdf"));
    double seconds = 0;
    PeakMemory::restart();
    for (auto _ : state) {
        // Timed by hand as well, because the speedup needs the seconds inside the function. With
        // several iterations the last would count.
        const auto start = std::chrono::steady_clock::now();
        MergeService(threads).merge_files(batch.items, signed_config(PrintOptions::LAYOUT_TWO_UP), output);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    if (threads == 1) g_one_thread_seconds = seconds;
    state.counters["pages_per_s"] = benchmark::Counter(double(BATCH), benchmark::Counter::kIsRate);
    // 40 s on one thread against 10 s here gives 4.
    if (threads != 1 && g_one_thread_seconds > 0)
        state.counters["speedup_over_one_thread"] = g_one_thread_seconds / seconds;
    state.counters["peak_rss_MB"] = PeakMemory::mib();
}

// The untimed first merge fills an empty cache folder, and the loop times a second merge of the
// same files in another layout. The ratio thus compares "2 合 1" rendered with "4 合 1" from the
// cache, not the same layout twice.
void BM_SignedSecondMergeFromCache(benchmark::State& state) {
    Batch& batch = signed_batch();
    QTemporaryDir cache;
    FlattenedPageCache::instance().set_folder(cache.path());
    const QString output = batch.folder.filePath(QStringLiteral("signed.pdf"));
    PeakMemory::restart();
    const auto start = std::chrono::steady_clock::now();
    MergeService().merge_files(batch.items, signed_config(PrintOptions::LAYOUT_TWO_UP), output);
    const double first = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double second = 0;
    for (auto _ : state) {
        const auto again = std::chrono::steady_clock::now();
        MergeService().merge_files(batch.items, signed_config(PrintOptions::LAYOUT_FOUR_UP), output);
        second = std::chrono::duration<double>(std::chrono::steady_clock::now() - again).count();
    }
    state.counters["first_merge_s"] = first;
    state.counters["speedup_of_second"] = first / second;
    state.counters["peak_rss_MB"] = PeakMemory::mib();
    // The cache object outlives this function but its folder does not, so the folder is unset
    // before QTemporaryDir deletes it.
    FlattenedPageCache::instance().set_folder({});
}

// What the window does for 50 signed invoices: import, merge "2 合 1" and render the
// preview; then, after a change of layout, merge "4 合 1" and render again. Argument 0:
// as before (one thread, nothing kept between merges); 1: as now.
void BM_FiftySignedToPreview(benchmark::State& state) {
    Batch& batch = signed_batch();
    const bool now = state.range(0) == 1;
    const int threads = now ? 0 : 1;
    QTemporaryDir cache;
    // Thread count and cache change together, so the difference between the two arguments is their
    // joint effect.
    FlattenedPageCache::instance().set_folder(now ? cache.path() : QString());
    QStringList paths;
    for (int i = 0; i < 50; ++i) paths << batch.items[size_t(i)].file_path;
    const QString merged = batch.folder.filePath(QStringLiteral("window.pdf"));
    const QString images = batch.folder.filePath(QStringLiteral("preview"));
    double first = 0;
    double after_change = 0;
    PeakMemory::restart();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const ImportResult imported = FileImportService().import_files(paths, {}, false);
        MergeService(threads).merge_files(imported.items, signed_config(PrintOptions::LAYOUT_TWO_UP), merged);
        PreviewService(threads).build_preview(merged, images, QSize(900, 1200));
        const auto middle = std::chrono::steady_clock::now();
        // Reuses the imported items, so the second figure has no import in it, unlike the first.
        MergeService(threads).merge_files(imported.items, signed_config(PrintOptions::LAYOUT_FOUR_UP), merged);
        PreviewService(threads).build_preview(merged, images, QSize(900, 1200));
        first = std::chrono::duration<double>(middle - start).count();
        after_change = std::chrono::duration<double>(std::chrono::steady_clock::now() - middle).count();
    }
    state.SetLabel(now ? "now" : "before");
    state.counters["to_preview_s"] = first;
    state.counters["after_layout_change_s"] = after_change;
    state.counters["peak_rss_MB"] = PeakMemory::mib();
    FlattenedPageCache::instance().set_folder({});
}

BENCHMARK(BM_FiftySignedToPreview)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Arguments run in the order given: 1 must come before 0 so the single-thread time is known when
// the speedup is worked out.
BENCHMARK(BM_SignedFirstMerge)->Arg(1)->Arg(0)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SignedSecondMergeFromCache)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
