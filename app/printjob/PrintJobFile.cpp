/*
 * Turns a PDF path and its print settings into one line of JSON and back again. Writing starts
 * from an ordered member list and joins the text by hand, since a QJsonObject would sort its keys;
 * reading lets Qt parse the file and then passes each setting to a setter looked up by name. The
 * name list used for writing and the setter table used for reading must therefore stay in step,
 * because a name without a setter makes the whole job unreadable. Failures of file, JSON or member
 * leave as ServiceError, and no partly filled job is returned.
 */
#include "PrintJobFile.h"

#include "utils/CachePaths.h"
#include "utils/ServiceError.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QUuid>

#include <cmath>
#include <functional>
#include <map>

namespace velumo {

namespace {

// The brackets of the array are cut off again: the text A4 becomes ["A4"], six bytes, and the
// middle four, quotes included, are returned.
QByteArray value_text(const QJsonValue& value) {
    // A one-element array is the shortest way to let the JSON writer escape a lone value.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

QByteArray escape_non_ascii(const QByteArray& utf8) {
    // Outside strings JSON is pure ASCII, so every non-ASCII unit lies inside a string.
    const QString text = QString::fromUtf8(utf8);
    // The reserved size is only a starting point, since escapes lengthen the text: a Chinese
    // character takes three bytes in UTF-8 but six as an escape.
    QByteArray out;
    out.reserve(utf8.size());
    for (const QChar unit : text) {
        if (unit.unicode() < 0x80)
            out.append(char(unit.unicode()));
        else
            out.append(QStringLiteral("\\u%1").arg(unit.unicode(), 4, 16, QLatin1Char('0')).toLatin1());
    }
    return out;
}

QString type_error(const QString& member, const char* expected) {
    return QStringLiteral("配置项 %1 应为%2").arg(member, QString::fromUtf8(expected));
}

using Setter = std::function<void(PrintConfig&, const QJsonValue&, const QString&)>;

// The returned setter remembers which member it fills, so one function serves all text settings. A
// value of another type is refused, not converted: the number 4 is no valid text.
Setter text_field(QString PrintConfig::*field) {
    return [field](PrintConfig& config, const QJsonValue& value, const QString& name) {
        if (!value.isString()) throw ServiceError(type_error(name, "字符串"));
        config.*field = value.toString();
    };
}

Setter bool_field(bool PrintConfig::*field) {
    return [field](PrintConfig& config, const QJsonValue& value, const QString& name) {
        if (!value.isBool()) throw ServiceError(type_error(name, "布尔值"));
        config.*field = value.toBool();
    };
}

Setter int_field(int PrintConfig::*field) {
    return [field](PrintConfig& config, const QJsonValue& value, const QString& name) {
        const double number = value.toDouble();
        if (!value.isDouble() || !std::isfinite(number) || std::abs(number) > 1e9)
            throw ServiceError(type_error(name, "整数"));
        config.*field = int(std::trunc(number));
    };
}

// Built on the first call and shared afterwards. A new setting needs an entry here and one of the
// same name in config_members.
const std::map<QString, Setter>& setters() {
    static const std::map<QString, Setter> table = {
        {QStringLiteral("printer_name"), text_field(&PrintConfig::printer_name)},
        {QStringLiteral("print_mode"), text_field(&PrintConfig::print_mode)},
        // The count keeps whatever the job says; printing reads it by the copy count rule.
        {QStringLiteral("copy_count"),
         [](PrintConfig& config, const QJsonValue& value, const QString&) {
             // This setter never throws: 2.9 becomes 2, and 5e12 is held at 1e9 so that the cast
             // stays in range.
             if (value.isDouble() && std::isfinite(value.toDouble()))
                 config.copy_count = int(std::clamp(std::trunc(value.toDouble()), -1e9, 1e9));
             else if (value.isString()) {
                 bool ok = false;
                 // A text counts when it is a whole number after trimming: " 3 " gives 3, while
                 // "3.5" and "abc" give 1, as do null, booleans and other types.
                 const int count = value.toString().trimmed().toInt(&ok);
                 config.copy_count = ok ? count : 1;
             } else
                 config.copy_count = 1;
         }},
        {QStringLiteral("print_quality"), text_field(&PrintConfig::print_quality)},
        {QStringLiteral("monochrome_enabled"), bool_field(&PrintConfig::monochrome_enabled)},
        {QStringLiteral("paper_size"), text_field(&PrintConfig::paper_size)},
        {QStringLiteral("orientation"), text_field(&PrintConfig::orientation)},
        {QStringLiteral("layout_mode"), text_field(&PrintConfig::layout_mode)},
        {QStringLiteral("margin_mm"), int_field(&PrintConfig::margin_mm)},
        {QStringLiteral("spacing_mm"), int_field(&PrintConfig::spacing_mm)},
        {QStringLiteral("scale_mode"), text_field(&PrintConfig::scale_mode)},
        {QStringLiteral("crop_enabled"), bool_field(&PrintConfig::crop_enabled)},
        {QStringLiteral("cut_guides_enabled"), bool_field(&PrintConfig::cut_guides_enabled)},
    };
    return table;
}

}  // namespace

// Names pass through value_text like the values, so both are quoted and escaped. An empty list
// gives {}.
QByteArray PrintJobFile::encode_object(const Members& members, bool ascii_only) {
    QByteArray out("{");
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0) out.append(',');
        out.append(value_text(QJsonValue(members[i].first))).append(':').append(value_text(members[i].second));
    }
    out.append('}');
    return ascii_only ? escape_non_ascii(out) : out;
}

