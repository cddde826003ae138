// What recognising one invoice image costs: the QR code alone (a clean screenshot, and a
// phone photo whose code is found only enlarged), and the whole recognition of an image
// that one OCR reading completes beside one that needs the second, layout-free reading.
//
// Then each real invoice image three ways, to be read as ratios within one run: a plain
// `tesseract IMAGE - -l chi_sim` (a child, with the environment as it is and with the
// OpenMP runtime held to one thread), the whole recognition as the programs run it, and
// the same with the engine's OpenMP teams allowed again, as the programs ran it before.
//
// Last, generated phone photos: the plain reading and the whole recognition again, and the
// stages before the first reading (decoding, finding the page, all of the preparation).
#include "core/ImageDecoder.h"
#include "core/ImageOcr.h"
#include "core/ImageParser.h"
#include "core/ImagePreparer.h"
#include "core/InvoiceQrCode.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QProcess>

#include <dlfcn.h>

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

void BM_PlainTesseract(benchmark::State& state, const QString& path, bool one_thread) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("OMP_THREAD_LIMIT"));
    if (one_thread) environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    for (auto _ : state) {
        QProcess tesseract;
        tesseract.setProcessEnvironment(environment);
        tesseract.start(QStringLiteral("tesseract"),
                        {path, QStringLiteral("-"), QStringLiteral("-l"), QStringLiteral("chi_sim")});
        if (!tesseract.waitForFinished(300000) || tesseract.exitCode() != 0) {
            state.SkipWithError("the tesseract program is missing or failed");
            return;
        }
    }
}

// The engine holds each thread it runs on to one OpenMP thread; this lifts the hold on
// the benchmark's thread again after the engine has set it (it sets it once per thread).
void BM_RecognitionWithTeams(benchmark::State& state, const QString& path) {
    using SetLevels = void (*)(int);
    using GetLevels = int (*)();
    const auto set_levels = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    const auto get_levels = reinterpret_cast<GetLevels>(dlsym(RTLD_DEFAULT, "omp_get_max_active_levels"));
    if (!set_levels || !get_levels || !ImageOcr::warm_up()) {
        state.SkipWithError("no OpenMP runtime or no OCR engine");
        return;
    }
    const ImageParser parser;
    benchmark::DoNotOptimize(parser.parse(path));
    for (auto _ : state) {
        set_levels(1);
        benchmark::DoNotOptimize(parser.parse(path));
        if (get_levels() != 1) {
            state.SkipWithError("the engine held the thread again: this is no longer the old behaviour");
            break;
        }
    }
    // The engine holds a thread once; later benchmarks on this thread must find it held.
    set_levels(0);
}

// The image as recognition decodes it.
QImage decoded(const QString& path) { return ImageDecoder::read(path); }

// Deblur: measuring the prepared page's edge spread, and sharpening it when blurred. Deskew:
// measuring how far a page no table shows lies askew, and turning it level. FindFrame: looking
// for the form's printed frame where no table shows the page; Square: mapping a photo taken at
// a slant so that the frame is upright. LightenRed: a seal's red ink lightened in the grey
// image; PrepareRed: the whole preparation of the page so, for the reading again.
enum class Stage { Decode, FindPage, Prepare, Deblur, Deskew, FindFrame, Square, LightenRed, PrepareRed };

void BM_PrepareStage(benchmark::State& state, const QString& path, Stage stage) {
    const QImage image = decoded(path);
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const QImage prepared = stage == Stage::Deblur   ? ImagePreparer::prepare(image)
                            : stage == Stage::Deskew ? ImagePreparer::upscaled(grey)
                                                     : QImage();
    const std::optional<QPolygonF> frame = stage == Stage::Square ? ImagePreparer::find_frame(grey) : std::nullopt;
    if (stage == Stage::Square && !frame) {
        state.SkipWithError("no frame found");
        return;
    }
    for (auto _ : state) {
        switch (stage) {
        case Stage::Decode: benchmark::DoNotOptimize(decoded(path)); break;
        case Stage::FindPage: benchmark::DoNotOptimize(ImagePreparer::find_page(image)); break;
        case Stage::Prepare: benchmark::DoNotOptimize(ImagePreparer::prepare(image)); break;
        case Stage::Deblur: benchmark::DoNotOptimize(ImagePreparer::deblurred(prepared)); break;
        case Stage::Deskew: benchmark::DoNotOptimize(ImagePreparer::deskewed(prepared)); break;
        case Stage::FindFrame: benchmark::DoNotOptimize(ImagePreparer::find_frame(grey)); break;
        case Stage::Square: benchmark::DoNotOptimize(ImagePreparer::squared(grey, *frame)); break;
        case Stage::LightenRed: benchmark::DoNotOptimize(ImagePreparer::red_ink_lightened(image, grey)); break;
        case Stage::PrepareRed: benchmark::DoNotOptimize(ImagePreparer::prepare(image, nullptr, true)); break;
        }
    }
}

