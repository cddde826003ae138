#pragma once

#include <QList>
#include <QRect>
#include <QString>
#include <QVariantList>

#include <optional>

namespace velumo {

// One recognised text line: (box, text, confidence); the text is the second element.
using OcrRow = QVariantList;
// Nothing, or the rows in reading order.
using OcrResult = std::optional<QList<OcrRow>>;

// An OCR engine for printed Simplified Chinese. Creating one is slow; recognition
// runs from one thread at a time. Failures throw ServiceError with the engine's text.
class OcrEngine {
public:
    virtual ~OcrEngine() = default;
    virtual OcrResult recognize(const QString& image_path) = 0;
    // A second reading that finds text anywhere, without the page's layout: lines the
    // layout analysis merges away come out here, at the cost of the reading order.
    // Engines without such a mode return nothing.
    virtual OcrResult recognize_scattered(const QString& image_path) {
        (void)image_path;
        return std::nullopt;
    }
    // A reading of the image as it was taken, only enlarged and set upright, for a photo
    // whose prepared image (page cropped, light evened out) gave nothing. Later second looks
    // read this image. Nothing when the prepared image is the image as taken, or for
    // engines without such a mode.
    virtual OcrResult recognize_as_taken(const QString& image_path) {
        (void)image_path;
        return std::nullopt;
    }
    // The prepared image read again with the table its outline left along an edge painted
    // paper (see ImagePreparer::without_table_edges), for a photo that no other reading,
    // halved or turned, showed an invoice: a dark band along the page's edge throws
    // Tesseract's layout analysis, and a clear page reads as specks. Later readings (halved,
    // turned) and second looks read this image. Nothing when no edge holds such a band, or
    // for engines without such a mode.
    virtual OcrResult recognize_without_edges(const QString& image_path) {
        (void)image_path;
        return std::nullopt;
    }
    // The prepared image read again with faint, blurred print brought to full weight (see
    // ImagePreparer::inked), for a photo that read as no invoice. Later second looks read
    // this image. Engines without such a mode return nothing.
    virtual OcrResult recognize_inked(const QString& image_path) {
        (void)image_path;
        return std::nullopt;
    }
    // The image read last read again inked (as recognize_inked), for a page whose items were
    // read short of its total (inked, a Song face's thin digits read whole more often); later
    // second looks still read the image read last. Engines without such a mode return nothing.
    virtual OcrResult recognize_inked_aside(const QString& image_path) {
        (void)image_path;
        return std::nullopt;
    }
    // A blurred photo is read sharpened; this reads the image of the last reading as it was
    // before, for a page whose sharpened readings left a field out or its total in doubt
    // (sharpening also brings out a seal's ring or a screen's moiré). Later second looks
    // still read the sharpened image. Nothing when the last image was not sharpened, or for
    // engines without such a mode.
    virtual OcrResult recognize_unsharpened(const QString& image_path) {
        (void)image_path;
        return std::nullopt;
    }
    // The prepared image read again with red ink lightened (see
    // ImagePreparer::red_ink_lightened), for a page whose readings left its total in doubt: a
    // seal stamped over the total breaks its digits. Its boxes fit those of the readings
    // before, and later second looks read this image. Nothing when the page holds too little red ink,
    // or for engines without such a mode.
    virtual OcrResult recognize_red_lightened(const QString& image_path) {
        (void)image_path;
        return std::nullopt;
    }
    // The prepared image read turned another way round, for a page that read as no
    // invoice: Chinese text often leaves the orientation model unsure, and a page it left
    // on its side reads as nothing. Attempts 0, 1, … go through the other orientations
    // worth trying, likeliest first; nothing after the last, or for engines without such
    // a mode. The image turned is the prepared one, without the table along its edges
    // after a reading so (recognize_without_edges). Later readings and second looks read
    // the turned image.
    virtual OcrResult recognize_turned(const QString& image_path, int attempt) {
        (void)image_path;
        (void)attempt;
        return std::nullopt;
    }
    // The image of the last reading read at half its size, for a soft page that read as no
    // invoice: a camera's blur, enlarged with the page, spreads over fewer pixels so, and
    // Tesseract reads the print (measured on Song-face photos whose readings at full size
    // showed nothing). An inked image is read as it was before inking. Boxes in the
    // coordinates of the image read at full size, which later second looks read. Engines
    // without such a mode return nothing.
    virtual OcrResult recognize_reduced(const QString& image_path) {
        (void)image_path;
        return std::nullopt;
    }
    // When no turn showed an invoice: later second looks read the image of the readings
    // before the turned ones again.
    virtual void undo_turns(const QString& image_path) { (void)image_path; }
    // One line read again on its own, enlarged: the part of the image inside `box`, in the
    // coordinates of the rows this engine gave for the same image. Engines without such a
    // mode return nothing.
    virtual std::optional<QString> recognize_line(const QString& image_path, const QRect& box) {
        (void)image_path;
        (void)box;
        return std::nullopt;
    }
    // A harder look at the same line, for a value the plain look lost: the line is cut into
    // the pieces a person sees (at the table's rules and at wide gaps) and each is read on
    // its own in black and white, which keeps dot-matrix digits whole. The pieces' texts
    // are joined with two spaces. Engines without such a mode return nothing.
    virtual std::optional<QString> recognize_line_in_pieces(const QString& image_path, const QRect& box) {
        (void)image_path;
        (void)box;
        return std::nullopt;
    }
    // The same line read with its paper's grain cleared (see ImagePreparer::paper_cleared),
    // for a value the plain look and the look in pieces lost: grain on a sharp photo's paper
    // makes the engine read a whole line as other characters. Engines without such a mode
    // return nothing.
    virtual std::optional<QString> recognize_line_paper_cleared(const QString& image_path, const QRect& box) {
        (void)image_path;
        (void)box;
        return std::nullopt;
    }
    // The same line read with the Latin model: in a Song face the Chinese model reads "¥" and
    // the digit after it as one Chinese character ("¥75.00" as "双5.00") on every look, the
    // Latin one reads them apart. Its Chinese comes out as noise. Nothing without the Latin
    // model, or for engines without such a mode.
    virtual std::optional<QString> recognize_line_latin(const QString& image_path, const QRect& box) {
        (void)image_path;
        (void)box;
        return std::nullopt;
    }
    // The digits in `box` read by the Latin model seeing digits alone, once along the whole
    // strip and once part by part where its glyphs stand apart (a label before the digits,
    // read as digits, can throw the whole read: "发票号码：12345678" read "12545678"). A Song
    // face's 5 reads as 3 to the Chinese model in every look ("44536677" for 44556677); the
    // Latin one reads it as printed. `box` is in the coordinates of the rows this engine gave
    // for the same image. Nothing without the Latin model, or for engines without such a mode.
    virtual QStringList recognize_digits_latin(const QString& image_path, const QRect& box) {
        (void)image_path;
        (void)box;
        return {};
    }
    // The top right of the last image read, where invoices print their number and date,
    // read on its own at half size and sharpened hard: a soft photo's small header print,
    // lost in the readings of the whole page, reads so. Its rows, with boxes in the
    // coordinates of the last image read; nothing for engines without such a mode.
    virtual OcrResult recognize_header(const QString& image_path) {
        (void)image_path;
        return std::nullopt;
    }
    // Which model reads a part between marks: the Chinese one, or the Latin one seeing
    // digits alone, which reads a serif face's 1 where the Chinese one reads a 3 ("年32 月"
    // for 12). The marks themselves are placed by the Chinese one.
    enum class PartModel { CHINESE, LATIN_DIGITS };
    // The part of one line from a mark to the next other mark after it (a date's 年 to its
    // 月), read on its own by `model`, once at each of `enlargements` (times more than a look
    // at a whole line): digits printed apart between such marks lose one in every reading
    // of the whole line ("月 11 日" read "月1日") and read whole so. One of the two marks may
    // be misread as another Chinese character. `box` is in the coordinates of the rows this
    // engine gave for the same image. Nothing when no reading of the line shows digits
    // between two Chinese characters that are one or both of the marks, or for engines
    // without such a mode.
    virtual QStringList recognize_between_marks(const QString& image_path, const QRect& box, QChar from, QChar to,
                                                const QList<double>& enlargements, PartModel model) {
        (void)image_path;
        (void)box;
        (void)from;
        (void)to;
        (void)enlargements;
        (void)model;
        return {};
    }
    // The shapes of the glyphs between the marks that recognize_between_marks reads between
    // (see ImagePreparer::glyph_shapes): a 1 standing alone, lost in every reading ("月 11 日"
    // read "月1日"), shows by its shape. Nothing when no part is found, or for engines without
    // such a mode.
    virtual QString recognize_glyph_shapes_between_marks(const QString& image_path, const QRect& box, QChar from,
                                                         QChar to) {
        (void)image_path;
        (void)box;
        (void)from;
        (void)to;
        return {};
    }
    // The parts of the row at `box` printed apart (see ImagePreparer::spaced_parts), each
    // read on its own at each of `enlargements`, as digits alone: a date printed apart whose
    // digits every reading of the whole line loses among its marks ("年 12 月 11 日" read
    // "年2及局9加", "月 11" read "月1") reads whole so, part by part. A mark reads as some
    // digits or none. A part the Chinese model reads as nothing at every size is read by the
    // Latin one (a serif face's "11", enlarged, is lost to the Chinese one). Nothing for
    // engines without such a mode.
    virtual QList<QStringList> recognize_spaced_parts(const QString& image_path, const QRect& box,
                                                      const QList<double>& enlargements) {
        (void)image_path;
        (void)box;
        (void)enlargements;
        return {};
    }
    // The shapes of the glyphs of each part recognize_spaced_parts reads, in its order (see
    // ImagePreparer::glyph_shapes): a serif face's "11" that every read of its part gives as
    // "1" or nothing shows by its shape there too. Nothing for engines without such a mode.
    virtual QStringList recognize_spaced_part_shapes(const QString& image_path, const QRect& box) {
        (void)image_path;
        (void)box;
        return {};
    }
};

}  // namespace velumo
