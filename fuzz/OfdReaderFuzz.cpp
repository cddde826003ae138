// Reading an OFD package and drawing it into a PDF. Input that starts like a zip is taken
// as a whole package; anything else as the content of the one page of a fixed package,
// so the XML and drawing paths are reached without first getting past deflate.
#include "FuzzSupport.h"

#include "core/OfdConverter.h"
#include "core/OfdReader.h"
#include "utils/MuPdfContext.h"
#include "utils/ServiceError.h"

namespace {

// Builds an OFD package in memory with the given bytes as Doc_0/Pages/Page_0/Content.xml. That
// part is named as the page, as its template and as its annotation file, so one input can be
// reached in three roles.
QByteArray package_around(const QByteArray& page) {
    using namespace velumo;
    // Some references lead nowhere or in a circle: Signatures.xml is named but not packed, and
    // DrawParam 3 is relative to itself. The annotation's path starts in Doc_0/Annots, so its
    // "../" leads back to Doc_0.
    const std::pair<const char*, QByteArray> parts[] = {
        {"OFD.xml",
         "<ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml"
         "</ofd:DocRoot><ofd:Signatures>Doc_0/Signs/Signatures.xml</ofd:Signatures></ofd:DocBody></ofd:OFD>"},
        {"Doc_0/Document.xml",
         "<ofd:Document xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CommonData><ofd:PublicRes>PublicRes.xml"
         "</ofd:PublicRes><ofd:TemplatePage ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:CommonData>"
         "<ofd:Pages><ofd:Page ID=\"1\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages>"
         "<ofd:Annotations>Annots/Annotations.xml</ofd:Annotations></ofd:Document>"},
        {"Doc_0/PublicRes.xml",
         "<ofd:Res xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Fonts><ofd:Font ID=\"1\" FontName=\"宋体\"/>"
         "<ofd:Font ID=\"2\" FontName=\"KaiTi\"/></ofd:Fonts><ofd:DrawParams><ofd:DrawParam ID=\"3\" Relative=\"3\">"
         "<ofd:FillColor Value=\"255 0 0\"/></ofd:DrawParam></ofd:DrawParams></ofd:Res>"},
        {"Doc_0/Pages/Page_0/Content.xml", page},
        {"Doc_0/Annots/Annotations.xml",
         "<ofd:Annotations xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:Page PageID=\"1\"><ofd:FileLoc>"
         "../Pages/Page_0/Content.xml</ofd:FileLoc></ofd:Page></ofd:Annotations>"},
    };
    MuPdfContext ctx;
    // The 4096 bytes are only the starting capacity; the buffer grows as the output writes to it.
    FzBuffer buffer(ctx, ctx.call([&] { return fz_new_buffer(ctx, 4096); }));
    FzOutput output(ctx, ctx.call([&] { return fz_new_output_with_buffer(ctx, buffer.get()); }));
    fz_zip_writer* writer = ctx.call([&] { return fz_new_zip_writer_with_output(ctx, output.get()); });
    output.release();  // the writer owns it
    for (const auto& entry : parts) {
        const char* name = entry.first;
        const auto* raw = reinterpret_cast<const unsigned char*>(entry.second.constData());
        const auto size = size_t(entry.second.size());
        FzBuffer part(ctx, ctx.call([&] { return fz_new_buffer_from_copied_data(ctx, raw, size); }));
        // The final 0 stores the entry uncompressed, so the input's bytes stand unchanged in the
        // package.
        ctx.call([&] { fz_write_zip_entry(ctx, writer, name, part.get(), 0); });
    }
    // Closing writes the zip's central directory, without which the entries cannot be looked up.
    // It must come before the writer is dropped and the buffer is read.
    ctx.call([&] { fz_close_zip_writer(ctx, writer); });
    fz_drop_zip_writer(ctx, writer);
    unsigned char* data = nullptr;
    // Yields a pointer into the buffer's own memory. The QByteArray returned below copies from it
    // before the buffer is dropped.
    const size_t size = fz_buffer_storage(ctx, buffer.get(), &data);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    velumo::fuzz::start_application();
    return 0;
}

// A ServiceError is the expected answer to malformed input and ends the run normally; any other
// exception escapes and is reported by the fuzzer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input = velumo::fuzz::bytes(data, size);
    try {
        // Empty input does not start with "PK", so it becomes a package with an empty page part.
        const QByteArray package = input.startsWith("PK") ? input : package_around(input);
        (void)velumo::OfdConverter::to_pdf(velumo::OfdReader::read(package));
    } catch (const velumo::ServiceError&) {
    }
    return 0;
}
