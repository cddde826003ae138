#include "ImageOcr.h"

#include "TesseractOcrEngine.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <limits>
#include <utility>

namespace velumo {

std::atomic<OcrEngine*> ImageOcr::_engine{nullptr};
std::mutex ImageOcr::_engine_lock;

ImageOcr::EngineFactory& ImageOcr::_factory() {
    static EngineFactory factory = &TesseractOcrEngine::create;
    return factory;
}

void ImageOcr::set_engine_factory(EngineFactory factory) {
    const std::lock_guard lock(_engine_lock);
    _factory() = std::move(factory);
}

OcrEngine* ImageOcr::_get_shared_engine() {
    if (OcrEngine* engine = _engine.load(std::memory_order_acquire)) return engine;
    const std::lock_guard lock(_engine_lock);
    if (OcrEngine* engine = _engine.load(std::memory_order_relaxed)) return engine;
    std::unique_ptr<OcrEngine> created = _factory()();
    if (!created) return nullptr;
    // Never cleared: the engine lives until the process ends.
    _engine.store(created.release(), std::memory_order_release);
    return _engine.load(std::memory_order_relaxed);
}

QStringList ImageOcr::clean_lines(const QStringList& lines) {
    static const QRegularExpression SPACED_POINT(QStringLiteral("(?<=[0-9])\\s*\\.\\s*(?=[0-9])"));
    // A Song face's point often reads as a comma, a space before it or none ("¥323.27 Y42 ,03",
    // "365,30"): so read before two digits that end the run, it is the point. Followed by a space
    // or by a point it is not ("13 ， 13.00", a rate's "%" misread).
    static const QRegularExpression COMMA_POINT(QStringLiteral("(?<=[0-9]) *[,，](?=[0-9]{2}(?![0-9.]))"));
    // A speck between a date's digits and its marks reads as a dash or a point ("04- 月").
    static const QRegularExpression SPACED_DATE_MARK(
        QStringLiteral("(?<=[0-9])\\s*[-.]?\\s*(?=[年月日])|(?<=[年月])\\s*[-.]?\\s*(?=[0-9])"));
    static const QRegularExpression MISREAD_CURRENCY(
        QStringLiteral("(?<![A-Za-z0-9])[Y兰](?=\\s*[0-9]+\\.[0-9]{2}(?![0-9]))"));
    // The "№" of a paper invoice comes out as "Na", "N0", "N°", "Mo" and the like.
    static const QRegularExpression MISREAD_NUMERO(
        QStringLiteral("(?<![A-Za-z0-9])(?:N[ao0e°º]|Mo)\\.?\\s*(?=[0-9]{8}(?![0-9]))"));
    // Right after "（小写）" only a currency sign can stand before the total; OCR turns it
    // into one or two stray characters (the label's own bracket is none).
    static const QRegularExpression MISREAD_SMALL_TOTAL_SIGN(
        QStringLiteral("(小写\\s*[)）]?\\s*)[^\\s0-9.¥￥)）]{1,2}\\s*(?=[0-9]+\\.[0-9]{2}(?![0-9]))"));
    // "写" read as another character ("小号", "小定", "小可", "小本"): before an amount, with a
    // bracket on either side or a currency sign after it, only "（小写）" stands (a 销货清单's
    // 小计 is a word of its own).
    static const QRegularExpression MISREAD_SMALL_LABEL(
        QStringLiteral("(?<=[(（])小[^\\s0-9.写计](?=[)）]?\\s*\\S{0,2}\\s*%1)|"
                       "小[^\\s0-9.写计](?=[)）]\\s*\\S{0,2}\\s*%1|\\s*[¥￥]\\s*%1)")
            .arg(QStringLiteral("[0-9]+\\.[0-9]{2}(?![0-9])")));
    // Only these labels: nothing else on an invoice ends in 票号码 or 票日期.
    static const QList<std::pair<QString, QString>> CLIPPED_LABELS = {
        {QStringLiteral("票号码"), QStringLiteral("发票号码")}, {QStringLiteral("票日期"), QStringLiteral("开票日期")}};
    QStringList cleaned;
    for (QString line : lines) {
        line.replace(SPACED_POINT, QStringLiteral("."));
        line.replace(COMMA_POINT, QStringLiteral("."));
        line.replace(SPACED_DATE_MARK, QString());
        line.replace(MISREAD_CURRENCY, QStringLiteral("¥"));
        line.replace(MISREAD_NUMERO, QStringLiteral("№ "));
        line.replace(MISREAD_SMALL_LABEL, QStringLiteral("小写"));
        line.replace(MISREAD_SMALL_TOTAL_SIGN, QStringLiteral("\\1¥"));
        for (const auto& [clipped, label] : CLIPPED_LABELS)
            if (line.startsWith(clipped)) line = label + line.mid(clipped.size());
        cleaned.append(line);
    }
    return cleaned;
}

bool ImageOcr::warm_up() { return _get_shared_engine() != nullptr; }

namespace {

// Rows read again per label: a label printed on a page more than this often is no field's.
constexpr int MAX_SECOND_LOOKS = 3;

// A row's box can clip its glyphs: every look at a row takes a quarter of its height more
// above and below it, and a look at its whole box as much each side too, so that the looks at
// one row (its marks, its parts, their shapes) see the same strip.
int rowPad(const QRect& box) { return box.height() / 4; }
QRect paddedRow(const QRect& box) {
    const int pad = rowPad(box);
    return box.adjusted(-pad, -pad, pad, pad);
}

}  // namespace

QString ImageOcr::_read(QList<OcrRow>* rows, const std::function<OcrResult(OcrEngine&)>& reading) const {
    OcrEngine* engine = _get_engine();
    if (!engine) return {};
    const OcrResult result = reading(*engine);
    if (rows && result) rows->append(*result);
    return _joined(result);
}

QString ImageOcr::extract_text(const QString& image_path, QList<OcrRow>* rows) const {
    return _read(rows, [&image_path](OcrEngine& engine) { return engine.recognize(image_path); });
}

QString ImageOcr::extract_scattered_text(const QString& image_path, QList<OcrRow>* rows) const {
    return _read(rows, [&image_path](OcrEngine& engine) { return engine.recognize_scattered(image_path); });
}

QString ImageOcr::extract_text_without_edges(const QString& image_path, QList<OcrRow>* rows) const {
    return _read(rows, [&image_path](OcrEngine& engine) { return engine.recognize_without_edges(image_path); });
}

QString ImageOcr::extract_inked_text(const QString& image_path, QList<OcrRow>* rows) const {
    return _read(rows, [&image_path](OcrEngine& engine) { return engine.recognize_inked(image_path); });
}

QString ImageOcr::extract_inked_text_aside(const QString& image_path) const {
    return _read(nullptr, [&image_path](OcrEngine& engine) { return engine.recognize_inked_aside(image_path); });
}

QString ImageOcr::extract_unsharpened_text(const QString& image_path, QList<OcrRow>* rows) const {
    return _read(rows, [&image_path](OcrEngine& engine) { return engine.recognize_unsharpened(image_path); });
}

QString ImageOcr::extract_red_lightened_text(const QString& image_path, QList<OcrRow>* rows) const {
    return _read(rows, [&image_path](OcrEngine& engine) { return engine.recognize_red_lightened(image_path); });
}

QString ImageOcr::extract_reduced_text(const QString& image_path, QList<OcrRow>* rows) const {
    return _read(rows, [&image_path](OcrEngine& engine) { return engine.recognize_reduced(image_path); });
}

QString ImageOcr::extract_turned_text(const QString& image_path, int attempt, QList<OcrRow>* rows) const {
    return _read(rows,
                 [&image_path, attempt](OcrEngine& engine) { return engine.recognize_turned(image_path, attempt); });
}

QString ImageOcr::extract_text_as_taken(const QString& image_path, QList<OcrRow>* rows) const {
    return _read(rows, [&image_path](OcrEngine& engine) { return engine.recognize_as_taken(image_path); });
}

void ImageOcr::undo_turns(const QString& image_path) const {
    if (OcrEngine* engine = _get_engine()) engine->undo_turns(image_path);
}

namespace {

// The engine gives line boxes only: a character of a row is placed by its share of the row,
// `share` of its length in, moved by SHARE_SLACK of the row's width for safety.
constexpr double SHARE_SLACK = 0.05;
int xAtShare(const QRect& box, double share) { return box.left() + int(box.width() * std::clamp(share, 0.0, 1.0)); }

// `look(box, at)` for each row of `rows` holding `label` (at most MAX_SECOND_LOOKS of them),
// with `at(i)` the x where the row's i-th character stands, placed by its share of the row a
// little to the left. (Placing it by the engine's character boxes was tried: on a real
// screenshot it cost the date.)
template <typename Look>
void eachLabelRow(const QList<OcrRow>& rows, const QRegularExpression& label, Look&& look) {
    int looks = 0;
    for (const OcrRow& row : rows) {
        if (row.size() < 2 || looks >= MAX_SECOND_LOOKS) continue;
        const QString text = row.at(1).toString();
        const QRegularExpressionMatch match = label.match(text);
        if (!match.hasMatch()) continue;
        ++looks;
        const QRect box = row.at(0).toRect();
        const double length = double(std::max<qsizetype>(1, text.size()));
        const auto at = [&box, length](qsizetype i) { return xAtShare(box, double(i) / length - SHARE_SLACK); };
        look(box, match, at);
    }
}

constexpr int TO_RIGHT_EDGE = std::numeric_limits<int>::max() / 2;

}  // namespace

QStringList ImageOcr::read_again_after_label(const QString& image_path, const QList<OcrRow>& rows,
                                             const QRegularExpression& label, const QString& label_text, Look look,
                                             QList<OcrRow>* looked) const {
    OcrEngine* engine = _get_engine();
    if (!engine) return {};
    QStringList lines;
    eachLabelRow(rows, label, [&](const QRect& box, const QRegularExpressionMatch& match, const auto& at) {
        // Read without the label the value reads better (a scan's date digits came out right
        // only so), but in a long line of digits the share misplaces it; so the line is read
        // from the label's end, then from its start, and the reading from the end comes first.
        const int pad = rowPad(box);
        QStringList from_end, from_start;
        for (const qsizetype i : {match.capturedEnd(), match.capturedStart()}) {
            const QRect region(QPoint(at(i), box.top() - pad), QPoint(TO_RIGHT_EDGE, box.bottom() + pad));
            const std::optional<QString> again =
                look == Look::IN_PIECES       ? engine->recognize_line_in_pieces(image_path, region)
                : look == Look::LATIN         ? engine->recognize_line_latin(image_path, region)
                : look == Look::PAPER_CLEARED ? engine->recognize_line_paper_cleared(image_path, region)
                                              : engine->recognize_line(image_path, region);
            if (again)
                (i == match.capturedEnd() ? from_end : from_start).append(label_text + QLatin1Char(' ') + *again);
        }
        if (looked && !(from_start.isEmpty() && from_end.isEmpty()))
            looked->append(
                OcrRow{QRect(box.topLeft(), QPoint(TO_RIGHT_EDGE, box.bottom())),
                       clean_lines({(from_start.isEmpty() ? from_end : from_start).constFirst()}).constFirst(), 1.0});
        lines += from_end;
        lines += from_start;
    });
    return clean_lines(lines);
}

QStringList ImageOcr::read_line_above_label(const QString& image_path, const QList<OcrRow>& rows,
                                            const QRegularExpression& label, const QString& label_text) const {
    OcrEngine* engine = _get_engine();
    if (!engine) return {};
    QStringList lines;
    eachLabelRow(rows, label, [&](const QRect& box, const QRegularExpressionMatch& match, const auto& at) {
        // A band as high as the row and a third more, ending just above it; the strip's
        // own-line trim leaves out what it cuts of the lines around.
        const int bottom = box.top() - box.height() / 8;
        const QRect region(QPoint(at(match.capturedStart()), bottom - box.height() * 4 / 3),
                           QPoint(TO_RIGHT_EDGE, bottom));
        if (const std::optional<QString> again = engine->recognize_line(image_path, region))
            lines.append(label_text + QLatin1Char(' ') + *again);
    });
    return clean_lines(lines);
}

namespace {

// Where `text` starts and ends in `line`, white space among its characters let pass; -1s
// when it is not there.
std::pair<qsizetype, qsizetype> spanOf(const QString& text, const QString& line) {
    for (qsizetype start = 0; start < line.size(); ++start) {
        qsizetype at = start, matched = 0;
        while (at < line.size() && matched < text.size()) {
            if (line[at] == text[matched])
                ++matched;
            else if (!line[at].isSpace() || matched == 0)
                break;
            ++at;
        }
        if (matched == text.size() && !text.isEmpty()) return {start, at};
    }
    return {-1, -1};
}

}  // namespace

QStringList ImageOcr::read_digits_latin(const QString& image_path, const QList<OcrRow>& rows,
                                        const QString& text) const {
    OcrEngine* engine = _get_engine();
    if (!engine) return {};
    QStringList reads;
    int looks = 0;
    for (const OcrRow& row : rows) {
        if (row.size() < 2 || looks >= MAX_SECOND_LOOKS) continue;
        const QString line = row.at(1).toString();
        const auto [start, end] = spanOf(text, line);
        if (start < 0) continue;
        ++looks;
        // Placed by its share of the row, with a little to spare each side.
        const QRect box = row.at(0).toRect();
        const double length = double(line.size());
        const int left = xAtShare(box, double(start) / length - SHARE_SLACK);
        const int right = xAtShare(box, double(end) / length + SHARE_SLACK);
        const int pad = rowPad(box);
        reads += engine->recognize_digits_latin(
            image_path, QRect(QPoint(left, box.top() - pad), QPoint(right, box.bottom() + pad)));
    }
    return reads;
}

QString ImageOcr::read_header(const QString& image_path, QList<OcrRow>* rows) const {
    return _read(rows, [&image_path](OcrEngine& engine) { return engine.recognize_header(image_path); });
}

QStringList ImageOcr::read_between_marks(const QString& image_path, const QRect& box, QChar from, QChar to,
                                         const QList<double>& enlargements, OcrEngine::PartModel model) const {
    OcrEngine* engine = _get_engine();
    if (!engine) return {};
    return clean_lines(engine->recognize_between_marks(image_path, paddedRow(box), from, to, enlargements, model));
}

QString ImageOcr::read_glyph_shapes_between_marks(const QString& image_path, const QRect& box, QChar from,
                                                  QChar to) const {
    OcrEngine* engine = _get_engine();
    if (!engine) return {};
    return engine->recognize_glyph_shapes_between_marks(image_path, paddedRow(box), from, to);
}

QList<QStringList> ImageOcr::read_spaced_parts(const QString& image_path, const QRect& box,
                                               const QList<double>& enlargements) const {
    OcrEngine* engine = _get_engine();
    if (!engine) return {};
    QList<QStringList> parts = engine->recognize_spaced_parts(image_path, paddedRow(box), enlargements);
    for (QStringList& texts : parts) texts = clean_lines(texts);
    return parts;
}

QStringList ImageOcr::read_spaced_part_shapes(const QString& image_path, const QRect& box) const {
    OcrEngine* engine = _get_engine();
    if (!engine) return {};
    return engine->recognize_spaced_part_shapes(image_path, paddedRow(box));
}

QString ImageOcr::_joined(const OcrResult& result) {
    if (!result || result->isEmpty()) return {};
    QStringList lines;
    for (const OcrRow& row : *result)
        if (row.size() >= 2) lines.append(row.at(1).toString());
    return clean_lines(lines).join(QLatin1Char('\n'));
}

}  // namespace velumo