// Cutting the phone photo's 价税合计 line (as the engine sees it, enlarged) into pieces and
// turning each into black and white: the pixel work of a look in pieces.
void BM_LineInPieces(benchmark::State& state) {
    const QImage page = ImagePreparer::prepare(decoded(real("机打普票.png")));
    const QImage strip = page.copy(QRect(616, 1530, page.width() - 616, 92));
    for (auto _ : state)
        for (const QRect& piece : ImagePreparer::line_pieces(strip))
            benchmark::DoNotOptimize(ImagePreparer::binarised(strip.copy(piece)));
}

// Which way the lines of a prepared page run (the photo left on its side): the pixel work of
// choosing the turns to try when a page reads as nothing.
void BM_TextLines(benchmark::State& state) {
    const QImage page = ImagePreparer::prepare(decoded(fixture("photos/sideways_far.jpg")));
    for (auto _ : state) benchmark::DoNotOptimize(ImagePreparer::text_lines(page));
}

BENCHMARK_CAPTURE(BM_QrCode, screenshot, real("电子发票.png"))->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextLines)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LineInPieces)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_QrCode, phone_photo_enlarged, real("机打普票.png"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ImageRecognition, one_reading, fixture("einvoice_ordinary_300dpi.png"))
    ->Unit(benchmark::kSecond)
    ->Iterations(3);
BENCHMARK_CAPTURE(BM_ImageRecognition, second_reading, fixture("oldstyle_ordinary_photo.jpg"))
    ->Unit(benchmark::kSecond)
    ->Iterations(3);

