/*
 * Turns a print verb into a CUPS job: the verb decides the destination queue, then the PDF is
 * submitted under its file name as job title. A missing file or an empty destination returns
 * before CUPS receives a job.
 */
#include "ShellPrinterCups.h"

#ifdef Q_OS_UNIX
#include <QFileInfo>

#include <cups/cups.h>

namespace velumo {

QString ShellPrinterCups::unquote_printer_name(const QString& parameters) {
    QString name = parameters.trimmed();
    // A lone quotation mark both starts and ends the string, so the length test leaves it as it
    // is.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        name = name.mid(1, name.size() - 2);
    return name;
}

long long ShellPrinterCups::execute(const QString& pdf_path, const QString& verb,
                                    const std::optional<QString>& parameters) {
    const QFileInfo info(pdf_path);
    if (!info.isFile()) return FILE_NOT_FOUND;
    QByteArray destination;
    if (verb == QLatin1String("printto")) {
        destination = unquote_printer_name(parameters.value_or(QString())).toUtf8();
    } else if (verb == QLatin1String("print")) {
        // Without a default printer the pointer is null and destination stays empty, which the
        // check below reports as NO_DESTINATION.
        if (const char* fallback = cupsGetDefault()) destination = fallback;
    } else {
        return NO_DESTINATION;
    }
    if (destination.isEmpty()) return NO_DESTINATION;
    const QByteArray file = QFile::encodeName(info.absoluteFilePath());
    const QByteArray title = info.fileName().toUtf8();
    const int job_id = cupsPrintFile(destination.constData(), file.constData(), title.constData(), 0, nullptr);
    // CUPS returns 0 on failure and ids from 1 up, so job 5 becomes 37.
    return job_id > 0 ? ACCEPTED_ABOVE + job_id : REFUSED;
}

}  // namespace velumo
#endif
