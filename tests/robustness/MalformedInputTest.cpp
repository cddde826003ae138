// Hostile and damaged files through import, merge and preview: each either works or
// fails with a message, nothing crashes, and an earlier output file survives a failure.
#include "models/PrintConfig.h"
#include "services/FileImportService.h"
#include "services/MergeService.h"
#include "services/PreviewService.h"
#include "support/OfdTestPackage.h"
#include "support/PrivateHome.h"
#include "utils/ServiceError.h"

#include <gtest/gtest.h>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

using namespace velumo;

namespace {

// The expectation is not fatal: a fixture that cannot be opened is reported by name and yields an
// empty array.
QByteArray fixture_bytes(const char* name) {
    QFile file(QStringLiteral(VELUMO_TEST_FIXTURES "/invoices/") + QString::fromUtf8(name));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return file.readAll();
}

// A PDF from numbered object bodies (object 1 is the catalogue), with a correct
// cross-reference table unless `xref_offset_shift` moves every entry.
QByteArray build_pdf(const QList<QByteArray>& objects, int xref_offset_shift = 0) {
    // The comment line of bytes above 127 is the customary mark that tells other programs to treat
    // the file as binary.
    QByteArray pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        // Noted before the object is appended, so it is the position of its "N 0 obj" line, which
        // the table has to hold.
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    // Object 0 is the head of the free list and has an entry too, so the table is one longer than
    // the list of objects.
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    // Readers find entries by index, so each must be exactly 20 bytes: 10 digits, a space, 5
    // digits, a space, the letter, a space and the line feed. A shift of 7 makes every offset
    // point into the object instead of at its start.
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset + xref_offset_shift).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// Length counts the data alone; the line feed before endstream is not part of it.
QByteArray stream_object(const QByteArray& dictionary_entries, const QByteArray& data) {
    return "<< " + dictionary_entries + " /Length " + QByteArray::number(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// One A4 page whose content stream is `content` (with its dictionary entries).
QByteArray one_page_pdf(const QByteArray& content, const QByteArray& content_entries = {},
                        const QByteArray& extra_page_entries = {}) {
    // Object numbers follow the order of the list: 1 catalogue, 2 page tree, 3 page, 4 content.
    // The references inside are fixed text, so the order must not change.
    return build_pdf(
        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R " + extra_page_entries + " >>",
         stream_object(content_entries, content)});
}

QByteArray zlib_compress(const QByteArray& data) {
    // compressBound gives the largest possible result, so the buffer cannot be too small.
    // compress2 then sets length to the bytes really used, and the array is cut to that.
    uLongf length = compressBound(uLong(data.size()));
    QByteArray out(qsizetype(length), Qt::Uninitialized);
    EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &length, reinterpret_cast<const Bytef*>(data.constData()),
                        uLong(data.size()), 9),
              Z_OK);
    out.resize(qsizetype(length));
    return out;
}

// A zlib stream of `mebibytes` MiB of spaces without ever holding them: one flushed
// block of 1 MiB repeated (a full flush makes each block independent), then an empty
// final block and the checksum.
QByteArray zlib_spaces(int mebibytes) {
    const QByteArray chunk(1 << 20, ' ');
    z_stream z{};
    EXPECT_EQ(deflateInit(&z, 9), Z_OK);
    // 4096 bytes are plenty: a mebibyte of one repeated character shrinks to roughly one kibibyte.
    QByteArray head(4096, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(chunk.constData()));
    z.avail_in = uInt(chunk.size());
    z.next_out = reinterpret_cast<Bytef*>(head.data());
    z.avail_out = uInt(head.size());
    // The flush also fills the output up to a byte boundary, which is what lets the blocks be
    // joined by plain concatenation.
    EXPECT_EQ(deflate(&z, Z_FULL_FLUSH), Z_OK);
    head.resize(head.size() - qsizetype(z.avail_out));
    deflateEnd(&z);
    // A second full-flushed chunk compresses to the first one without its 2-byte header.
    const QByteArray block = head.mid(2);
    QByteArray out = head.left(2);
    for (int i = 0; i < mebibytes; ++i) out += block;
    out += QByteArray("\x03\x00", 2);  // final, fixed-code block holding only its end code
    // Adler-32 starts at 1. adler32_combine computes the sum of two joined parts from their sums
    // and the length of the second, so even the checksum of 2 GiB needs no more than the one
    // chunk.
    uLong adler = 1;
    for (int i = 0; i < mebibytes; ++i)
        adler = adler32_combine(
            adler, adler32(1, reinterpret_cast<const Bytef*>(chunk.constData()), uInt(chunk.size())), chunk.size());
    char trailer[4];
    // zlib stores its checksum with the highest byte first.
    qToBigEndian<quint32>(quint32(adler), trailer);
    return out + QByteArray(trailer, 4);
}

