#include "TesseractOcrEngine.h"

#include "ImageDecoder.h"
#include "ImagePreparer.h"

#include "utils/ServiceError.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <QDateTime>
#include <QFileInfo>
#include <QRect>
#include <QRegularExpression>
#include <QTransform>

#include <algorithm>
#include <array>
#include <cmath>

#ifdef Q_OS_UNIX
#include <dlfcn.h>
#endif

namespace velumo {

namespace {

#ifdef Q_OS_WIN
constexpr const char* NULL_DEVICE = "nul";
#else
constexpr const char* NULL_DEVICE = "/dev/null";
#endif

// Below this the orientation guess is no better than leaving the page as it is.
constexpr float MIN_ORIENTATION_CONFIDENCE = 1.5f;
// Chinese text upside down and upright look much alike to the model (an upright photo of
// a screen came out "upside down" at 2.2): half a turn needs more. A page left upside
// down is read turned when its text shows nothing.
constexpr float MIN_HALF_TURN_CONFIDENCE = 3.0f;
// Tesseract's own guess is better than a stored value this low (often a placeholder 72).
constexpr int MIN_SOURCE_DPI = 70;
// A line read again on its own: enlarged to about this height, inside a white margin.
constexpr double LINE_TARGET_HEIGHT = 64.0;
constexpr int LINE_MARGIN = 16;
// The header look: the right half of the page's top fifth (the number and date; the table
// and an old form's cipher block start below it), halved and sharpened hard (measured on
// soft Song-face photos: whole and enlarged they read as nothing).
constexpr double HEADER_HEIGHT_SHARE = 0.2;
constexpr double HEADER_SHARPEN_RADIUS = 4.0;
constexpr double HEADER_SHARPENING = 1.5;
// How much larger than a look at a whole line a line is read to find marks in it.
constexpr std::array MARK_SEARCH_ENLARGEMENTS{1.0, 1.25, 1.5};

// The engine's OpenMP threads spin against each other and against the program's own
// threads: on two cores a page took 2.6 times as long as on one thread. The runtime's
// thread limit is read from the environment before any code of ours runs, so instead
// the calling thread's nesting limit is set to zero, which gives none of its parallel
// regions a team of threads. Resolved at run time: only a build with OpenMP has it.
void keep_engine_on_this_thread() {
#ifdef Q_OS_UNIX
    using SetMaxActiveLevels = void (*)(int);
    static const auto set_max_active_levels =
        reinterpret_cast<SetMaxActiveLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    thread_local bool done = false;
    if (set_max_active_levels && !done) {
        set_max_active_levels(0);
        done = true;
    }
#endif
}

std::unique_ptr<tesseract::TessBaseAPI> openApi(const char* language, tesseract::OcrEngineMode mode) {
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // Diagnostics (including "cannot open data file") are not for the user.
    api->SetVariable("debug_file", NULL_DEVICE);
    if (api->Init(nullptr, language, mode) != 0) return nullptr;
    api->SetVariable("debug_file", NULL_DEVICE);
    return api;
}

void setImage(tesseract::TessBaseAPI& api, const QImage& image) {
    api.SetImage(image.constBits(), image.width(), image.height(), 1, int(image.bytesPerLine()));
    const int dpi = qRound(image.dotsPerMeterX() * 0.0254);
    if (dpi >= MIN_SOURCE_DPI) api.SetSourceResolution(dpi);
}

// The lines recognised in the image set on `api`, their boxes scaled by `scale` and moved by
// `offset`; the api is cleared after.
QList<OcrRow> recognizedRows(tesseract::TessBaseAPI& api, QPoint offset = {}, QPointF scale = {1, 1}) {
    const auto to_image = [&](int x, int y) { return offset + QPoint(qRound(x * scale.x()), qRound(y * scale.y())); };
    QList<OcrRow> rows;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            const std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!raw) continue;
            const QString text = TesseractOcrEngine::join_cjk(QString::fromUtf8(raw.get()));
            if (text.isEmpty()) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            it->BoundingBox(tesseract::RIL_TEXTLINE, &left, &top, &right, &bottom);
            rows.append(OcrRow{QRect(to_image(left, top), to_image(right, bottom)), text,
                               double(it->Confidence(tesseract::RIL_TEXTLINE))});
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    return rows;
}

// Sets a framed line (see TesseractOcrEngine::_framed_line) on `api` to be read as one line.
void setLine(tesseract::TessBaseAPI& api, const QImage& framed) {
    api.SetImage(framed.constBits(), framed.width(), framed.height(), 1, int(framed.bytesPerLine()));
    api.SetSourceResolution(300);
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
}

struct Mark {
    QChar character;
    int left, right;  // where its box starts and ends
};

// The characters recognised in the line set on `api`, their boxes' edges divided by
// `factor` and less `margin`; the api is cleared after.
QList<Mark> recognizedMarks(tesseract::TessBaseAPI& api, int margin, double factor) {
    QList<Mark> marks;
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return marks;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it) {
        do {
            const std::unique_ptr<char[]> raw(it->GetUTF8Text(tesseract::RIL_SYMBOL));
            if (!raw) continue;
            const QString symbol = QString::fromUtf8(raw.get());
            int left = 0, top = 0, right = 0, bottom = 0;
            it->BoundingBox(tesseract::RIL_SYMBOL, &left, &top, &right, &bottom);
            if (symbol.size() == 1)
                marks.append({symbol.front(), qRound((left - margin) / factor), qRound((right - margin) / factor)});
        } while (it->Next(tesseract::RIL_SYMBOL));
    }
    api.Clear();
    return marks;
}

