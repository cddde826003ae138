#include "OcrWarmupWorker.h"

#include "core/ImageOcr.h"

#include <exception>

namespace velumo {

void OcrWarmupWorker::run() {
    bool available = false;
    try {
        available = ImageOcr::warm_up();
    } catch (const std::exception&) {
        // Not reported and not retried: the first recognition tries again itself.
    }
    emit finished(available);
}

}  // namespace velumo
