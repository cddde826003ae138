#pragma once

#include "OcrEngine.h"

#include <QImage>
#include <QPointF>

#include <memory>

namespace tesseract {
class TessBaseAPI;
}

namespace velumo {

// Tesseract with the Simplified Chinese model. A page turned by 90, 180 or 270 degrees
// is set upright first with the orientation model when that is installed.
class TesseractOcrEngine : public OcrEngine {
public:
    static constexpr const char* LANGUAGE = "chi_sim";
    static constexpr const char* ORIENTATION_LANGUAGE = "osd";
    static constexpr const char* LATIN_LANGUAGE = "eng";

    ~TesseractOcrEngine() override;

    // nullptr when the language data is not installed.
    static std::unique_ptr<OcrEngine> create();

    OcrResult recognize(const QString& image_path) override;
    OcrResult recognize_scattered(const QString& image_path) override;
    OcrResult recognize_as_taken(const QString& image_path) override;
    OcrResult recognize_turned(const QString& image_path, int attempt) override;
    OcrResult recognize_without_edges(const QString& image_path) override;
    OcrResult recognize_red_lightened(const QString& image_path) override;
    OcrResult recognize_inked(const QString& image_path) override;
    OcrResult recognize_inked_aside(const QString& image_path) override;
    OcrResult recognize_unsharpened(const QString& image_path) override;
    OcrResult recognize_reduced(const QString& image_path) override;
    void undo_turns(const QString& image_path) override;
    std::optional<QString> recognize_line(const QString& image_path, const QRect& box) override;
    std::optional<QString> recognize_line_in_pieces(const QString& image_path, const QRect& box) override;
    std::optional<QString> recognize_line_latin(const QString& image_path, const QRect& box) override;
    std::optional<QString> recognize_line_paper_cleared(const QString& image_path, const QRect& box) override;
    QStringList recognize_digits_latin(const QString& image_path, const QRect& box) override;
    OcrResult recognize_header(const QString& image_path) override;
    QStringList recognize_between_marks(const QString& image_path, const QRect& box, QChar from, QChar to,
                                        const QList<double>& enlargements, PartModel model) override;
    QString recognize_glyph_shapes_between_marks(const QString& image_path, const QRect& box, QChar from,
                                                 QChar to) override;
    QStringList recognize_spaced_part_shapes(const QString& image_path, const QRect& box) override;
    QList<QStringList> recognize_spaced_parts(const QString& image_path, const QRect& box,
                                              const QList<double>& enlargements) override;

