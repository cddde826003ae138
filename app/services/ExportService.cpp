#include "ExportService.h"

#include "utils/ServiceError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>

namespace velumo {

namespace {

const QByteArray BYTE_ORDER_MARK("\xEF\xBB\xBF");
const QString ROW_END = QStringLiteral("\r\n");

QString csvField(const QString& value) {
    static const QString special = QStringLiteral(",\"\r\n");
    bool needsQuotes = false;
    for (const QChar c : value) {
        if (special.contains(c)) {
            needsQuotes = true;
            break;
        }
    }
    if (!needsQuotes) return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

QString csvRow(const QStringList& fields) {
    QStringList quoted;
    quoted.reserve(fields.size());
    for (const QString& field : fields) quoted << csvField(field);
    return quoted.join(QLatin1Char(',')) + ROW_END;
}

QString writeFailure(const QString& path, const QString& reason) {
    return QStringLiteral("无法写入文件 %1：%2").arg(QDir::toNativeSeparators(path), reason);
}

QByteArray invoiceCsvBytes(const std::vector<PdfFileItem>& items) {
    Money sum;
    for (const PdfFileItem& item : items)
        if (item.total_amount) sum += *item.total_amount;

    QString text = csvRow({QStringLiteral("文件名"), QStringLiteral("文件类型"), QStringLiteral("发票号码"),
                           QStringLiteral("金额"), QStringLiteral("开票日期")});
    for (const PdfFileItem& item : items) {
        text += csvRow({item.file_name(), item.type_label(), item.invoice_number,
                        item.total_amount ? item.total_amount->toString() : QString(), item.issue_date});
    }
    text += ROW_END;
    text += csvRow({QStringLiteral("合计"), QString(), QString(), sum.toString(), QString()});
    return BYTE_ORDER_MARK + text.toUtf8();
}

}  // namespace

QString ExportService::export_pdf(const QString& source_pdf_path, const QString& target_path) {
    QFile source(source_pdf_path);
    if (!source.open(QIODevice::ReadOnly)) {
        throw ServiceError(
            QStringLiteral("无法读取文件 %1：%2").arg(QDir::toNativeSeparators(source_pdf_path), source.errorString()));
    }
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError) {
        throw ServiceError(
            QStringLiteral("无法读取文件 %1：%2").arg(QDir::toNativeSeparators(source_pdf_path), source.errorString()));
    }
    source.close();
    _write_atomically(target_path, bytes);
    return target_path;
}

QString ExportService::export_invoice_csv(const std::vector<PdfFileItem>& items, const QString& target_path) {
    _write_atomically(target_path, invoiceCsvBytes(items));
    return target_path;
}

void ExportService::_write_atomically(const QString& target_path, const QByteArray& bytes) {
    QSaveFile file(target_path);
    if (!file.open(QIODevice::WriteOnly)) throw ServiceError(writeFailure(target_path, file.errorString()));
    if (file.write(bytes) != bytes.size()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        throw ServiceError(writeFailure(target_path, reason));
    }
    if (!file.commit()) throw ServiceError(writeFailure(target_path, file.errorString()));
}

}  // namespace velumo
