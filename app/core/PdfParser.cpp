/*
 * Turns the path of a PDF into a filled PdfFileItem. parse reads the page sizes through QPDF
 * first, so a document rejected there never reaches MuPDF, then takes the text layer and rebuilds
 * its lines from character positions. If that text proves unusable, the first page is drawn once
 * for both OCR and the QR code; otherwise a QR search follows only for an invoice still lacking
 * its number or date. Text and QR fields then go to the extractors. The steps share no open
 * document: each opens the file again from its path.
 */
#include "PdfParser.h"

#include "InvoiceDetailsExtractor.h"
#include "PageContentLimit.h"
#include "PdfRenderer.h"
#include "utils/CachePaths.h"
#include "utils/MuPdfContext.h"
#include "utils/ServiceError.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>

namespace velumo {

namespace {

// Characters this much larger or smaller than a line's first are not part of it.
constexpr double MAX_LINE_SIZE_RATIO = 1.5;

// Both libraries take UTF-8 file names on Windows and the local encoding elsewhere.
QByteArray libraryPath(const QString& path) {
#ifdef Q_OS_WIN
    return path.toUtf8();
#else
    return QFile::encodeName(path);
#endif
}

}  // namespace

std::vector<PageSize> PdfParser::_read_page_sizes(const QString& pdf_path) {
    std::vector<PageSize> sizes;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(libraryPath(pdf_path).constData());
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            // getMediaBox may yield something other than four numbers, so the shape is checked
            // before conversion. The corners may come in either order, hence the absolute
            // differences below.
            QPDFObjectHandle box = page.getMediaBox();
            if (!box.isRectangle())
                throw ServiceError(QStringLiteral("PDF 第 %1 页缺少有效的页面尺寸").arg(sizes.size() + 1));
            const QPDFObjectHandle::Rectangle rect = box.getArrayAsRectangle();
            sizes.emplace_back(std::abs(rect.urx - rect.llx), std::abs(rect.ury - rect.lly));
            // This page's size is already appended, so sizes.size() is its 1-based number; the
            // error above runs before the append and has to add one.
            PageContentLimit::check(page, int(sizes.size()));
        }
    } catch (const ServiceError&) {
        // Passed on unchanged so that the message with its page number survives; other exceptions
        // are converted below.
        throw;
    } catch (const std::exception& error) {
        throw ServiceError(QString::fromUtf8(error.what()));
    }
    // A document without pages cannot be shown, merged or printed.
    if (sizes.empty()) throw ServiceError(QStringLiteral("PDF 文件不包含任何页面"));
    return sizes;
}

QString PdfParser::_extract_text(const QString& pdf_path) {
    MuPdfContext ctx;
    // raw_path points into this array, so it has to stay a named local for as long as the pointer
    // is used.
    const QByteArray path = libraryPath(pdf_path);
    const char* raw_path = path.constData();
    FzDocument document(ctx, ctx.call([&] { return fz_open_document(ctx, raw_path); }));
    fz_document* doc = document.get();
    const int count = ctx.call([&] { return fz_count_pages(ctx, doc); });
    QStringList pages;
    for (int number = 0; number < count; ++number) {
        FzPage page(ctx, ctx.call([&] { return fz_load_page(ctx, doc, number); }));
        fz_page* raw_page = page.get();
        FzStextPage text(ctx, ctx.call([&] { return fz_new_stext_page_from_page(ctx, raw_page, nullptr); }));
        // Collected afresh for each page, because baselines of different pages would otherwise mix
        // into the same lines.
        std::vector<PlacedChar> chars;
        for (fz_stext_block* block = text->first_block; block; block = block->next) {
            // The block's data is a union, and u.t is valid for text blocks only.
            if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
            for (fz_stext_line* line = block->u.t.first_line; line; line = line->next)
                for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                    const fz_rect box = fz_rect_from_quad(ch->quad);
                    chars.push_back({char32_t(ch->c), box.x0, box.x1, ch->origin.y, ch->size});
                }
        }
        pages.append(visual_lines(std::move(chars)));
    }
    return pages.join(QLatin1Char('\n'));
}