// The span from one Chinese character to the next with digits between them, the last of
// those that shows the most of `from` (first) and `to` (second); `shown` gets how many of
// the two it shows, 0 when none does. The span runs from the first's left edge, and
// `after_from` gets its right edge.
std::pair<int, int> spanBetweenMarks(const QList<Mark>& marks, QChar from, QChar to, int* shown, int* after_from) {
    *shown = 0;
    std::pair<int, int> span;
    for (qsizetype a = 0; a < marks.size(); ++a) {
        if (marks.at(a).character.script() != QChar::Script_Han) continue;
        bool digits = false;
        qsizetype b = a + 1;
        for (; b < marks.size() && marks.at(b).character.script() != QChar::Script_Han; ++b)
            digits = digits || marks.at(b).character.isDigit();
        if (b == marks.size() || !digits) continue;
        const int here = (marks.at(a).character == from) + (marks.at(b).character == to);
        if (here == 0 || here < *shown) continue;
        *shown = here;
        span = {marks.at(a).left, marks.at(b).left};
        *after_from = marks.at(a).right;
    }
    return span;
}

}  // namespace

TesseractOcrEngine::~TesseractOcrEngine() {
    if (m_api) m_api->End();
    if (m_orientation) m_orientation->End();
    if (m_latin) m_latin->End();
    if (m_digits) m_digits->End();
    if (m_latin_digits) m_latin_digits->End();
}

std::unique_ptr<OcrEngine> TesseractOcrEngine::create() {
    keep_engine_on_this_thread();
    std::unique_ptr<TesseractOcrEngine> engine(new TesseractOcrEngine);
    engine->m_api = openApi(LANGUAGE, tesseract::OEM_LSTM_ONLY);
    if (!engine->m_api) return nullptr;
    // The library's own default (one uniform block) is what the invoices were tuned on.
    engine->m_layout_mode = engine->m_api->GetPageSegMode();
    // Orientation detection is optional: without its data pages are read as they are.
    engine->m_orientation = openApi(ORIENTATION_LANGUAGE, tesseract::OEM_TESSERACT_ONLY);
    return engine;
}

QImage TesseractOcrEngine::_load(const QString& image_path) {
    QString error;
    const QImage image = ImageDecoder::read(image_path, &error);
    if (image.isNull()) throw ServiceError(error);
    return image;
}

QString TesseractOcrEngine::join_cjk(const QString& line) {
    static const QRegularExpression SPACE_BETWEEN_CJK(
        QStringLiteral("(?<=[\\p{Han}\\x{3000}-\\x{303F}\\x{FF00}-\\x{FFEF}])\\s+(?=[\\p{Han}\\x{3000}-\\x{303F}\\x{"
                       "FF00}-\\x{FFEF}])"));
    QString joined = line;
    joined.replace(SPACE_BETWEEN_CJK, QString());
    return joined.trimmed();
}