// A page whose content stream inflates to `mebibytes` MiB through two Flate passes.
QByteArray inflation_bomb_pdf(int mebibytes) {
    // The inner stream is one short block repeated, so it compresses well a second time and the
    // file stays tiny. A reader undoes the outer pass first and meets the large expansion in the
    // second.
    return one_page_pdf(zlib_compress(zlib_spaces(mebibytes)), "/Filter [/FlateDecode /FlateDecode]");
}

// A page whose image claims width x height pixels of grey, backed by an inflating stream.
QByteArray huge_image_pdf(int width, int height, int mebibytes) {
    // The claimed size and the real data are independent: 100000 x 100000 grey pixels claim 10^10
    // bytes, while 4 MiB of spaces are all that is there. A reader that allocates by the claim
    // would fail here.
    return build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Contents 4 0 R "
                      "/Resources << /XObject << /Im 5 0 R >> >> >>",
                      stream_object({}, "q 595 0 0 842 0 0 cm /Im Do Q"),
                      stream_object("/Type /XObject /Subtype /Image /Width " + QByteArray::number(width) + " /Height " +
                                        QByteArray::number(height) +
                                        " /ColorSpace /DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                    zlib_spaces(mebibytes))});
}

// The characters only choose between arrays and dictionaries. A dictionary needs a key for its
// value, hence the /A: depth 2 gives "<</A <</A 1>>>>". The nest hangs in the page's own
// dictionary, so whoever parses the page has to get through it.
QByteArray nested_pdf(int depth, char open, char close) {
    QByteArray nest;
    nest.reserve(depth * 4 + 8);
    for (int i = 0; i < depth; ++i) nest += open == '<' ? "<</A " : "[";
    nest += "1";
    for (int i = 0; i < depth; ++i) nest += close == '>' ? ">>" : "]";
    return one_page_pdf("BT ET", {}, "/Deep " + nest);
}

// Object 3 stands where a page is expected but is a tree node whose only child is its parent.
// Following the children goes 2, 3, 2 and so on and never reaches a page.
QByteArray page_tree_loop_pdf() {
    return build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                      "<< /Type /Pages /Parent 2 0 R /Kids [2 0 R] /Count 1 >>"});
}

// Builds an image with correct chunk lengths and checksums, so that a decoder cannot reject it for
// those and has to deal with the claimed size. The data inflates to no more than 1 MiB.
QByteArray png_claiming(quint32 width, quint32 height) {
    QByteArray ihdr("IHDR");
    char number[4];
    qToBigEndian(width, number);
    ihdr += QByteArray(number, 4);
    qToBigEndian(height, number);
    ihdr += QByteArray(number, 4);
    ihdr += QByteArray("\x08\x02\x00\x00\x00", 5);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    // The header's length: width and height take 4 bytes each, the remaining fields 5. The chunk
    // name is not counted.
    qToBigEndian<quint32>(13, number);
    png += QByteArray(number, 4) + ihdr;
    // A PNG checksum covers the chunk name and its data but not the length, which is why ihdr
    // already begins with its name.
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(ihdr.constData()), uInt(ihdr.size()))),
                          number);
    png += QByteArray(number, 4);
    const QByteArray idat = "IDAT" + zlib_spaces(1);
    // Less the four letters of the chunk name, which idat already contains.
    qToBigEndian<quint32>(quint32(idat.size() - 4), number);
    png += QByteArray(number, 4) + idat;
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(idat.constData()), uInt(idat.size()))),
                          number);
    png += QByteArray(number, 4);
    return png + QByteArray("\0\0\0\0IEND\xae\x42\x60\x82", 12);
}

