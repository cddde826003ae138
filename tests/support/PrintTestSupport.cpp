/*
 * Supports print tests at both ends: it writes PDFs whose pages are recognisable by colour, and
 * reads page counts and colours back from a PDF through MuPDF. Between the two it runs external
 * programs and watches a CUPS queue that prints into a folder. For the queue, a test takes the
 * lock, lists the existing files, submits its job and then waits for files that were not in that
 * list.
 */
#include "PrintTestSupport.h"

#include "utils/MuPdfContext.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QThread>

#include <cups/cups.h>

#include <pwd.h>
#include <unistd.h>

namespace velumo::test {

void write_colour_pdf(const QString& path, const QList<QColor>& colours, QSizeF page_mm) {
    QPdfWriter writer(path);
    // At 72 dpi one device unit is one PDF point. Size, margins and resolution are set before the
    // painter starts, because the first page is laid out at that moment.
    writer.setResolution(72);
    writer.setPageSize(QPageSize(page_mm, QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    for (qsizetype i = 0; i < colours.size(); ++i) {
        if (i > 0) writer.newPage();
        const QRect page = painter.viewport();
        painter.fillRect(page, Qt::white);
        // Colouring just the upper half also shows which way up a page has landed, for example
        // after rotation or several pages on one sheet.
        painter.fillRect(QRect(0, 0, page.width(), page.height() / 2), colours[i]);
    }
    painter.end();
}

int pdf_page_count(const QString& path) {
    MuPdfContext ctx;
    const QByteArray name = path.toUtf8();
    FzDocument document(ctx, ctx.call([&] { return fz_open_document(ctx, name.constData()); }));
    return ctx.call([&] { return fz_count_pages(ctx, document.get()); });
}

QImage pdf_page_image(const QString& path, int page_index, float zoom) {
    MuPdfContext ctx;
    const QByteArray name = path.toUtf8();
    FzDocument document(ctx, ctx.call([&] { return fz_open_document(ctx, name.constData()); }));
    FzPixmap pixmap(ctx, ctx.call([&] {
        return fz_new_pixmap_from_page_number(ctx, document.get(), page_index, fz_scale(zoom, zoom), fz_device_rgb(ctx),
                                              0);
    }));
    // The QImage merely wraps the pixmap's samples, which are freed on return, so a deep copy is
    // handed out. The pixmap is made without alpha, which matches the three bytes per pixel of
    // RGB888.
    return QImage(pixmap->samples, pixmap->w, pixmap->h, int(pixmap->stride), QImage::Format_RGB888).copy();
}

QColor pdf_page_colour(const QString& path, int page_index) {
    const QImage page = pdf_page_image(path, page_index, 0.2f);
    // The middle of the coloured upper half, away from its edges. An A4 page at zoom 0.2 is about
    // 120 by 169 pixels, so the pixel read is near (60, 42).
    return page.pixelColor(page.width() / 2, page.height() / 4);
}

QStringList ProcessResult::out_lines() const {
    QStringList lines;
    for (const QByteArray& line : out.split('\n'))
        if (!line.isEmpty()) lines << QString::fromUtf8(line);
    return lines;
}

ProcessResult run_process(const QString& program, const QStringList& args, const QProcessEnvironment& environment) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, args);
    ProcessResult result;
    // A program that does not start yields the untouched default result, without any output.
    if (!process.waitForStarted(30000)) return result;
    process.waitForFinished(240000);
    // A crash is reported as -1, because the exit code has no meaning then.
    result.exit_code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

bool CupsPdfQueue::available() {
    cups_dest_t* destinations = nullptr;
    const int count = cupsGetDests(&destinations);
    const bool found = cupsGetDest(NAME.toUtf8().constData(), nullptr, count, destinations) != nullptr;
    cupsFreeDests(count, destinations);
    return found;
}

QString CupsPdfQueue::output_dir() {
    // The folder is named after the effective user, with root as the fallback when the user has no
    // passwd entry.
    const passwd* user = getpwuid(geteuid());
    return QStringLiteral("/var/spool/cups-pdf/%1").arg(QString::fromLocal8Bit(user ? user->pw_name : "root"));
}

QStringList CupsPdfQueue::output_files() {
    QStringList files;
    for (const QString& name : QDir(output_dir()).entryList({QStringLiteral("*.pdf")}, QDir::Files))
        files << QDir(output_dir()).filePath(name);
    return files;
}

// The list in before must be taken before the job is submitted, or its output may be counted as
// old. On timeout the files found so far are returned, possibly fewer than expected, so callers
// have to check the count.
QStringList CupsPdfQueue::wait_for_new_files(const QStringList& before, int expected, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    QStringList fresh;
    while (clock.elapsed() < timeout_ms) {
        cups_job_t* jobs = nullptr;
        // The 0 asks for the jobs of all users, so another user's job on this queue prolongs the
        // wait too. An error gives -1, which does not count as an idle queue.
        const int active = cupsGetJobs(&jobs, NAME.toUtf8().constData(), 0, CUPS_WHICHJOBS_ACTIVE);
        cupsFreeJobs(active, jobs);
        fresh.clear();
        for (const QString& file : output_files())
            if (!before.contains(file)) fresh << file;
        if (active == 0 && fresh.size() >= expected) break;
        QThread::msleep(200);
    }
    // cups-pdf writes the file before the job is marked done; give it a moment to close.
    QThread::msleep(300);
    return fresh;
}

QString CupsPdfQueue::last_completed_title() {
    cups_job_t* jobs = nullptr;
    const int count = cupsGetJobs(&jobs, NAME.toUtf8().constData(), 0, CUPS_WHICHJOBS_COMPLETED);
    QString title;
    // The highest job id decides, so the result does not depend on the order of the list. With no
    // completed job the title stays empty.
    int newest = -1;
    for (int i = 0; i < count; ++i)
        if (jobs[i].id > newest) {
            newest = jobs[i].id;
            title = QString::fromUtf8(jobs[i].title);
        }
    cupsFreeJobs(count, jobs);
    return title;
}

// The file sits in the shared temp folder so that separate test processes meet at the same path.
// They must take turns because the wait above looks at the whole queue and would count another
// process's output.
struct CupsPdfQueue::Lock::Private {
    QLockFile file{QDir(QDir::tempPath()).filePath(QStringLiteral("velumo-cups-pdf-queue.lock"))};
};

CupsPdfQueue::Lock::Lock() : d(new Private) {
    d->file.setStaleLockTime(0);  // a crashed holder is detected by its process id
    // Blocks without a time limit until the current holder lets go; the destructor then releases
    // the lock at the end of the scope.
    d->file.lock();
}

CupsPdfQueue::Lock::~Lock() {
    d->file.unlock();
    delete d;
}

}  // namespace velumo::test