int TesseractOcrEngine::_upright_turns() {
    int degrees = 0;
    float confidence = 0;
    const char* script = nullptr;
    float script_confidence = 0;
    if (!m_orientation->DetectOrientationScript(&degrees, &confidence, &script, &script_confidence)) return 0;
    // `degrees` is how far the page is turned clockwise; turn it back.
    const int turns = (4 - (degrees / 90) % 4) % 4;
    if (confidence < (turns == 2 ? MIN_HALF_TURN_CONFIDENCE : MIN_ORIENTATION_CONFIDENCE)) return 0;
    return turns;
}

OcrResult TesseractOcrEngine::recognize(const QString& image_path) {
    m_prepared_file.clear();  // a first reading always reads the file afresh
    m_before_turns.reset();
    return _recognize(image_path, m_layout_mode, Variant{});
}

OcrResult TesseractOcrEngine::recognize_scattered(const QString& image_path) {
    return _recognize(image_path, tesseract::PSM_SPARSE_TEXT, std::nullopt);
}

QImage TesseractOcrEngine::_upright(QImage image, int* turned) {
    if (turned) *turned = 0;
    if (!m_orientation) return image;
    setImage(*m_orientation, image);
    int turns = _upright_turns();
    m_orientation->Clear();
    // The model is trained on Latin script: a quarter turn of a page whose lines run across
    // it is a misreading.
    if (turns % 2 == 1 && ImagePreparer::text_lines(image) == ImagePreparer::TextLines::ACROSS) turns = 0;
    if (turned) *turned = turns;
    return turns == 0 ? image : image.transformed(QTransform().rotate(90.0 * turns));
}

QString TesseractOcrEngine::_file_key(const QString& image_path) {
    const QFileInfo file(image_path);
    return QStringLiteral("%1\n%2\n%3")
        .arg(file.absoluteFilePath())
        .arg(file.size())
        .arg(file.lastModified().toMSecsSinceEpoch());
}

const QImage& TesseractOcrEngine::_prepared(const QString& image_path, std::optional<Variant> wish) {
    const QString file = _file_key(image_path);
    if (file != m_prepared_file) {
        // Another file, or this one changed on disk: nothing kept is of it.
        m_upright = m_upright_sharpened = m_prepared_image = m_red_upright = m_red_upright_sharpened = QImage();
        m_red_made = false;
    }
    // Without a wish, whichever image of this file was read last.
    if (!m_prepared_image.isNull() && (!wish || *wish == m_prepared)) return m_prepared_image;
    const Variant want = wish.value_or(Variant{});
    m_prepared_file.clear();  // kept again once the image is made
    m_prepared_image = QImage();
    if (want.as_taken) {
        // The image as taken is neither sharpened, inked nor turned.
        m_prepared = Variant{.as_taken = true};
        m_prepared_image =
            _upright(ImagePreparer::upscaled(_load(image_path).convertToFormat(QImage::Format_Grayscale8)));
    } else {
        // A file's page is prepared once; its other images (unsharpened, inked, turned) are
        // made from it.
        if (m_upright.isNull()) {
            ImagePreparer::Steps steps;
            m_upright = _upright(ImagePreparer::prepare(_load(image_path), &steps), &m_upright_turns);
            m_prepared_changed = steps.changed();
            m_page_straightened = steps.page_straightened;
            const QImage sharp = ImagePreparer::deblurred(m_upright);
            m_upright_sharpened = sharp.constBits() != m_upright.constBits() ? sharp : QImage();
        }
        if (want.red_lightened && !m_red_made) {
            ImagePreparer::Steps steps;
            const QImage red = ImagePreparer::prepare(_load(image_path), &steps, true);
            m_red_made = true;
            if (steps.red_lightened) {
                // Turned as the plain page was, so its rows fit the plain page's.
                m_red_upright =
                    m_upright_turns == 0 ? red : red.transformed(QTransform().rotate(90.0 * m_upright_turns));
                // Sharpened when the plain page was, by the plain page's measure.
                if (!m_upright_sharpened.isNull())
                    m_red_upright_sharpened = ImagePreparer::deblurred(m_red_upright, m_upright);
            }
        }
        m_prepared = want;
        if (want.red_lightened && !m_red_upright.isNull())
            m_prepared_image = m_red_upright_sharpened.isNull() ? m_red_upright : m_red_upright_sharpened;
        else
            m_prepared_image = want.unsharpened || m_upright_sharpened.isNull() ? m_upright : m_upright_sharpened;
        // Table left along the page's edges would be the ink that inking measures from.
        if (want.without_edges || want.inked) m_prepared_image = _without_table(m_prepared_image, want.without_edges);
        if (want.inked) m_prepared_image = ImagePreparer::inked(m_prepared_image);
        if (want.turns != 0) m_prepared_image = m_prepared_image.transformed(QTransform().rotate(90.0 * want.turns));
    }
    m_prepared_file = file;
    return m_prepared_image;
}

