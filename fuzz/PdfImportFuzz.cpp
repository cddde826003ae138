// Importing a PDF from arbitrary bytes: media boxes through the PDF object
// library, text through MuPDF, the first page drawn for its QR code, then the invoice
// fields. The OCR engine is left out: under the sanitizers it reads about one page a
// second, and its own code is not what this target is for.
#include "FuzzSupport.h"

#include "core/ImageOcr.h"
#include "core/PdfParser.h"
#include "utils/ServiceError.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    velumo::fuzz::start_application();
    velumo::ImageOcr::set_engine_factory([] { return std::unique_ptr<velumo::OcrEngine>(); });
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