// Damage begins after the first third, so the file keeps its signature and is still taken for its
// type. XOR with a value other than zero changes every byte it touches, whatever was there.
QByteArray corrupted(QByteArray bytes, qsizetype every) {
    for (qsizetype i = bytes.size() / 3; i < bytes.size(); i += every) bytes[i] = char(bytes[i] ^ 0x5a);
    return bytes;
}

// Needs a writable path, since the writer goes through a file. QPDF reads from the caller's
// buffer, so source has to be declared before pdf and outlive it.
QByteArray encrypted_pdf(const QString& path) {
    const QByteArray source = fixture_bytes("einvoice_ordinary.pdf");
    QPDF pdf;
    pdf.processMemoryFile("source", source.constData(), size_t(source.size()));
    // The writer keeps the name's pointer until it writes.
    const QByteArray name = QFile::encodeName(path);
    QPDFWriter writer(pdf, name.constData());
    // With a user password set, the file cannot be opened without one, which makes failure the
    // sole acceptable outcome for it.
    writer.setR6EncryptionParameters("user-secret", "owner-secret", true, true, true, true, true, true, qpdf_r3p_full,
                                     true);
    writer.write();
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Linux gives this in KiB. It is a high-water mark of the whole process and never falls, so the
// tests compare two readings, and only growth beyond every earlier peak shows up.
long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// What an unbounded decode of a bomb would show as: far above a normal merge or render.
constexpr long MEMORY_CEILING_KIB = 1536L * 1024;

// Fails is for files that nobody could use. Either is for damage that a library may repair or
// refuse: both are accepted, but a refusal still needs a message.
enum class Outcome { Fails, Either };

struct MalformedFile {
    // The ending decides whether the merge test treats the file as a PDF or an image, and the
    // import test looks for the full name in the failure lines.
    const char* name;
    QByteArray bytes;
    Outcome outcome;
};

// The bomb's page content passes the 64 MiB limit, so import and merge refuse it before
// decoding the rest.
std::vector<MalformedFile> malformed_files(const QString& scratch) {
    const QByteArray pdf = fixture_bytes("einvoice_ordinary.pdf");
    const QByteArray png = fixture_bytes("einvoice_ordinary_300dpi.png");
    const QByteArray jpeg = fixture_bytes("einvoice_digital_150dpi.jpg");
    // In broken-xref.pdf the replacement hits the leading zeros of the table: object 1 at
    // 0000000015 becomes 9999999015, far behind the end of the file. shifted-xref.pdf is subtler,
    // with offsets that stay inside the file but miss the objects by 7 bytes. Readers may rebuild
    // such a table by searching for the objects, so both outcomes are accepted.
    return {
        {"empty.pdf", {}, Outcome::Fails},
        {"empty.png", {}, Outcome::Fails},
        {"truncated.pdf", pdf.left(pdf.size() / 3), Outcome::Either},
        {"header-only.pdf", pdf.left(20), Outcome::Fails},
        {"corrupted.pdf", corrupted(pdf, 97), Outcome::Either},
        {"truncated.png", png.left(png.size() / 2), Outcome::Either},
        {"corrupted.png", corrupted(png, 31), Outcome::Either},
        {"truncated.jpg", jpeg.left(jpeg.size() / 2), Outcome::Either},
        {"corrupted.jpg", corrupted(jpeg, 53), Outcome::Either},
        {"broken-xref.pdf", one_page_pdf("BT ET").replace("0000000", "9999999"), Outcome::Either},
        {"shifted-xref.pdf",
         build_pdf({"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                    "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] >>"},
                   7),
         Outcome::Either},
        {"locked.pdf", encrypted_pdf(scratch + QStringLiteral("/locked-source.pdf")), Outcome::Fails},
        {"page-tree-loop.pdf", page_tree_loop_pdf(), Outcome::Fails},
        {"huge.png", png_claiming(100000, 100000), Outcome::Either},
        {"huge-image.pdf", huge_image_pdf(100000, 100000, 4), Outcome::Either},
        {"nested-arrays.pdf", nested_pdf(100000, '[', ']'), Outcome::Either},
        {"nested-dictionaries.pdf", nested_pdf(100000, '<', '>'), Outcome::Either},
        {"inflation-bomb.pdf", inflation_bomb_pdf(2048), Outcome::Fails},
    };
}

class MalformedInputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }
    // Overwrites a file of the same name, which the merge test uses to restore the earlier output.
    // The data is flushed when the file closes on return.
    QString write(const QString& name, const QByteArray& bytes) {
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    QTemporaryDir m_dir;
};

