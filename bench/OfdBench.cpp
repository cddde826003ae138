// What an OFD invoice costs beside a PDF one, in the same run: the PDF import of the
// fixture invoices (page sizes, text layer, fields), the conversion of each real OFD file
// to PDF (reading the package, subsetting the fonts, writing the PDF; time per page), and
// the whole OFD import (conversion into a fresh cache, then the same text and fields).
#include "core/OfdConverter.h"
#include "core/OfdParser.h"
#include "core/OfdReader.h"
#include "core/PdfParser.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

using namespace velumo;

namespace {

QString real_ofd(const char* name) {
    return QStringLiteral(VELUMO_SHARED_FIXTURES "/real-ofd/") + QString::fromUtf8(name);
}

QString fixture(const char* name) {
    return QStringLiteral(VELUMO_SOURCE_DIR "/tests/fixtures/invoices/") + QString::fromUtf8(name);
}

void BM_PdfImport(benchmark::State& state, const QString& path) {
    const PdfParser parser;
    for (auto _ : state) benchmark::DoNotOptimize(parser.parse(path));
}

void BM_OfdConvert(benchmark::State& state, const QString& path) {
    const double pages = double(OfdReader::read_file(path).pages.size());
    for (auto _ : state) benchmark::DoNotOptimize(OfdConverter::convert_file(path));
    // Shown as time per page.
    state.counters["per_page"] =
        benchmark::Counter(pages, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_OfdImport(benchmark::State& state, const QString& path) {
    const OfdParser parser;
    for (auto _ : state) {
        state.PauseTiming();
        // A fresh cache, so every import converts.
        QTemporaryDir run;
        QFile::setPermissions(run.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(run.path()));
        state.ResumeTiming();
        benchmark::DoNotOptimize(parser.parse(path));
    }
}

BENCHMARK_CAPTURE(BM_PdfImport, einvoice_digital, fixture("einvoice_digital.pdf"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PdfImport, oldstyle_special, fixture("oldstyle_special_discount.pdf"))
    ->Unit(benchmark::kMillisecond);

#define REAL_OFD(id, file)                                                                         \
    BENCHMARK_CAPTURE(BM_OfdConvert, id##_convert, real_ofd(file))->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_OfdImport, id##_import, real_ofd(file))->Unit(benchmark::kMillisecond)

REAL_OFD(oldstyle_sealed, "ofdrw__发票示例.ofd");
REAL_OFD(digital_special, "ofdrw__20240531141733.ofd");
REAL_OFD(nested_seal, "ofdrw__SignScaleError.ofd");
REAL_OFD(jbig2_code, "rs_ofd__033002200811_26192800.ofd");
REAL_OFD(two_pages, "rs_ofd__dzfp_23442000000075223501_20230601201823.ofd");

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