QString PdfParser::visual_lines(std::vector<PlacedChar> chars) {
    // Old-style invoices draw all labels first and all values later; only the place on
    // the page tells which value belongs to which label. Spaces are re-made from gaps.
    std::erase_if(chars, [](const PlacedChar& ch) { return QChar::isSpace(ch.c) || ch.c == 0; });
    // y grows downward, so ascending baselines run from top to bottom. The line search below
    // relies on this order.
    std::stable_sort(chars.begin(), chars.end(),
                     [](const PlacedChar& a, const PlacedChar& b) { return a.baseline < b.baseline; });
    struct Line {
        double baseline;
        double size;
        std::vector<PlacedChar> chars;
    };
    std::vector<Line> lines;
    for (const PlacedChar& ch : chars) {
        // Values are often set a little above or below their label's baseline; a title
        // in a much larger size on the same baseline is a line of its own.
        Line* target = nullptr;
        // Newest line first. A line keeps the baseline of its first character, so a slowly sinking
        // row cannot drag it along. With size 10 and a line at 100, a character at 104 may join (4
        // is within 5), while one at 106 ends the search.
        for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
            if (ch.baseline - it->baseline > 0.5 * std::max(it->size, ch.size)) break;
            // Sizes 10 and 15 give 1.5 and share a line; 10 and 16 give 1.6, and the search goes
            // on to older lines, so small text on both sides of a large title still meets. The
            // lower bound prevents division by zero.
            const double ratio = std::max(it->size, ch.size) / std::max(1e-6, std::min(it->size, ch.size));
            if (ratio <= MAX_LINE_SIZE_RATIO) {
                target = &*it;
                break;
            }
        }
        // emplace_back may move the lines in memory, so target is found anew for each character
        // and never kept.
        if (!target) target = &lines.emplace_back(Line{ch.baseline, ch.size, {}});
        target->chars.push_back(ch);
    }
    QStringList out;
    for (Line& entry : lines) {
        std::vector<PlacedChar>& line = entry.chars;
        std::stable_sort(line.begin(), line.end(),
                         [](const PlacedChar& a, const PlacedChar& b) { return a.left < b.left; });
        QString text;
        const PlacedChar* previous = nullptr;
        for (const PlacedChar& ch : line) {
            // At size 12 a gap above 3 becomes one space, however wide it is. Overlapping
            // characters give a negative gap and no space.
            if (previous && ch.left - previous->right > 0.25 * std::max(previous->size, ch.size))
                text += QLatin1Char(' ');
            text += QString::fromUcs4(&ch.c, 1);
            previous = &ch;
        }
        out.append(text);
    }
    return out.join(QLatin1Char('\n'));
}

bool PdfParser::text_layer_unusable(const QString& text) {
    // Without a file name only the text decides; a negative keyword means readable text.
    for (const QString& keyword : InvoiceInfoExtractor::NEGATIVE_HINT_PATTERNS)
        if (text.contains(keyword)) return false;
    for (const QString& keyword : InvoiceInfoExtractor::POSITIVE_HINT_PATTERNS)
        if (text.contains(keyword)) return false;
    return !InvoiceInfoExtractor::finds_any_field(text);
}

