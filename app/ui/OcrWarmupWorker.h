#pragma once

#include <QObject>

namespace velumo {

// Loads the shared OCR engine on its own thread, once, after start-up.
class OcrWarmupWorker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void run();

signals:
    void finished(bool engine_available);
};

}  // namespace velumo