std::optional<TesseractOcrEngine::Variant> TesseractOcrEngine::_last_variant(const QString& image_path) const {
    if (_file_key(image_path) != m_prepared_file || m_prepared_image.isNull()) return std::nullopt;
    return m_prepared;
}

OcrResult TesseractOcrEngine::recognize_as_taken(const QString& image_path) {
    _prepared(image_path, Variant{});
    if (!m_prepared_changed) return std::nullopt;
    return _recognize(image_path, m_layout_mode, Variant{.as_taken = true});
}

QImage TesseractOcrEngine::_without_table(const QImage& page, bool whole) const {
    // A page cut out of its photo keeps at most a sliver of table along its edges; painting
    // more of an inked page, or of a cut-out one, made as many fields wrong as it read right.
    return whole && !m_page_straightened ? ImagePreparer::without_table(page)
                                         : ImagePreparer::without_table_edges(page);
}

OcrResult TesseractOcrEngine::recognize_without_edges(const QString& image_path) {
    const std::optional<Variant> last = _last_variant(image_path);
    const QImage& page = _prepared(image_path, Variant{});
    if (_without_table(page, true).constBits() != page.constBits())
        return _recognize(image_path, m_layout_mode, Variant{.without_edges = true});
    if (last) _prepared(image_path, *last);  // nothing to paint: the last image stays the one read
    return std::nullopt;
}

OcrResult TesseractOcrEngine::recognize_red_lightened(const QString& image_path) {
    const std::optional<Variant> last = _last_variant(image_path);
    _prepared(image_path, Variant{.red_lightened = true});
    if (!m_red_upright.isNull()) return _recognize(image_path, m_layout_mode, Variant{.red_lightened = true});
    _prepared(image_path, last.value_or(Variant{}));  // no seal: the last image stays the one read
    return std::nullopt;
}

OcrResult TesseractOcrEngine::recognize_inked(const QString& image_path) {
    return _recognize(image_path, m_layout_mode, Variant{.inked = true});
}

OcrResult TesseractOcrEngine::recognize_inked_aside(const QString& image_path) {
    const std::optional<Variant> last = _last_variant(image_path);
    // The image of the last reading inked: turned as the page was found to lie, its seal
    // lightened if it was. The photo as taken is never inked; the prepared page is instead.
    Variant inked = last && !last->as_taken ? *last : Variant{};
    inked.inked = true;
    OcrResult result = _recognize(image_path, m_layout_mode, inked);
    _prepared(image_path, last.value_or(Variant{}));
    return result;
}

OcrResult TesseractOcrEngine::recognize_unsharpened(const QString& image_path) {
    if (_file_key(image_path) != m_prepared_file || m_prepared_image.isNull() || m_prepared.as_taken ||
        m_prepared.unsharpened || m_upright_sharpened.isNull())
        return std::nullopt;
    const Variant sharpened = m_prepared;
    Variant unsharpened = sharpened;
    unsharpened.unsharpened = true;
    OcrResult result = _recognize(image_path, m_layout_mode, unsharpened);
    // Second looks read the sharpened image again, which reads soft print better.
    _prepared(image_path, sharpened);
    return result;
}

