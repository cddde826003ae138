// How long showing a rendered document of 100 A4 pages at 300 dots per inch takes.

#include "models/PreviewDocument.h"
#include "ui/PreviewPanel.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

namespace {

// The benchmark names and the label below spell out 100 in their own text, so they must change
// together with this number.
constexpr int PAGE_COUNT = 100;
const QSize A4_AT_300_DPI(2480, 3508);

// Two invoice images per sheet with table rules and text, like a merged 2-up page.
QImage sample_page() {
    // At 2480 by 3508 each half is 1754 high. Cells are inset by 120, so slot 0 covers y 120 to
    // 1633 and slot 1 covers y 1874 to 3387.
    QImage page(A4_AT_300_DPI, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter painter(&page);
    const QDir fixtures(QStringLiteral(VELUMO_SHARED_FIXTURES "/real-invoices"));
    const QStringList images = fixtures.entryList({"*.png", "*.jpg"}, QDir::Files, QDir::Name);
    for (int slot = 0; slot < 2; ++slot) {
        const QRect cell(120, 120 + slot * 1754, 2240, 1514);
        // With fewer than two images in the fixtures folder, the remaining cells still get their
        // rules and text, so a page can be made without any.
        if (slot < images.size()) {
            const QImage invoice(fixtures.filePath(images[slot]));
            painter.drawImage(cell, invoice.scaled(cell.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
        }
        painter.setPen(QPen(QColor(120, 60, 40), 4));
        for (int y = cell.top() + 300; y < cell.bottom(); y += 120) painter.drawLine(cell.left(), y, cell.right(), y);
        QFont font = painter.font();
        font.setPixelSize(48);
        painter.setFont(font);
        painter.drawText(cell.adjusted(40, 40, -40, -40),
                         QStringLiteral("电子发票（普通发票） 发票号码 24312000000012345678"));
    }
    return page;
}

class Pages {
public:
    // Only the first page is drawn and encoded. The others are byte copies under paths of their
    // own, page_002.png to page_100.png, so all cost the same to decode.
    Pages() {
        const QString first = folder.filePath(QStringLiteral("page_001.png"));
        sample_page().save(first);
        for (int i = 1; i <= PAGE_COUNT; ++i) {
            const QString path = folder.filePath(QStringLiteral("page_%1.png").arg(i, 3, 10, QChar('0')));
            if (i > 1) QFile::copy(first, path);
            document.pages.append(velumo::PreviewPage{i, path});
        }
    }
    QTemporaryDir folder;
    velumo::PreviewDocument document;
};

void BM_SetDocument100PagesAt300Dpi(benchmark::State& state) {
    // Built on the first call and before the timed loop, so drawing and copying the pages is not
    // measured.
    static Pages pages;
    velumo::PreviewPanel panel;
    panel.resize(1200, 900);
    for (auto _ : state) {
        panel.set_document(pages.document);
        QApplication::processEvents();  // the deferred reload of the first page
        // Lets this round's thumbnails finish outside the timing, so the next round does not start
        // with their decoding still under way.
        state.PauseTiming();
        while (panel.thumbnails_loading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        state.ResumeTiming();
    }
    state.SetLabel("100 pages, 2480x3508 PNG");
}
BENCHMARK(BM_SetDocument100PagesAt300Dpi)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Until the last thumbnail has arrived (decoded on worker threads meanwhile).
void BM_AllThumbnails100PagesAt300Dpi(benchmark::State& state) {
    static Pages pages;
    velumo::PreviewPanel panel;
    panel.resize(1200, 900);
    for (auto _ : state) {
        panel.set_document(pages.document);
        while (panel.thumbnails_loading()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
}
// The process's CPU time includes the worker threads; the default would count only the thread that
// runs the loop.
BENCHMARK(BM_AllThumbnails100PagesAt300Dpi)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication, which reads the variable when constructed. A platform already
    // set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