TEST_F(MalformedInputTest, ImportTurnsEachBadFileIntoAFailureLineAndGoesOn) {
    const std::vector<MalformedFile> files = malformed_files(m_dir.path());
    QStringList paths;
    for (const MalformedFile& file : files) paths << write(QString::fromUtf8(file.name), file.bytes);
    // Put last on purpose: if it arrives as the final item, the import went on past all the bad
    // files.
    const QString good = write(QStringLiteral("good.pdf"), fixture_bytes("einvoice_ordinary.pdf"));

    const ImportResult result = FileImportService().import_files(paths + QStringList{good}, {}, false);

    ASSERT_FALSE(result.items.empty());
    EXPECT_EQ(result.items.back().file_path, good);
    // Each input must end as either one item or one error line; the extra one is the good file. A
    // file dropped without a word, or reported twice, changes the sum.
    EXPECT_EQ(result.items.size() + size_t(result.errors.size()), files.size() + 1)
        << qPrintable(result.errors.join('\n'));
    for (const MalformedFile& file : files) {
        // The name is part of the prefix, so a failure can be assigned to its file although the
        // error lines are a plain list.
        const QString prefix = QStringLiteral("解析失败: %1 | ").arg(QString::fromUtf8(file.name));
        const bool failed = std::any_of(result.errors.begin(), result.errors.end(),
                                        [&](const QString& line) { return line.startsWith(prefix); });
        if (file.outcome == Outcome::Fails) EXPECT_TRUE(failed) << file.name;
        if (failed) {
            const QString line = *std::find_if(result.errors.begin(), result.errors.end(),
                                               [&](const QString& l) { return l.startsWith(prefix); });
            // A line no longer than the prefix would name the file without saying what is wrong
            // with it.
            EXPECT_GT(line.size(), prefix.size()) << "no reason given for " << file.name;
        }
    }
}

TEST_F(MalformedInputTest, FileNameThatIsNotUtf8IsReportedOrRead) {
    // The bytes FF and FE cannot occur in UTF-8, but Linux file systems generally accept them in
    // names.
    const QByteArray raw_name = QFile::encodeName(m_dir.path()) + "/invoice-\xff\xfe.pdf";
    const QByteArray pdf = fixture_bytes("einvoice_ordinary.pdf");
    // Created through the system call because the name would not survive the way through a
    // QString.
    const int fd = ::open(raw_name.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, pdf.constData(), size_t(pdf.size())), pdf.size());
    ::close(fd);
    // A drop hands the name over decoded, which cannot carry the invalid bytes.
    const ImportResult result = FileImportService().import_files({QFile::decodeName(raw_name)}, {}, false);

    // Both outcomes are fine, but the file must not vanish: one item or one line.
    EXPECT_EQ(result.items.size() + size_t(result.errors.size()), 1u);
    if (!result.errors.isEmpty())
        EXPECT_TRUE(result.errors.first().startsWith(QStringLiteral("解析失败: ")))
            << qPrintable(result.errors.first());
    ::unlink(raw_name.constData());  // beyond the reach of the temporary folder's clean-up
}

