#pragma once

#include "OcrEngine.h"

#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace velumo {

// The one OCR engine of the process, created on first use and kept until the process
// ends. Instances hold nothing; they all share the engine.
class ImageOcr {
public:
    // Creates an engine, or returns nullptr when none is installed.
    using EngineFactory = std::function<std::unique_ptr<OcrEngine>()>;

    // Makes sure the shared engine exists; false when no engine is installed.
    static bool warm_up();
    // The recognised lines joined with line feeds; "" without an engine or without text.
    // The engine's rows are appended to `rows` when given.
    QString extract_text(const QString& image_path, QList<OcrRow>* rows = nullptr) const;
    // As extract_text, from the engine's layout-free second reading.
    QString extract_scattered_text(const QString& image_path, QList<OcrRow>* rows = nullptr) const;
    // As extract_text, from the engine's reading of the image as taken (see OcrEngine);
    // "" when that would read the same image again.
    QString extract_text_as_taken(const QString& image_path, QList<OcrRow>* rows = nullptr) const;
    // As extract_text, from the engine's reading of the prepared image without the table
    // along its edges (see OcrEngine).
    QString extract_text_without_edges(const QString& image_path, QList<OcrRow>* rows = nullptr) const;
    // As extract_text, from the engine's reading of the prepared image inked (see OcrEngine).
    QString extract_inked_text(const QString& image_path, QList<OcrRow>* rows = nullptr) const;
    // As extract_inked_text, later second looks reading the image read last (see
    // OcrEngine::recognize_inked_aside).
    QString extract_inked_text_aside(const QString& image_path) const;
    // As extract_text, from the engine's reading of a blurred image before it was sharpened
    // (see OcrEngine); "" when the image read last was not sharpened.
    QString extract_unsharpened_text(const QString& image_path, QList<OcrRow>* rows = nullptr) const;
    // As extract_text, from the engine's reading of the prepared image with red ink lightened
    // (see OcrEngine); "" when the page holds too little red ink.
    QString extract_red_lightened_text(const QString& image_path, QList<OcrRow>* rows = nullptr) const;
    // As extract_text, from the engine's reading of the image of the last reading at half
    // its size (see OcrEngine).
    QString extract_reduced_text(const QString& image_path, QList<OcrRow>* rows = nullptr) const;
    // As extract_text, from the engine's reading of the image turned another way round
    // (see OcrEngine); "" when no orientation is left to try.
    QString extract_turned_text(const QString& image_path, int attempt, QList<OcrRow>* rows = nullptr) const;
    // Second looks read the image of the readings before the turned ones again.
    void undo_turns(const QString& image_path) const;
    // How a second look reads a line: whole, or in the pieces a person sees (see OcrEngine)
    // when the whole line gave nothing, or whole with its paper's grain cleared when neither
    // did, or whole with the Latin model (see OcrEngine).
    enum class Look { WHOLE_LINE, IN_PIECES, PAPER_CLEARED, LATIN };
    // A second look at a field: each row of `rows` (from this image's readings) holding
    // `label` is read again on its own, enlarged, from about where the label ends to the
    // image's right edge, so a value the readings broke or lost beside its label comes out
    // whole. Each line is `label_text` (the label as printed) followed by what was read;
    // the cleaned lines, none without an engine that can. Each row looked at again is appended
    // to `looked` when given, as a row of its own: the row's box to the image's right edge,
    // and the line read from the label's start (from its end when only that read).
    QStringList read_again_after_label(const QString& image_path, const QList<OcrRow>& rows,
                                       const QRegularExpression& label, const QString& label_text,
                                       Look look = Look::WHOLE_LINE, QList<OcrRow>* looked = nullptr) const;

    // The line right above each row of `rows` holding `label`, read on its own from where
    // the label starts to the image's right edge: for a value the readings lost with its
    // label (the layout analysis merges an invoice's number into the large title beside it,
    // and the number stands right above the date). Each line is `label_text` followed by
    // what was read; the cleaned lines.
    QStringList read_line_above_label(const QString& image_path, const QList<OcrRow>& rows,
                                      const QRegularExpression& label, const QString& label_text) const;

    // The digits `text` (a number or an amount as read) read again by the Latin model where
    // each row of `rows` shows them, white space among them or not (see
    // OcrEngine::recognize_digits_latin): what each look read, none where no row shows them.
    QStringList read_digits_latin(const QString& image_path, const QList<OcrRow>& rows, const QString& text) const;

    // The page's header read on its own (see OcrEngine::recognize_header), cleaned; "" without
    // an engine that can. Its rows are appended to `rows` when given.
    QString read_header(const QString& image_path, QList<OcrRow>* rows = nullptr) const;

    // The part of the row at `box` from the mark `from` to the next `to` read on its own by
    // `model` at each of `enlargements` (see OcrEngine::recognize_between_marks), cleaned;
    // none when the engine found no such part.
    QStringList read_between_marks(const QString& image_path, const QRect& box, QChar from, QChar to,
                                   const QList<double>& enlargements, OcrEngine::PartModel model) const;

    // The shapes of the glyphs of the part of the row at `box` from the mark `from` to the
    // next `to` (see OcrEngine::recognize_glyph_shapes_between_marks).
    QString read_glyph_shapes_between_marks(const QString& image_path, const QRect& box, QChar from, QChar to) const;

    // The parts of the row at `box` printed apart, each read as digits alone at each of
    // `enlargements` (see OcrEngine::recognize_spaced_parts), cleaned.
    QList<QStringList> read_spaced_parts(const QString& image_path, const QRect& box,
                                         const QList<double>& enlargements) const;

    // The shapes of the glyphs of each of those parts (see OcrEngine::recognize_spaced_part_shapes).
    QStringList read_spaced_part_shapes(const QString& image_path, const QRect& box) const;

    // Undoes what OCR breaks in invoice text and nothing more: spaces around a decimal
    // point or between a digit and 年/月/日, a currency sign read as a letter before an
    // amount, and a label whose first character was lost at the start of a line.
    static QStringList clean_lines(const QStringList& lines);

    // Replaces how the engine is made; takes effect only while no engine exists.
    static void set_engine_factory(EngineFactory factory);

private:
    // The shared engine, or nullptr when unavailable (asked again next time).
    static OcrEngine* _get_shared_engine();
    OcrEngine* _get_engine() const { return _get_shared_engine(); }
    static QString _joined(const OcrResult& result);
    // One of the engine's readings, its rows appended to `rows` when given.
    QString _read(QList<OcrRow>* rows, const std::function<OcrResult(OcrEngine&)>& reading) const;

    static std::atomic<OcrEngine*> _engine;
    static std::mutex _engine_lock;
    static EngineFactory& _factory();
};

}  // namespace velumo