QImage PdfParser::_render_first_page(const QString& pdf_path, int dpi) {
    MuPdfContext ctx;
    const QByteArray path = libraryPath(pdf_path);
    const char* raw_path = path.constData();
    FzDocument document(ctx, ctx.call([&] { return fz_open_document(ctx, raw_path); }));
    fz_document* doc = document.get();
    FzPage page(ctx, ctx.call([&] { return fz_load_page(ctx, doc, 0); }));
    fz_page* raw_page = page.get();
    const float zoom = static_cast<float>(dpi) / 72.0f;
    const fz_matrix scale = fz_scale(zoom, zoom);
    // Grey without alpha is one byte per pixel, which is the layout Format_Grayscale8 expects
    // below.
    FzPixmap pixmap(ctx,
                    ctx.call([&] { return fz_new_pixmap_from_page(ctx, raw_page, scale, fz_device_gray(ctx), 0); }));
    fz_pixmap* pix = pixmap.get();
    const QImage view(fz_pixmap_samples(ctx, pix), fz_pixmap_width(ctx, pix), fz_pixmap_height(ctx, pix),
                      fz_pixmap_stride(ctx, pix), QImage::Format_Grayscale8);
    // view only borrows the pixmap's samples, which are released on return; the copy owns its
    // pixels.
    QImage image = view.copy();
    // An inch is 0.0254 m, so 300 dpi becomes 11811 dots per metre.
    const int dots_per_metre = qRound(dpi / 0.0254);
    image.setDotsPerMeterX(dots_per_metre);
    image.setDotsPerMeterY(dots_per_metre);
    return image;
}

QString PdfParser::_ocr_page_image(const QImage& page) const {
    if (page.isNull() || !ImageOcr::warm_up()) return {};
    const QString folder = cache_path(QStringLiteral("ocr"));
    // QTemporaryDir does not create missing parent folders.
    QDir().mkpath(folder);
    // Each call gets a unique folder, deleted with its contents when dir goes out of scope, so
    // recognition has to finish before this function returns.
    QTemporaryDir dir(folder + QStringLiteral("/page-XXXXXX"));
    if (!dir.isValid()) return {};
    const QString image_path = dir.filePath(QStringLiteral("page.png"));
    // QImage may pad its rows, so the real row length is passed as stride. The single channel
    // requires an 8-bit grey image.
    PdfRenderer::write_png(image_path, page.constBits(), page.width(), page.height(), 1, int(page.bytesPerLine()));
    return m_ocr.extract_text(image_path);
}

QString PdfParser::read_first_page(const QString& pdf_path, std::optional<InvoiceQrFields>& qr) const {
    const QImage page = _render_first_page(pdf_path, OCR_DPI);
    qr = InvoiceQrCode::read(page);
    return _ocr_page_image(page);
}

std::optional<InvoiceQrFields> PdfParser::_read_qr_code(const QString& pdf_path) {
    try {
        // Only ServiceError is absorbed here; read_first_page lets the same drawing failure
        // through to its caller.
        return InvoiceQrCode::read(_render_first_page(pdf_path, QR_DPI));
    } catch (const ServiceError&) {
        // The code only adds certainty; a page that cannot be drawn keeps the text's fields.
        return std::nullopt;
    }
}

PdfFileItem PdfParser::parse(const QString& pdf_path) const {
    PdfFileItem item;
    item.file_path = pdf_path;
    item.page_sizes = _read_page_sizes(pdf_path);
    item.page_count = int(item.page_sizes.size());
    QString text = _extract_text(pdf_path);
    std::optional<InvoiceQrFields> qr;
    const bool unusable = text_layer_unusable(text);
    // An empty OCR result leaves the original text in place. A successful one replaces the text of
    // all pages with that of the first.
    if (unusable)
        if (QString recognised = read_first_page(pdf_path, qr); !recognised.isEmpty()) text = recognised;
    InvoiceInfo info = m_extractor.extract(QStringList{text}, pdf_path, qr);
    // A readable text layer is exact; the QR code is looked for only when it leaves the
    // number or the date open (a drawn page has been searched already).
    if (!unusable && info.is_invoice && (info.invoice_number.isEmpty() || info.issue_date.isEmpty()))
        if ((qr = _read_qr_code(pdf_path))) info = m_extractor.extract(QStringList{text}, pdf_path, qr);
    item.is_invoice_document = info.is_invoice;
    item.invoice_number = info.invoice_number;
    item.issue_date = info.issue_date;
    item.total_amount = info.total_amount;
    if (info.is_invoice) item.details = InvoiceDetailsExtractor::extract(QStringList{text}, info.total_amount, qr);
    item.status = ItemStatus::READY;
    item.source_type = SourceType::PDF;
    return item;
}

}  // namespace velumo
