#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QProcessEnvironment>
#include <QSizeF>
#include <QString>
#include <QStringList>

namespace velumo::test {

// A PDF with one page per colour; each page is that colour over its upper half
// and white below, so a page's identity survives rasterising and printing.
void write_colour_pdf(const QString& path, const QList<QColor>& colours, QSizeF page_mm = QSizeF(210, 297));

int pdf_page_count(const QString& path);
// A page (0-based) rendered in RGB at `zoom` times 72 dots per inch.
QImage pdf_page_image(const QString& path, int page_index, float zoom);
// Colour at the centre of the upper half of a page (0-based), rendered small.
QColor pdf_page_colour(const QString& path, int page_index);

struct ProcessResult {
    int exit_code = -1;
    QByteArray out;
    QByteArray err;
    QStringList out_lines() const;
};
ProcessResult run_process(const QString& program, const QStringList& args,
                          const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment());

// The "PDF" queue that scripts/start-test-services.sh sets up with cups-pdf.
struct CupsPdfQueue {
    static inline const QString NAME = QStringLiteral("PDF");
    static bool available();
    static QString output_dir();
    static QStringList output_files();
    // Waits (bounded) until the queue is idle and `expected` files beyond `before` exist.
    static QStringList wait_for_new_files(const QStringList& before, int expected, int timeout_ms = 120000);
    // Title of the most recently completed job of the queue.
    static QString last_completed_title();

    // Held while a test prints to the queue, so tests running in parallel never see
    // each other's output files.
    class Lock {
    public:
        Lock();
        ~Lock();

    private:
        struct Private;
        Private* d;
    };
};

}  // namespace velumo::test
