#include "PrintJobRunner.h"

#include <QJsonDocument>

#include <cstdio>

namespace velumo {

int PrintJobRunner::run_print_job(const QString& /*job_file*/, int /*argc*/, char** /*argv*/) {
    // Printing is not built yet; report it the way every runner failure is reported.
    _emit(QJsonObject{{QStringLiteral("type"), QStringLiteral("error")},
                      {QStringLiteral("message"), QStringLiteral("打印任务执行器尚不可用")}});
    return 1;
}

void PrintJobRunner::_emit(const QJsonObject& line) {
    const QByteArray text = QJsonDocument(line).toJson(QJsonDocument::Compact);
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace velumo