// Merge and preview take items as import would have made them; a bad source either
// merges or fails with a message, and the previous merged file is left as it was.
TEST_F(MalformedInputTest, MergeAndPreviewWorkOrFailCleanlyAndKeepTheEarlierOutput) {
    const QString output = m_dir.filePath(QStringLiteral("merged.pdf"));
    const QByteArray earlier = fixture_bytes("einvoice_digital.pdf");
    // Read before the files are built, so the memory spent on building them counts against the
    // ceiling as well.
    const long rss_before = peak_rss_kib();
    for (const MalformedFile& file : malformed_files(m_dir.path())) {
        SCOPED_TRACE(file.name);
        const QString path = write(QString::fromUtf8(file.name), file.bytes);
        PdfFileItem item;
        item.file_path = path;
        // Page count and size are claimed without looking into the file, so the merge has to
        // discover the damage itself.
        item.page_count = 1;
        item.page_sizes = {{595, 842}};
        item.source_type =
            QString::fromUtf8(file.name).endsWith(QStringLiteral(".pdf")) ? SourceType::PDF : SourceType::IMAGE;
        // The second round also turns cropping on, so each file passes through plain joining and
        // through the placing of cropped pages.
        for (const QString& layout : {PrintOptions::LAYOUT_SEQUENTIAL, PrintOptions::LAYOUT_TWO_UP}) {
            // Restored for every round, because a merge that worked has replaced it and the
            // comparison after a failure needs the known content.
            write(QStringLiteral("merged.pdf"), earlier);
            PrintConfig config;
            config.layout_mode = layout;
            config.crop_enabled = layout == PrintOptions::LAYOUT_TWO_UP;
            bool merged = false;
            try {
                // The same file twice gives the two-up layout a second page to place. Any
                // exception other than ServiceError leaves the loop and fails the test.
                MergeService().merge_files({item, item}, config, output);
                merged = true;
            } catch (const ServiceError& error) {
                EXPECT_FALSE(error.message().isEmpty());
            }
            if (file.outcome == Outcome::Fails) EXPECT_FALSE(merged);
            QFile result(output);
            ASSERT_TRUE(result.open(QIODevice::ReadOnly));
            const QByteArray bytes = result.readAll();
            if (!merged) {
                // Compared byte for byte, so a shortened or half-written output counts as replaced
                // too.
                EXPECT_EQ(bytes, earlier) << "a failed merge replaced the earlier output";
                continue;
            }
            EXPECT_TRUE(bytes.startsWith("%PDF-"));
            // The preview runs on merged output alone. It may still refuse the content, but a
            // preview that is returned must have pages.
            try {
                const PreviewDocument preview =
                    PreviewService().build_preview(output, m_dir.filePath(QStringLiteral("preview")), QSize(300, 424));
                EXPECT_GT(preview.total_pages(), 0);
            } catch (const ServiceError& error) {
                EXPECT_FALSE(error.message().isEmpty());
            }
        }
    }
    EXPECT_LT(peak_rss_kib() - rss_before, MEMORY_CEILING_KIB);
}

