// Importing a PDF from arbitrary bytes: media boxes through the PDF object
// library, text through MuPDF, then the invoice fields.
#include "FuzzSupport.h"

#include "core/PdfParser.h"
#include "utils/ServiceError.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    velumo::fuzz::start_application();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString path = velumo::fuzz::write_input(data, size, ".pdf");
    try {
        (void)velumo::PdfParser().parse(path);
    } catch (const velumo::ServiceError&) {
    }
    return 0;
}