// The order here is the order in the job file. The brace pairs rely on QJsonValue's conversions,
// so text, numbers and booleans keep the JSON types the setters check for.
PrintJobFile::Members PrintJobFile::config_members(const PrintConfig& c) {
    return {
        {QStringLiteral("printer_name"), c.printer_name},
        {QStringLiteral("print_mode"), c.print_mode},
        {QStringLiteral("copy_count"), c.copy_count},
        {QStringLiteral("print_quality"), c.print_quality},
        {QStringLiteral("monochrome_enabled"), c.monochrome_enabled},
        {QStringLiteral("paper_size"), c.paper_size},
        {QStringLiteral("orientation"), c.orientation},
        {QStringLiteral("layout_mode"), c.layout_mode},
        {QStringLiteral("margin_mm"), c.margin_mm},
        {QStringLiteral("spacing_mm"), c.spacing_mm},
        {QStringLiteral("scale_mode"), c.scale_mode},
        {QStringLiteral("crop_enabled"), c.crop_enabled},
        {QStringLiteral("cut_guides_enabled"), c.cut_guides_enabled},
    };
}

QByteArray PrintJobFile::encode(const QString& pdf_path, const PrintConfig& config) {
    const QByteArray config_text = encode_object(config_members(config), false);
    return QByteArray("{") + value_text(QStringLiteral("pdf_path")) + ':' +
           value_text(QDir::toNativeSeparators(pdf_path)) + ",\"config\":" + config_text + '}';
}

QString PrintJobFile::write(const QString& pdf_path, const PrintConfig& config) {
    const QString folder = cache_path(QStringLiteral("print_jobs"));
    if (!QDir().mkpath(folder))
        throw ServiceError(QStringLiteral("无法创建打印任务目录: %1").arg(QDir::toNativeSeparators(folder)));
    // A fresh UUID for each job keeps jobs that run at the same time from sharing a file; Id128
    // leaves out braces and hyphens.
    const QString path = QDir(folder).filePath(
        QStringLiteral("print_job_%1.json").arg(QUuid::createUuid().toString(QUuid::Id128).toLower()));
    QSaveFile file(path);
    const QByteArray content = encode(pdf_path, config);
    // The steps run in order and stop at the first failure. Nothing appears under the final name
    // before commit, so a reader cannot meet a half-written job.
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        throw ServiceError(QStringLiteral("无法写入打印任务文件: %1").arg(file.errorString()));
    return path;
}

PrintJobFile PrintJobFile::read(const QString& job_file) {
    QFile file(job_file);
    if (!file.open(QIODevice::ReadOnly))
        throw ServiceError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(job_file), file.errorString()));
    QJsonParseError parse_error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &parse_error);
    if (parse_error.error != QJsonParseError::NoError)
        throw ServiceError(
            QStringLiteral("JSON 格式错误（位置 %1）: %2").arg(parse_error.offset).arg(parse_error.errorString()));
    if (!document.isObject()) throw ServiceError(QStringLiteral("任务文件不是 JSON 对象"));
    const QJsonObject root = document.object();
    // A missing key yields an undefined value, which is not a string, so absence and a wrong type
    // end in the same message. The same holds for config below.
    const QJsonValue path = root.value(QStringLiteral("pdf_path"));
    if (!path.isString()) throw ServiceError(QStringLiteral("缺少 pdf_path"));
    const QJsonValue config = root.value(QStringLiteral("config"));
    if (!config.isObject()) throw ServiceError(QStringLiteral("缺少 config"));

    PrintJobFile job;
    job.pdf_path = QDir::fromNativeSeparators(path.toString());
    const QJsonObject members = config.toObject();
    // Only members present in the file are set; the others keep the values a new PrintConfig
    // starts with. An unknown name stops the read instead of being dropped, so a setting cannot
    // get lost unnoticed.
    for (auto it = members.begin(); it != members.end(); ++it) {
        const auto setter = setters().find(it.key());
        if (setter == setters().end()) throw ServiceError(QStringLiteral("未知的配置项: %1").arg(it.key()));
        setter->second(job.config, it.value(), it.key());
    }
    return job;
}

}  // namespace velumo