    // Removes the spaces the engine puts between Chinese characters; spaces between
    // Latin words and numbers stay.
    static QString join_cjk(const QString& line);

private:
    TesseractOcrEngine() = default;
    // Decodes the pixels (format from the content, EXIF orientation applied).
    static QImage _load(const QString& image_path);
    // Quarter turns clockwise that set the page upright; 0 when unsure.
    int _upright_turns();
    // Which image of a file is read: prepared or as taken, inked or not, and turned by how
    // many quarter turns clockwise beyond what the orientation model chose. A blurred
    // prepared image is read sharpened.
    struct Variant {
        bool as_taken = false;
        int turns = 0;
        bool without_edges = false;  // the prepared image without the table along its edges
        bool inked = false;          // the prepared image with its ink brought to full weight
        bool unsharpened = false;    // a blurred prepared image as it was, not sharpened
        bool red_lightened = false;  // the prepared image with red ink lightened
        bool operator==(const Variant&) const = default;
    };
    // `variant` nullopt: the image of the last reading.
    OcrResult _recognize(const QString& image_path, int page_segmentation, std::optional<Variant> variant);
    // `image` read as a page; boxes scaled by `scale` into the image the caller keeps.
    OcrResult _read_page(const QString& image_path, const QImage& image, int page_segmentation, QPointF scale);
    // The image as the engine reads it (prepared, upright); the last one is kept, and the
    // prepared page, so the readings and second looks of one file prepare it once.
    const QImage& _prepared(const QString& image_path, std::optional<Variant> wish);
    // The variant of the image read last, when it is of this file; readings made aside
    // restore it.
    std::optional<Variant> _last_variant(const QString& image_path) const;
    static QString _file_key(const QString& image_path);
    // `page` with the table along its edges painted paper, and with the whole table around it
    // when `whole` and the page was not cut out of its photo (see ImagePreparer::without_table).
    QImage _without_table(const QImage& page, bool whole) const;
    // `image` set upright; the quarter turns clockwise that took go to `turned` when given.
    QImage _upright(QImage image, int* turned = nullptr);
    // The part of the last read image inside `box`; null when it holds nothing to read.
    QImage _line_strip(const QString& image_path, const QRect& box);
    // The Latin model seeing digits alone; null when its model is not installed.
    tesseract::TessBaseAPI* _latin_digits();
    // One line of grey pixels read enlarged as a line `line_height` pixels high would be.
    std::optional<QString> _read_line(const QImage& grey, int line_height, double enlargement = 1.0);
    // As _read_line, with `api`.
    static std::optional<QString> _read_line_with(tesseract::TessBaseAPI& api, const QImage& grey, int line_height,
                                                  double enlargement = 1.0);
    // `grey` enlarged as _read_line reads it, inside a white margin, and how much it was enlarged.
    static std::pair<QImage, double> _framed_line(const QImage& grey, int line_height, double enlargement = 1.0);

    QString m_prepared_file;  // path, size and modification time of the kept images' file
    QImage m_prepared_image;
    Variant m_prepared;               // which image of the file the kept one is
    bool m_prepared_changed = false;  // whether preparing changed the image (see ImagePreparer::Steps)
    // Whether the page was found on its table and cut out: only a sliver of table can be left.
    bool m_page_straightened = false;
    // The file's prepared page set upright, and it sharpened when blurred (null when not).
    QImage m_upright;
    QImage m_upright_sharpened;
    int m_upright_turns = 0;  // the quarter turns that set m_upright upright
    // The same with red ink lightened, made on first wish; null when the page holds too
    // little red ink (m_red_made says whether it was made).
    QImage m_red_upright;
    QImage m_red_upright_sharpened;
    bool m_red_made = false;
    // Since the first turned reading of the kept file: the image read before it, and the
    // turns to try, likeliest first.
    std::optional<Variant> m_before_turns;
    QList<int> m_turns_to_try;
    // Where the last part between marks was found, so a part read again by another model is
    // not looked for again: which image, row and marks, and the part (empty when none).
    struct MarksPlace {
        QString file;
        Variant variant;
        QRect box;
        QChar from, to;
        bool operator==(const MarksPlace&) const = default;
    };
    std::optional<MarksPlace> m_marks_place;
    QRect m_marks_part;
    QRect m_marks_digits;  // the part less its first mark
    // The part between the marks in `strip` (the line strip of `box` in the image read last),
    // found once per image, row and marks; `digits` gets it less its first mark.
    QRect _part_between_marks(const QImage& strip, const QRect& box, QChar from, QChar to, QRect* digits = nullptr);

    std::unique_ptr<tesseract::TessBaseAPI> m_api;
    std::unique_ptr<tesseract::TessBaseAPI> m_orientation;
    std::unique_ptr<tesseract::TessBaseAPI> m_latin;  // null when its model is not installed
    bool m_latin_opened = false;
    std::unique_ptr<tesseract::TessBaseAPI> m_digits;  // the Chinese model seeing digits alone; opened on first use
    bool m_digits_opened = false;
    std::unique_ptr<tesseract::TessBaseAPI> m_latin_digits;  // the Latin model seeing digits alone; opened on first use
    bool m_latin_digits_opened = false;
    int m_layout_mode = 0;
};

}  // namespace velumo
