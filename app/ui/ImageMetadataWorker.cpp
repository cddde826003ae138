/*
 * Runs a list of image paths through ImageParser one after another and turns the outcomes into
 * signals. A file that throws a ServiceError or standard exception is counted and reported as
 * failed, and the batch goes on with the next.
 */
#include "ImageMetadataWorker.h"

#include "core/ImageParser.h"
#include "utils/ServiceError.h"

#include <QFileInfo>
#include <QThread>

#include <exception>

namespace velumo {

ImageMetadataWorker::ImageMetadataWorker(QStringList paths, QObject* parent)
    : QObject(parent), m_paths(std::move(paths)) {
    // Queued delivery between threads copies arguments by their registered type, so both are
    // registered before any signal is sent.
    qRegisterMetaType<std::optional<velumo::Money>>();
    qRegisterMetaType<velumo::InvoiceDetails>();
}

void ImageMetadataWorker::run() {
    const ImageParser parser;
    int successes = 0;
    int failures = 0;
    const int total = static_cast<int>(m_paths.size());
    for (int index = 1; index <= total; ++index) {
        // Checked once per file: a running OCR call cannot be interrupted.
        if (QThread::currentThread()->isInterruptionRequested()) break;
        const QString& path = m_paths.at(index - 1);
        // Counts finished files: for two files the values run 0, 1, 1, 2.
        emit progress(
            index - 1, total,
            QStringLiteral("正在识别图片发票信息 %1/%2: %3").arg(index).arg(total).arg(QFileInfo(path).fileName()));
        try {
            const PdfFileItem item = parser.parse(path, true);
            ++successes;
            emit item_details(path, item.details);
            emit item_ready(path, item.is_invoice_document, item.invoice_number, item.issue_date, item.total_amount);
        } catch (const ServiceError& error) {
            ++failures;
            emit item_failed(path, error.message());
        } catch (const std::exception& error) {
            ++failures;
            emit item_failed(path, QString::fromUtf8(error.what()));
        }
        emit progress(index, total, QStringLiteral("已完成图片识别 %1/%2").arg(index).arg(total));
    }
    // Also sent after an interruption, when the two counts can add up to less than the total.
    emit finished(successes, failures);
}

}  // namespace velumo
