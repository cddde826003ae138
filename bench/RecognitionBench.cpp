// What recognising one invoice image costs: the QR code alone (a clean screenshot, and a
// phone photo whose code is found only enlarged), and the whole recognition of an image
// that one OCR reading completes beside one that needs the second, layout-free reading.
#include "core/ImageOcr.h"
#include "core/ImageParser.h"
#include "core/InvoiceQrCode.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

using namespace velumo;

namespace {

QString real(const char* name) {
    return QStringLiteral(VELUMO_SHARED_FIXTURES "/real-invoices/") + QString::fromUtf8(name);
}

QString fixture(const char* name) {
    return QStringLiteral(VELUMO_SOURCE_DIR "/tests/fixtures/invoices/") + QString::fromUtf8(name);
}

void BM_QrCode(benchmark::State& state, const QString& path) {
    for (auto _ : state) {
        const std::optional<InvoiceQrFields> fields = InvoiceQrCode::read_file(path);
        if (!fields) state.SkipWithError("no QR code found");
        benchmark::DoNotOptimize(fields);
    }
}

void BM_ImageRecognition(benchmark::State& state, const QString& path) {
    if (!ImageOcr::warm_up()) {
        state.SkipWithError("no OCR engine installed");
        return;
    }
    const ImageParser parser;
    for (auto _ : state) benchmark::DoNotOptimize(parser.parse(path));
}

BENCHMARK_CAPTURE(BM_QrCode, screenshot, real("电子发票.png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QrCode, phone_photo_enlarged, real("机打普票.png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageRecognition, one_reading, fixture("einvoice_ordinary_300dpi.png"))
    ->Unit(benchmark::kSecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ImageRecognition, second_reading, fixture("oldstyle_ordinary_photo.jpg"))
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
