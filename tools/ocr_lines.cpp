// Prints what the OCR engine reads from each image, raw and after the invoice cleanup,
// and the fields recognised from it: for tuning recognition on new invoice samples.
//
//   ocr_lines [--prepared DIR] IMAGE...
//
// With --prepared, the image as the engine reads it is written to DIR as PNG too.
#include "core/ImageDecoder.h"
#include "core/ImageOcr.h"
#include "core/ImagePreparer.h"
#include "core/InvoiceInfoExtractor.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    QStringList paths = app.arguments().mid(1);
    QString prepared_dir;
    if (paths.size() >= 2 && paths.first() == QStringLiteral("--prepared")) {
        prepared_dir = paths.at(1);
        paths = paths.mid(2);
    }
    const velumo::ImageOcr ocr;
    const velumo::InvoiceInfoExtractor extractor;
    for (const QString& path : paths) {
        if (!prepared_dir.isEmpty()) {
            const QImage decoded = velumo::ImageDecoder::read(path);
            velumo::ImagePreparer::Steps steps;
            const QImage prepared = velumo::ImagePreparer::prepare(decoded, &steps);
            const QImage image = velumo::ImagePreparer::deblurred(prepared);
            image.save(QDir(prepared_dir).filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".png")));
            out << "-- straightened " << steps.page_straightened << " deskewed " << steps.page_deskewed << " squared "
                << steps.page_squared << " (skew "
                << velumo::ImagePreparer::skew_degrees(decoded.convertToFormat(QImage::Format_Grayscale8))
                << ") flattened " << steps.background_flattened << " edge spread "
                << velumo::ImagePreparer::edge_spread(prepared) << " sharpened "
                << (image.constBits() != prepared.constBits()) << " size " << image.width() << "x" << image.height()
                << " lines " << int(velumo::ImagePreparer::text_lines(image)) << "\n";
        }
        const QString text = ocr.extract_text(path);
        const velumo::InvoiceInfo info = extractor.extract(text, path);
        out << "== " << path << "\n"
            << text << "\n-- number " << info.invoice_number << " | date " << info.issue_date << " | total "
            << (info.total_amount ? info.total_amount->toString() : QStringLiteral("-")) << "\n";
        out.flush();
    }
    return 0;
}
