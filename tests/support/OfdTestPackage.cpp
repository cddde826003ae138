/*
 * Builds OFD packages in memory for tests. Named parts are collected in a list, and MuPDF's zip
 * writer turns them into an archive when the bytes or a file are asked for. The ready-made
 * one-page document is an ordinary package, so a test can add further parts to it before zipping.
 */
#include "OfdTestPackage.h"

#include "utils/MuPdfContext.h"

#include <QFile>

namespace velumo::test {

// Parts are kept in the order they were added and are not matched by name: adding a name again
// appends a second entry and does not replace the first.
OfdTestPackage& OfdTestPackage::add(const QString& name, const QByteArray& data, bool compress) {
    m_parts.append({name, {data, compress}});
    return *this;
}

// Builds the archive anew on each call. The context is declared first, so it outlives the wrappers
// that depend on it.
QByteArray OfdTestPackage::zip() const {
    MuPdfContext ctx;
    FzBuffer buffer(ctx, ctx.call([&] { return fz_new_buffer(ctx, 4096); }));
    FzOutput output(ctx, ctx.call([&] { return fz_new_output_with_buffer(ctx, buffer.get()); }));
    fz_zip_writer* writer = ctx.call([&] { return fz_new_zip_writer_with_output(ctx, output.get()); });
    // The writer owns the output from here on, and closes it with itself.
    output.release();
    for (const auto& [name, part] : m_parts) {
        const QByteArray encoded = name.toUtf8();
        const auto* raw = reinterpret_cast<const unsigned char*>(part.first.constData());
        const auto size = size_t(part.first.size());
        FzBuffer data(ctx, ctx.call([&] { return fz_new_buffer_from_copied_data(ctx, raw, size); }));
        const int compress = part.second ? 1 : 0;
        ctx.call([&] { fz_write_zip_entry(ctx, writer, encoded.constData(), data.get(), compress); });
    }
    // Closing writes the zip's central directory, so it has to come before the buffer is read. The
    // writer is a raw pointer and is dropped by hand.
    ctx.call([&] { fz_close_zip_writer(ctx, writer); });
    fz_drop_zip_writer(ctx, writer);
    unsigned char* data = nullptr;
    // The storage still belongs to the buffer, so the bytes are copied into the returned array
    // before the buffer goes away.
    const size_t size = fz_buffer_storage(ctx, buffer.get(), &data);
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// If the file cannot be opened, the archive is not built at all.
bool OfdTestPackage::write(const QString& path) const {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(zip()) >= 0;
}

// The extras are inserted as raw XML: document_extra after the page list, ofd_extra after DocRoot
// inside DocBody. Markup that refers to the page must use ID 7, and all fragments must use the ofd
// prefix, which is declared on the root elements.
OfdTestPackage OfdTestPackage::single_page(const QByteArray& page_content, const QByteArray& document_extra,
                                           const QByteArray& ofd_extra) {
    OfdTestPackage package;
    package.add(QStringLiteral("OFD.xml"),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\" "
                "DocType=\"OFD\" Version=\"1.1\"><ofd:DocBody><ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot>" +
                    ofd_extra + "</ofd:DocBody></ofd:OFD>");
    package.add(QStringLiteral("Doc_0/Document.xml"),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Document xmlns:ofd=\"http://www.ofdspec.org/2016\">"
                "<ofd:CommonData><ofd:PageArea><ofd:PhysicalBox>0 0 210 297</ofd:PhysicalBox></ofd:PageArea>"
                "<ofd:PublicRes>PublicRes.xml</ofd:PublicRes></ofd:CommonData>"
                "<ofd:Pages><ofd:Page ID=\"7\" BaseLoc=\"Pages/Page_0/Content.xml\"/></ofd:Pages>" +
                    document_extra + "</ofd:Document>");
    package.add(QStringLiteral("Doc_0/PublicRes.xml"),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Res xmlns:ofd=\"http://www.ofdspec.org/2016\" "
                "BaseLoc=\"Res\"><ofd:Fonts><ofd:Font ID=\"1\" FontName=\"宋体\" FamilyName=\"宋体\"/></ofd:Fonts>"
                "</ofd:Res>");
    package.add(QStringLiteral("Doc_0/Pages/Page_0/Content.xml"),
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\">" +
                    page_content + "</ofd:Page>");
    return package;
}

}  // namespace velumo::test