// The bomb and the huge image rendered straight, as the preview of a PDF someone
// saved by hand would be.
TEST_F(MalformedInputTest, PreviewOfHostilePdfsWorksOrFailsWithinMemory) {
    const long rss_before = peak_rss_kib();
    // The tall image claims 20000 x 100000 = 2 x 10^9 bytes, about 1.9 GiB and so above the
    // ceiling if decoded whole, and its stream really delivers 1 GiB of them. The two 100000 x
    // 100000 cases elsewhere run out of data early; this one does not for a long time.
    for (const auto& [name, bytes] : std::vector<std::pair<QString, QByteArray>>{
             {QStringLiteral("bomb.pdf"), inflation_bomb_pdf(256)},
             {QStringLiteral("huge-image.pdf"), huge_image_pdf(100000, 100000, 4)},
             {QStringLiteral("tall-image.pdf"), huge_image_pdf(20000, 100000, 1024)},
             {QStringLiteral("nested.pdf"), nested_pdf(100000, '[', ']')},
             {QStringLiteral("loop.pdf"), page_tree_loop_pdf()}}) {
        SCOPED_TRACE(qPrintable(name));
        // Nothing is asked of a preview that works, since drawing an empty or partial page is
        // acceptable. What counts is that failures carry a message and that memory stays bounded.
        try {
            (void)PreviewService().build_preview(write(name, bytes), m_dir.filePath(QStringLiteral("preview")),
                                                 QSize(300, 424));
        } catch (const ServiceError& error) {
            EXPECT_FALSE(error.message().isEmpty());
        }
    }
    EXPECT_LT(peak_rss_kib() - rss_before, MEMORY_CEILING_KIB);
}

}  // namespace

namespace {

// The compressed size is taken from data, while declared_size is what the entry claims to unpack
// to. The two are set separately so that a test can let them disagree.
struct ZipEntry {
    QByteArray name;
    QByteArray data;  // as stored
    quint16 method;   // 0 stored, 8 deflated
    quint32 declared_size;
};

// A zip written byte by byte, so an entry can claim any size.
QByteArray raw_zip(const std::vector<ZipEntry>& entries) {
    // Zip fields are little-endian, unlike the PNG and zlib numbers above.
    auto u16 = [](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        return QByteArray(b, 2);
    };
    auto u32 = [](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        return QByteArray(b, 4);
    };
    QByteArray zip;
    QByteArray central;
    for (const ZipEntry& e : entries) {
        // Taken before the entry is appended: the central directory has to point at the start of
        // the local header.
        const quint32 offset = quint32(zip.size());
        // These 26 bytes are the same in the local header and in the central directory, so both
        // make the same claim about the size. The central record only adds fields before and after
        // them.
        const QByteArray common = u16(20) + u16(0) + u16(e.method) + u16(0) + u16(0) + u32(0) +
                                  u32(quint32(e.data.size())) + u32(e.declared_size) + u16(quint16(e.name.size())) +
                                  u16(0);
        zip += "PK\x03\x04" + common + e.name + e.data;
        central += "PK\x01\x02" + u16(20) + common + u16(0) + u16(0) + u16(0) + u32(0) + u32(offset) + e.name;
    }
    const quint32 central_offset = quint32(zip.size());
    zip += central;
    // The number of entries appears twice, for this disk and for the whole archive, which are
    // equal in a single file.
    zip += "PK\x05\x06" + u16(0) + u16(0) + u16(quint16(entries.size())) + u16(quint16(entries.size())) +
           u32(quint32(central.size())) + u32(central_offset) + u16(0);
    return zip;
}

// zlib_spaces without its zlib header and checksum: the raw deflate data a zip holds.
QByteArray deflated_spaces(int mebibytes) {
    const QByteArray z = zlib_spaces(mebibytes);
    // Drops 2 header bytes and 4 checksum bytes. The second argument of mid is a length, hence the
    // size less 6.
    return z.mid(2, z.size() - 6);
}

// A minimal entry file that points to the document. The climbs-out case swaps that path for one
// leading out of the package.
QByteArray ofd_root() {
    return "<?xml version=\"1.0\"?><ofd:OFD xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:DocBody>"
           "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>";
}

}  // namespace

