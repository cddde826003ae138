// Prints what the OCR engine reads from each image, raw and after the invoice cleanup,
// and the fields recognised from it: for tuning recognition on new invoice samples.
#include "core/ImageOcr.h"
#include "core/InvoiceInfoExtractor.h"

#include <QGuiApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QTextStream out(stdout);
    const velumo::ImageOcr ocr;
    const velumo::InvoiceInfoExtractor extractor;
    for (const QString& path : app.arguments().mid(1)) {
        const QString text = ocr.extract_text(path);
        const velumo::InvoiceInfo info = extractor.extract(text, path);
        out << "== " << path << "\n"
            << text << "\n-- number " << info.invoice_number << " | date " << info.issue_date << " | total "
            << (info.total_amount ? info.total_amount->toString() : QStringLiteral("-")) << "\n";
        out.flush();
    }
    return 0;
}