#define REAL_IMAGE(id, file)                                                                \
    BENCHMARK_CAPTURE(BM_PlainTesseract, id##_plain_tesseract, real(file), false)           \
        ->Unit(benchmark::kSecond)                                                          \
        ->Iterations(3)                                                                     \
        ->UseRealTime();                                                                    \
    BENCHMARK_CAPTURE(BM_PlainTesseract, id##_plain_tesseract_one_thread, real(file), true) \
        ->Unit(benchmark::kSecond)                                                          \
        ->Iterations(3)                                                                     \
        ->UseRealTime();                                                                    \
    BENCHMARK_CAPTURE(BM_ImageRecognition, id##_recognition, real(file))                    \
        ->Unit(benchmark::kSecond)                                                          \
        ->Iterations(3)                                                                     \
        ->UseRealTime();                                                                    \
    BENCHMARK_CAPTURE(BM_RecognitionWithTeams, id##_recognition_before, real(file))         \
        ->Unit(benchmark::kSecond)                                                          \
        ->Iterations(3)                                                                     \
        ->UseRealTime()

REAL_IMAGE(special_scan, "增值税专用发票.jpg");
REAL_IMAGE(ordinary_screenshot, "增值税普通发票-test.jpg");
REAL_IMAGE(paper_photo, "机打普票.png");
REAL_IMAGE(einvoice_screenshot, "电子发票.png");

// Scans laid askew: the plain reading, the whole recognition, and turning the page level.
#define ASKEW_SCAN(id, file)                                                                                      \
    BENCHMARK_CAPTURE(BM_PlainTesseract, id##_plain_tesseract_one_thread, fixture(file), true)                    \
        ->Unit(benchmark::kSecond)                                                                                \
        ->Iterations(3)                                                                                           \
        ->UseRealTime();                                                                                          \
    BENCHMARK_CAPTURE(BM_ImageRecognition, id##_recognition, fixture(file))                                       \
        ->Unit(benchmark::kSecond)                                                                                \
        ->Iterations(3)                                                                                           \
        ->UseRealTime();                                                                                          \
    BENCHMARK_CAPTURE(BM_PrepareStage, id##_deskew, fixture(file), Stage::Deskew)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_PrepareStage, id##_find_frame, fixture(file), Stage::FindFrame)->Unit(benchmark::kMillisecond)

ASKEW_SCAN(askew_scan, "einvoice_digital_parties_askew.jpg");
ASKEW_SCAN(askew_sideways_scan, "einvoice_ordinary_askew_sideways.jpg");

QString photo(const char* name) { return fixture("photos/") + QString::fromUtf8(name); }

#define PHOTO(id, file)                                                                                              \
    BENCHMARK_CAPTURE(BM_PlainTesseract, id##_plain_tesseract_one_thread, photo(file), true)                         \
        ->Unit(benchmark::kSecond)                                                                                   \
        ->Iterations(3)                                                                                              \
        ->UseRealTime();                                                                                             \
    BENCHMARK_CAPTURE(BM_ImageRecognition, id##_recognition, photo(file))                                            \
        ->Unit(benchmark::kSecond)                                                                                   \
        ->Iterations(3)                                                                                              \
        ->UseRealTime();                                                                                             \
    BENCHMARK_CAPTURE(BM_PrepareStage, id##_decode, photo(file), Stage::Decode)->Unit(benchmark::kMillisecond);      \
    BENCHMARK_CAPTURE(BM_PrepareStage, id##_find_page, photo(file), Stage::FindPage)->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(BM_PrepareStage, id##_prepare, photo(file), Stage::Prepare)->Unit(benchmark::kMillisecond);    \
    BENCHMARK_CAPTURE(BM_PrepareStage, id##_deblur, photo(file), Stage::Deblur)->Unit(benchmark::kMillisecond)

PHOTO(desk_12mp, "desk_perspective_12mp.jpg");
PHOTO(shadow, "shadow_across.jpg");
PHOTO(seal, "seal_over_total.jpg");
PHOTO(sideways_far, "sideways_far.jpg");
PHOTO(far_out_of_focus, "far_out_of_focus.jpg");
PHOTO(song_shadow_half, "song_shadow_half.jpg");
PHOTO(song_soft_header, "song_soft_header.jpg");
PHOTO(song_lost_first_digit, "song_lost_first_digit.jpg");
PHOTO(song_cut_day, "song_cut_day.jpg");
PHOTO(song_cut_month, "song_cut_month.jpg");
PHOTO(song_date_apart, "song_date_apart.jpg");
PHOTO(song_mark_mended, "song_mark_mended.jpg");
PHOTO(song_sideways_specks, "song_sideways_specks.jpg");
PHOTO(song_day_read_as_nothing, "song_day_read_as_nothing.jpg");
PHOTO(song_day_ones_by_shape, "song_day_ones_by_shape.jpg");
PHOTO(song_discount_total_at_rate, "song_discount_total_at_rate.jpg");
PHOTO(song_date_line_alone, "song_date_line_alone.jpg");
PHOTO(song_sideways_table_along_edges, "song_sideways_table_along_edges.jpg");
PHOTO(song_total_words_in_parts, "song_total_words_in_parts.jpg");
PHOTO(song_look_yen_as_digit, "song_look_yen_as_digit.jpg");
PHOTO(song_total_read_as_tax, "song_total_read_as_tax.jpg");
PHOTO(song_number_label_end_misread, "song_number_label_end_misread.jpg");
PHOTO(song_year_two_read_as_zero, "song_year_two_read_as_zero.jpg");
PHOTO(song_total_labels_lost_words_end, "song_total_labels_lost_words_end.jpg");
PHOTO(song_date_year_mark_misread, "song_date_year_mark_misread.jpg");
PHOTO(song_line_paper_grain, "song_line_paper_grain.jpg");
PHOTO(song_look_misreads_number, "song_look_misreads_number.jpg");
PHOTO(song_look_adds_digit_to_number, "song_look_adds_digit_to_number.jpg");
PHOTO(song_look_reads_taxpayer_digits, "song_look_reads_taxpayer_digits.jpg");
PHOTO(day_ones_read_as_three_and_four, "day_ones_read_as_three_and_four.jpg");
PHOTO(sideways_soft, "sideways_soft.jpg");
PHOTO(small_photo_askew, "small_photo_askew.jpg");
PHOTO(close_page_cut_off, "close_page_cut_off.jpg");
PHOTO(song_close_at_a_slant, "song_close_at_a_slant.jpg");
BENCHMARK_CAPTURE(BM_PrepareStage, song_close_at_a_slant_find_frame, photo("song_close_at_a_slant.jpg"),
                  Stage::FindFrame)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrepareStage, song_close_at_a_slant_square, photo("song_close_at_a_slant.jpg"), Stage::Square)
    ->Unit(benchmark::kMillisecond);
PHOTO(seal_over_small_total, "seal_over_small_total.jpg");
PHOTO(song_seal_over_total_and_tax, "song_seal_over_total_and_tax.jpg");
PHOTO(song_items_make_total, "song_items_make_total.jpg");
PHOTO(song_items_read_again_inked, "song_items_read_again_inked.jpg");
PHOTO(song_day_ones_apart_by_shape, "song_day_ones_apart_by_shape.jpg");
PHOTO(song_seal_over_total_first_digit, "song_seal_over_total_first_digit.jpg");
PHOTO(song_close_yen_read_as_nine, "song_close_yen_read_as_nine.jpg");
PHOTO(song_first_digit_and_tax_lost, "song_first_digit_and_tax_lost.jpg");
PHOTO(scan_year_apart_below_number, "scan_year_apart_below_number.png");
PHOTO(song_price_guessed_looks_read_total, "song_price_guessed_looks_read_total.jpg");
PHOTO(song_sealed_sideways_price_less_discount, "song_sealed_sideways_price_less_discount.jpg");
PHOTO(song_date_mark_before_day, "song_date_mark_before_day.jpg");
PHOTO(song_header_day_misread, "song_header_day_misread.jpg");
PHOTO(song_year_five_read_as_three, "song_year_five_read_as_three.jpg");
PHOTO(song_sideways_tax_point_as_comma, "song_sideways_tax_point_as_comma.jpg");
PHOTO(scan_sideways_labels_gone, "scan_sideways_labels_gone.png");
PHOTO(song_close_sideways_table_around, "song_close_sideways_table_around.jpg");
BENCHMARK_CAPTURE(BM_PrepareStage, seal_over_small_total_lighten_red, photo("seal_over_small_total.jpg"),
                  Stage::LightenRed)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrepareStage, seal_over_small_total_prepare_red, photo("seal_over_small_total.jpg"),
                  Stage::PrepareRed)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PrepareStage, desk_12mp_lighten_red, photo("desk_perspective_12mp.jpg"), Stage::LightenRed)
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