// Hostile OFD packages go through import and merge like hostile PDFs: each fails with a
// message about the OFD file or is drawn within the limits, and the next file still imports.
TEST_F(MalformedInputTest, HostileOfdPackagesFailClearlyOrDrawWithinLimits) {
    test::PrivateHome home;
    using test::OfdTestPackage;
    QByteArray million;
    million.reserve(40 << 20);
    // Each element has 43 characters, which makes about 43 MB of XML in which the objects are tiny
    // but their number is not.
    for (int i = 0; i < 1000000; ++i) million += "<ofd:PathObject ID=\"1\" Boundary=\"0 0 1 1\"/>";
    QByteArray deep;
    // The blocks are opened and never closed, so the page is very deep and also incomplete XML.
    for (int i = 0; i < 100000; ++i) deep += "<ofd:PageBlock>";
    const QByteArray loop_page = "<ofd:Template TemplateID=\"1\"/><ofd:Content/>";
    OfdTestPackage loop =
        OfdTestPackage::single_page(loop_page,
                                    "<ofd:CommonData><ofd:TemplatePage ID=\"1\" BaseLoc=\"T1.xml\"/>"
                                    "<ofd:TemplatePage ID=\"2\" BaseLoc=\"T2.xml\"/></ofd:CommonData>");
    const QByteArray tpl = "<?xml version=\"1.0\"?><ofd:Page xmlns:ofd=\"http://www.ofdspec.org/2016\">";
    // Template 1 draws template 2 twice and then itself, and template 2 draws 1 and itself.
    // Following the references blindly would not just run forever but branch at every step.
    loop.add(QStringLiteral("Doc_0/T1.xml"), tpl +
                                                 "<ofd:Template TemplateID=\"2\"/><ofd:Template TemplateID=\"2\"/>"
                                                 "<ofd:Template TemplateID=\"1\"/></ofd:Page>");
    loop.add(QStringLiteral("Doc_0/T2.xml"), tpl +
                                                 "<ofd:Template TemplateID=\"1\"/><ofd:Template TemplateID=\"2\"/>"
                                                 "</ofd:Page>");

    // Composite units that each place the next one sixty times: 60^4 squares if unbounded.
    OfdTestPackage fan_out = OfdTestPackage::single_page(
        "<ofd:Content><ofd:Layer><ofd:CompositeObject ID=\"9\" ResourceID=\"1\" Boundary=\"0 0 9 9\"/>"
        "</ofd:Layer></ofd:Content>",
        "<ofd:CommonData><ofd:DocumentRes>Units.xml</ofd:DocumentRes></ofd:CommonData>");
    QByteArray units = "<ofd:Res xmlns:ofd=\"http://www.ofdspec.org/2016\"><ofd:CompositeGraphicUnits>";
    // Units 1 to 4 each place the next one, and unit 5 holds sixty short lines. Starting from one
    // placement on the page, unit 5 is reached 60^4 = 12,960,000 times. No reference is circular,
    // so a check for loops alone does not stop it; the amount of drawing has to be limited.
    for (int unit = 1; unit <= 5; ++unit) {
        units += "<ofd:CompositeGraphicUnit ID=\"" + QByteArray::number(unit) + "\"><ofd:Content>";
        for (int i = 0; i < 60; ++i)
            units += unit < 5 ? "<ofd:CompositeObject ID=\"8\" ResourceID=\"" + QByteArray::number(unit + 1) +
                                    "\" Boundary=\"0 0 9 9\"/>"
                              : QByteArray(
                                    "<ofd:PathObject ID=\"7\" Boundary=\"0 0 1 1\"><ofd:AbbreviatedData>M 0 0 "
                                    "L 1 1</ofd:AbbreviatedData></ofd:PathObject>");
        units += "</ofd:Content></ofd:CompositeGraphicUnit>";
    }
    fan_out.add(QStringLiteral("Doc_0/Units.xml"), units + "</ofd:CompositeGraphicUnits></ofd:Res>");

    // zip-bomb.ofd declares its true size of 1 GiB, while claims-gigabytes.ofd declares almost 4
    // GiB for a few stored bytes, so neither the claim nor the packed size can be ignored. A zip
    // keeps its directory at the end, which is what truncated.ofd loses by the cut at 300 bytes.
    const std::vector<MalformedFile> files = {
        {"empty.ofd", {}, Outcome::Fails},
        {"zip-bomb.ofd", raw_zip({{"OFD.xml", deflated_spaces(1024), 8, 1u << 30}}), Outcome::Fails},
        {"claims-gigabytes.ofd", raw_zip({{"OFD.xml", ofd_root(), 0, 0xFFFFFFF0u}}), Outcome::Fails},
        {"climbs-out.ofd",
         OfdTestPackage()
             .add(QStringLiteral("OFD.xml"), QByteArray(ofd_root()).replace("Doc_0/Document.xml", "../../etc/passwd"))
             .zip(),
         Outcome::Fails},
        {"deep.ofd", OfdTestPackage::single_page("<ofd:Content>" + deep).zip(), Outcome::Fails},
        {"million-objects.ofd",
         OfdTestPackage::single_page("<ofd:Content><ofd:Layer>" + million + "</ofd:Layer></ofd:Content>").zip(),
         Outcome::Fails},
        {"template-loop.ofd", loop.zip(), Outcome::Either},
        {"composite-fan-out.ofd", fan_out.zip(), Outcome::Fails},
        {"truncated.ofd", OfdTestPackage::single_page("<ofd:Content/>").zip().left(300), Outcome::Fails},
    };
    QStringList paths;
    for (const MalformedFile& file : files) paths << write(QString::fromUtf8(file.name), file.bytes);
    // Last again, and with real text, so its import shows that the packages before it left the
    // importer usable.
    const QString good = write(QStringLiteral("good.ofd"),
                               OfdTestPackage::single_page("<ofd:Content><ofd:Layer><ofd:TextObject ID=\"2\" "
                                                           "Boundary=\"10 10 50 5\" Font=\"1\" Size=\"4\">"
                                                           "<ofd:TextCode X=\"0\" Y=\"4\">收据</ofd:TextCode>"
                                                           "</ofd:TextObject></ofd:Layer></ofd:Content>")
                                   .zip());
    // Read after the packages are built, so the large XML texts above belong to the starting peak
    // and the growth measured is that of import and merge.
    const long rss_before = peak_rss_kib();
    const ImportResult result = FileImportService().import_files(paths + QStringList{good}, {}, false);
    ASSERT_FALSE(result.items.empty());
    EXPECT_EQ(result.items.back().file_path, good);
    EXPECT_EQ(result.items.size() + size_t(result.errors.size()), files.size() + 1)
        << qPrintable(result.errors.join('\n'));
    for (const MalformedFile& file : files) {
        SCOPED_TRACE(file.name);
        // Goes on into the reason, so a general parsing error is not enough: the message has to
        // speak of the OFD file.
        const QString prefix = QStringLiteral("解析失败: %1 | OFD 文件").arg(QString::fromUtf8(file.name));
        const bool failed = std::any_of(result.errors.begin(), result.errors.end(),
                                        [&](const QString& line) { return line.startsWith(prefix); });
        const bool imported = std::any_of(result.items.begin(), result.items.end(), [&](const PdfFileItem& item) {
            return item.file_name() == QString::fromUtf8(file.name);
        });
        // A failure line satisfies both kinds of file. Being imported is enough only for Either,
        // so a package that must fail cannot slip through as an item.
        EXPECT_TRUE(failed || (file.outcome == Outcome::Either && imported)) << qPrintable(result.errors.join('\n'));
    }
    // What imported also merges.
    PrintConfig config;
    config.layout_mode = PrintOptions::LAYOUT_TWO_UP;
    // The items hold at least the good file, plus template-loop.ofd if it was imported. Whatever
    // import lets through has to be drawable later, so no exception is accepted here.
    EXPECT_NO_THROW(MergeService().merge_files(result.items, config, m_dir.filePath(QStringLiteral("ofd.pdf"))));
    EXPECT_LT(peak_rss_kib() - rss_before, MEMORY_CEILING_KIB);
}