OcrResult TesseractOcrEngine::recognize_reduced(const QString& image_path) {
    keep_engine_on_this_thread();
    // Inking is for faint print read at full size; the page itself is what reads halved.
    if (_file_key(image_path) == m_prepared_file && m_prepared.inked) {
        Variant plain = m_prepared;
        plain.inked = false;
        _prepared(image_path, plain);
    }
    const QImage& image = _prepared(image_path, std::nullopt);
    if (image.width() < 16 || image.height() < 16) return std::nullopt;
    // Its stated resolution stays the page's, as the header look's does.
    const QImage half =
        image.scaled(image.width() / 2, image.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return _read_page(image_path, half, m_layout_mode,
                      QPointF(double(image.width()) / half.width(), double(image.height()) / half.height()));
}

OcrResult TesseractOcrEngine::recognize_turned(const QString& image_path, int attempt) {
    if (attempt < 0) return std::nullopt;
    const bool same_file = _file_key(image_path) == m_prepared_file && !m_prepared_image.isNull();
    if (!same_file || !m_before_turns) {
        m_before_turns = same_file ? m_prepared : Variant{};
        // The other ways round, likeliest first: a quarter either way when the lines of
        // the prepared page run down it, half a turn when they run across it. A band of
        // table along an edge can pass for a line, so the page is seen as it will be turned.
        const Variant upright{.without_edges = m_before_turns->without_edges};
        switch (ImagePreparer::text_lines(_prepared(image_path, upright))) {
        case ImagePreparer::TextLines::DOWN: m_turns_to_try = {1, 3}; break;
        case ImagePreparer::TextLines::ACROSS: m_turns_to_try = {2}; break;
        case ImagePreparer::TextLines::UNCLEAR: m_turns_to_try = {1, 3, 2}; break;
        }
    }
    if (attempt >= m_turns_to_try.size()) return std::nullopt;
    Variant turned{.without_edges = m_before_turns->without_edges};
    turned.turns = m_turns_to_try.at(attempt);
    return _recognize(image_path, m_layout_mode, turned);
}

std::optional<QString> TesseractOcrEngine::recognize_line(const QString& image_path, const QRect& box) {
    const QImage strip = _line_strip(image_path, box);
    if (strip.isNull()) return std::nullopt;
    return _read_line(strip, strip.height());
}

std::optional<QString> TesseractOcrEngine::recognize_line_paper_cleared(const QString& image_path, const QRect& box) {
    const QImage strip = _line_strip(image_path, box);
    if (strip.isNull()) return std::nullopt;
    return _read_line(ImagePreparer::paper_cleared(strip), strip.height());
}

std::optional<QString> TesseractOcrEngine::recognize_line_latin(const QString& image_path, const QRect& box) {
    keep_engine_on_this_thread();
    // Loaded on first use: few images need it.
    if (!m_latin_opened) {
        m_latin = openApi(LATIN_LANGUAGE, tesseract::OEM_LSTM_ONLY);
        m_latin_opened = true;
    }
    if (!m_latin) return std::nullopt;
    const QImage strip = _line_strip(image_path, box);
    if (strip.isNull()) return std::nullopt;
    return _read_line_with(*m_latin, strip, strip.height());
}

QStringList TesseractOcrEngine::recognize_digits_latin(const QString& image_path, const QRect& box) {
    keep_engine_on_this_thread();
    tesseract::TessBaseAPI* latin = _latin_digits();
    if (!latin) return {};
    const QImage strip = _line_strip(image_path, box);
    if (strip.isNull()) return {};
    QString in_parts;
    for (const QRect& part : ImagePreparer::spaced_parts(strip))
        in_parts += _read_line_with(*latin, strip.copy(part), strip.height()).value_or(QString());
    return {_read_line_with(*latin, strip, strip.height()).value_or(QString()), in_parts};
}

std::optional<QString> TesseractOcrEngine::recognize_line_in_pieces(const QString& image_path, const QRect& box) {
    const QImage strip = _line_strip(image_path, box);
    if (strip.isNull()) return std::nullopt;
    QStringList texts;
    for (const QRect& piece : ImagePreparer::line_pieces(strip))
        if (std::optional<QString> text = _read_line(ImagePreparer::binarised(strip.copy(piece)), strip.height()))
            texts.append(*text);
    if (texts.isEmpty()) return std::nullopt;
    return texts.join(QStringLiteral("  "));
}

OcrResult TesseractOcrEngine::recognize_header(const QString& image_path) {
    keep_engine_on_this_thread();
    const QImage& image = _prepared(image_path, std::nullopt);
    const QRect area(image.width() / 2, 0, image.width() - image.width() / 2,
                     qRound(image.height() * HEADER_HEIGHT_SHARE));
    if (area.width() < 8 || area.height() < 8) return std::nullopt;
    const QImage half =
        image.copy(area).scaled(area.width() / 2, area.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QImage header = ImagePreparer::sharpened(half, HEADER_SHARPEN_RADIUS, HEADER_SHARPENING);
    setImage(*m_api, header);
    m_api->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    if (m_api->Recognize(nullptr) != 0) {
        m_api->Clear();
        return std::nullopt;
    }
    // Boxes back in the coordinates of the image read, so the header's lines can be looked at again.
    const QList<OcrRow> rows = recognizedRows(
        *m_api, area.topLeft(), QPointF(double(area.width()) / half.width(), double(area.height()) / half.height()));
    if (rows.isEmpty()) return std::nullopt;
    return rows;
}

QRect TesseractOcrEngine::_part_between_marks(const QImage& strip, const QRect& box, QChar from, QChar to,
                                              QRect* digits) {
    // The marks are placed by the engine's character boxes in a reading of the whole line.
    // The part lies between two Chinese characters with digits between them; one of the two
    // may be misread ("第" for 年, "得" for 日). A reading that shows both marks settles it; else
    // one a little larger is tried, and at last a part that showed one of them is read. The
    // Chinese model places them, whichever model reads the part: once per part.
    const MarksPlace place{m_prepared_file, m_prepared, box, from, to};
    if (m_marks_place != place) {
        QRect found, found_digits;
        for (const double enlargement : MARK_SEARCH_ENLARGEMENTS) {
            const auto [framed, factor] = _framed_line(strip, strip.height(), enlargement);
            setLine(*m_api, framed);
            int shown = 0, after_from = 0;
            const auto [from_x, to_x] =
                spanBetweenMarks(recognizedMarks(*m_api, LINE_MARGIN, factor), from, to, &shown, &after_from);
            const int left = std::clamp(from_x, 0, strip.width());
            const int right = std::clamp(to_x, left, strip.width());
            const QRect part(left, 0, right - left, strip.height());
            const int digits_left = std::clamp(after_from + 1, left, right);
            const QRect part_digits(digits_left, 0, right - digits_left, strip.height());
            if (shown == 2 || (shown == 1 && found.isNull())) {
                found = part;
                found_digits = part_digits;
            }
            if (shown == 2) break;
        }
        m_marks_place = place;
        m_marks_part = found;
        m_marks_digits = found_digits;
    }
    if (digits) *digits = m_marks_digits;
    return m_marks_part;
}

QStringList TesseractOcrEngine::recognize_between_marks(const QString& image_path, const QRect& box, QChar from,
                                                        QChar to, const QList<double>& enlargements, PartModel model) {
    tesseract::TessBaseAPI* reader = model == PartModel::LATIN_DIGITS ? _latin_digits() : m_api.get();
    if (!reader) return {};
    const QImage strip = _line_strip(image_path, box);
    if (strip.isNull()) return {};
    const QRect found = _part_between_marks(strip, box, from, to);
    if (found.width() < 4) return {};
    const QImage part = strip.copy(found);
    QStringList texts;
    for (const double part_enlargement : enlargements)
        texts.append(_read_line_with(*reader, part, strip.height(), part_enlargement).value_or(QString()));
    return texts;
}

QString TesseractOcrEngine::recognize_glyph_shapes_between_marks(const QString& image_path, const QRect& box,
                                                                 QChar from, QChar to) {
    const QImage strip = _line_strip(image_path, box);
    if (strip.isNull()) return {};
    QRect digits;
    _part_between_marks(strip, box, from, to, &digits);
    if (digits.width() < 2) return {};
    return ImagePreparer::glyph_shapes(strip, digits);
}

QList<QStringList> TesseractOcrEngine::recognize_spaced_parts(const QString& image_path, const QRect& box,
                                                              const QList<double>& enlargements) {
    keep_engine_on_this_thread();
    // An engine of its own, opened on first use: an engine told to see only digits keeps to
    // them in later readings even when told otherwise.
    if (!m_digits_opened) {
        m_digits = openApi(LANGUAGE, tesseract::OEM_LSTM_ONLY);
        if (m_digits) m_digits->SetVariable("tessedit_char_whitelist", "0123456789");
        m_digits_opened = true;
    }
    if (!m_digits) return {};
    const QImage strip = _line_strip(image_path, box);
    if (strip.isNull()) return {};
    QList<QStringList> parts;
    for (const QRect& part : ImagePreparer::spaced_parts(strip)) {
        const QImage piece = strip.copy(part);
        QStringList texts;
        for (const double enlargement : enlargements)
            texts.append(_read_line_with(*m_digits, piece, strip.height(), enlargement).value_or(QString()));
        if (std::all_of(texts.cbegin(), texts.cend(), [](const QString& text) { return text.isEmpty(); }))
            if (tesseract::TessBaseAPI* latin = _latin_digits())
                for (qsizetype i = 0; i < texts.size(); ++i)
                    texts[i] = _read_line_with(*latin, piece, strip.height(), enlargements.at(i)).value_or(QString());
        parts.append(texts);
    }
    return parts;
}

QStringList TesseractOcrEngine::recognize_spaced_part_shapes(const QString& image_path, const QRect& box) {
    const QImage strip = _line_strip(image_path, box);
    if (strip.isNull()) return {};
    QStringList shapes;
    for (const QRect& part : ImagePreparer::spaced_parts(strip))
        shapes.append(ImagePreparer::glyph_shapes(strip, part));
    return shapes;
}

tesseract::TessBaseAPI* TesseractOcrEngine::_latin_digits() {
    keep_engine_on_this_thread();
    // An engine of its own, as the Chinese digits engine is: the whitelist sticks.
    if (!m_latin_digits_opened) {
        m_latin_digits = openApi(LATIN_LANGUAGE, tesseract::OEM_LSTM_ONLY);
        if (m_latin_digits) m_latin_digits->SetVariable("tessedit_char_whitelist", "0123456789");
        m_latin_digits_opened = true;
    }
    return m_latin_digits.get();
}

void TesseractOcrEngine::undo_turns(const QString& image_path) {
    if (_file_key(image_path) != m_prepared_file || !m_before_turns) return;
    _prepared(image_path, *m_before_turns);
    m_before_turns.reset();
}

QImage TesseractOcrEngine::_line_strip(const QString& image_path, const QRect& box) {
    keep_engine_on_this_thread();
    // The image of the last reading: the prepared one, or the one as taken after it.
    const QImage& image = _prepared(image_path, std::nullopt);
    const QRect area = box.intersected(image.rect());
    if (area.height() < 4 || area.width() < 4) return {};
    const QImage strip = image.copy(area);
    return strip.copy(ImagePreparer::own_line(strip));
}

std::pair<QImage, double> TesseractOcrEngine::_framed_line(const QImage& grey, int line_height, double enlargement) {
    // Glyphs of a line read best at about 60 pixels; a white margin keeps the edge glyphs whole.
    const double factor = std::clamp(LINE_TARGET_HEIGHT / line_height, 1.0, ImagePreparer::MAX_UPSCALE) * enlargement;
    const QImage line = grey.scaled(qRound(grey.width() * factor), qRound(grey.height() * factor),
                                    Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage framed(line.width() + 2 * LINE_MARGIN, line.height() + 2 * LINE_MARGIN, QImage::Format_Grayscale8);
    framed.fill(255);
    for (int y = 0; y < line.height(); ++y)
        std::copy_n(line.constScanLine(y), line.width(), framed.scanLine(y + LINE_MARGIN) + LINE_MARGIN);
    return {framed, factor};
}

std::optional<QString> TesseractOcrEngine::_read_line(const QImage& grey, int line_height, double enlargement) {
    return _read_line_with(*m_api, grey, line_height, enlargement);
}

std::optional<QString> TesseractOcrEngine::_read_line_with(tesseract::TessBaseAPI& api, const QImage& grey,
                                                           int line_height, double enlargement) {
    setLine(api, _framed_line(grey, line_height, enlargement).first);
    const std::unique_ptr<char[]> raw(api.GetUTF8Text());
    api.Clear();
    if (!raw) return std::nullopt;
    const QString text = join_cjk(QString::fromUtf8(raw.get()).simplified());
    if (text.isEmpty()) return std::nullopt;
    return text;
}

OcrResult TesseractOcrEngine::_recognize(const QString& image_path, int page_segmentation,
                                         std::optional<Variant> variant) {
    keep_engine_on_this_thread();
    return _read_page(image_path, _prepared(image_path, variant), page_segmentation, QPointF(1, 1));
}

OcrResult TesseractOcrEngine::_read_page(const QString& image_path, const QImage& image, int page_segmentation,
                                         QPointF scale) {
    setImage(*m_api, image);
    m_api->SetPageSegMode(tesseract::PageSegMode(page_segmentation));
    if (m_api->Recognize(nullptr) != 0) {
        m_api->Clear();
        throw ServiceError(QStringLiteral("文字识别失败: %1").arg(image_path));
    }
    const QList<OcrRow> rows = recognizedRows(*m_api, QPoint(), scale);
    if (rows.isEmpty()) return std::nullopt;
    return rows;
}

}  // namespace velumo
