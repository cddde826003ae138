#include "ImageOcr.h"

#include "TesseractOcrEngine.h"

#include <QStringList>

namespace velumo {

std::atomic<OcrEngine*> ImageOcr::_engine{nullptr};
std::mutex ImageOcr::_engine_lock;

ImageOcr::EngineFactory& ImageOcr::_factory() {
    static EngineFactory factory = &TesseractOcrEngine::create;
    return factory;
}

void ImageOcr::set_engine_factory(EngineFactory factory) {
    const std::lock_guard lock(_engine_lock);
    _factory() = std::move(factory);
}

OcrEngine* ImageOcr::_get_shared_engine() {
    if (OcrEngine* engine = _engine.load(std::memory_order_acquire)) return engine;
    const std::lock_guard lock(_engine_lock);
    if (OcrEngine* engine = _engine.load(std::memory_order_relaxed)) return engine;
    std::unique_ptr<OcrEngine> created = _factory()();
    if (!created) return nullptr;
    // Never cleared: the engine lives until the process ends.
    _engine.store(created.release(), std::memory_order_release);
    return _engine.load(std::memory_order_relaxed);
}

bool ImageOcr::warm_up() { return _get_shared_engine() != nullptr; }

QString ImageOcr::extract_text(const QString& image_path) const {
    OcrEngine* engine = _get_engine();
    if (!engine) return {};
    const OcrResult result = engine->recognize(image_path);
    if (!result || result->isEmpty()) return {};
    QStringList lines;
    for (const OcrRow& row : *result)
        if (row.size() >= 2) lines.append(row.at(1).toString());
    return lines.join(QLatin1Char('\n'));
}

}  // namespace velumo
