// The invoice extractor on arbitrary text and file names: the first line of the
// input is the file name, the rest the document's text.
#include "FuzzSupport.h"

#include "core/InvoiceInfoExtractor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = velumo::fuzz::bytes(data, size);
    const qsizetype split = input.indexOf('\n');
    const QString name = QString::fromUtf8(split < 0 ? input : input.left(split));
    const QString text = split < 0 ? QString() : QString::fromUtf8(input.mid(split + 1));
    velumo::InvoiceInfoExtractor extractor;
    const velumo::InvoiceInfo info = extractor.extract(text, name);
    if (info.total_amount) (void)info.total_amount->toString();
    return 0;
}
