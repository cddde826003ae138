/*
 * Builds small PDFs with qpdf and images with Qt, and reads finished files back in two ways: MuPDF
 * renders a page to pixels to find where something landed, while qpdf gives page sizes and the
 * numbers of the content operators. The box and text helpers return content fragments that are
 * joined in a page spec and written out, one spec per page. Two coordinate systems meet here:
 * content, stamps and media boxes have their origin at the bottom left, whereas measured boxes
 * have it at the top left. Each reader opens its own document from a path, so a file must be
 * completely written first.
 */
#pragma once

// Small PDFs and images built in the tests, and read-back helpers that show
// where content landed.

#include "core/PageObject.h"
#include "utils/MuPdfContext.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QRegularExpression>
#include <QString>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace velumo::testpdf {

// Fixed notation, because PDF numbers have no exponent form: 100 becomes 100.0000.
inline std::string num(double v) { return QString::number(v, 'f', 4).toStdString(); }

// A black filled box, given in MuPDF page coordinates (origin top-left) on a page of height h.
inline std::string black_box(double page_height, double x0, double y0, double x1, double y1) {
    // The re operator takes the lower-left corner and a size, so the bottom edge y1 is flipped: on
    // a page 800 high, the box (10, 20) to (110, 70) gives "10 730 100 50 re". A media box origin
    // other than (0, 0) is not added.
    return "0 0 0 rg " + num(x0) + " " + num(page_height - y1) + " " + num(x1 - x0) + " " + num(y1 - y0) + " re f\n";
}

// Helvetica text with its baseline at (x, y) in PDF coordinates.
inline std::string text_at(double x, double y, double size, const std::string& text) {
    // The text enters a PDF string literal unescaped, so it must not hold backslashes or
    // unbalanced parentheses. /F1 is the font name write_pdf registers for each page.
    return "BT /F1 " + num(size) + " Tf " + num(x) + " " + num(y) + " Td (" + text + ") Tj ET\n";
}

struct Stamp {
    double llx, lly, urx, ury;  // PDF coordinates
};

struct PageSpec {
    double width = 595.2756;
    double height = 841.8898;
    std::string content;
    std::optional<Stamp> stamp;  // a red stamp annotation with its own appearance
    double llx = 0, lly = 0;     // media box origin
    // Writes an /Annots array without entries, which differs from having no /Annots key; ignored
    // when a stamp is set.
    bool empty_annots = false;
};

inline void write_pdf(const QString& path, const std::vector<PageSpec>& pages) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper helper(pdf);
    for (const PageSpec& spec : pages) {
        QPDFObjectHandle font = QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
        fonts.replaceKey("/F1", font);
        resources.replaceKey("/Font", fonts);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(
                                         {spec.llx, spec.lly, spec.llx + spec.width, spec.lly + spec.height}));
        page.replaceKey("/Resources", resources);
        page.replaceKey("/Contents", pdf.newStream(spec.content));
        if (spec.stamp) {
            const Stamp& s = *spec.stamp;
            const double w = s.urx - s.llx, h = s.ury - s.lly;
            // The appearance has its own origin and the same size as /Rect, so it is moved into
            // place without scaling.
            QPDFObjectHandle ap = pdf.newStream("1 0 0 rg 0 0 " + num(w) + " " + num(h) + " re f\n");
            ap.getDict().replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
            ap.getDict().replaceKey("/Subtype", QPDFObjectHandle::newName("/Form"));
            ap.getDict().replaceKey("/BBox", QPDFObjectHandle::newFromRectangle({0, 0, w, h}));
            QPDFObjectHandle annot = QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Stamp /F 4 >>");
            annot.replaceKey("/Rect", QPDFObjectHandle::newFromRectangle({s.llx, s.lly, s.urx, s.ury}));
            QPDFObjectHandle apdict = QPDFObjectHandle::newDictionary();
            apdict.replaceKey("/N", ap);
            annot.replaceKey("/AP", apdict);
            QPDFObjectHandle annots = QPDFObjectHandle::newArray();
            annots.appendItem(pdf.makeIndirectObject(annot));
            page.replaceKey("/Annots", annots);
        } else if (spec.empty_annots) {
            page.replaceKey("/Annots", QPDFObjectHandle::newArray());
        }
        // False appends the page, so the file keeps the order of the vector.
        helper.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    const QByteArray output_name = path.toUtf8();
    QPDFWriter writer(pdf, output_name.constData());
    writer.write();
}

// An image of w x h pixels, filled with colour, at dpi (or with no stored resolution when 0).
inline void write_image(const QString& path, int w, int h, int dpi, QColor colour = Qt::darkBlue) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    if (dpi > 0) {
        // Qt stores whole dots per metre: 300 dpi becomes 11811.
        image.setDotsPerMeterX(qRound(dpi / 0.0254));
        image.setDotsPerMeterY(qRound(dpi / 0.0254));
    }
    image.save(path);
}

inline std::vector<std::pair<double, double>> page_sizes(const QString& path) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    std::vector<std::pair<double, double>> sizes;
    for (auto& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
        auto r = page.getMediaBox().getArrayAsRectangle();
        // Corner differences keep the size right when the media box does not start at (0, 0). Page
        // rotation is not applied.
        sizes.emplace_back(r.urx - r.llx, r.ury - r.lly);
    }
    return sizes;
}

// The box, in MuPDF page coordinates (points), of the pixels the test accepts,
// rendered with annotations at 2 pixels per point.
inline std::optional<QRectF> pixel_box(const QString& path, int page_index,
                                       const std::function<bool(int, int, int)>& accept,
                                       std::optional<QRectF> within = std::nullopt) {
    constexpr float zoom = 2;
    MuPdfContext ctx;
    const QByteArray p = path.toUtf8();
    FzDocument doc(ctx, ctx.call([&] { return fz_open_document(ctx, p.constData()); }));
    FzPixmap pix(ctx, ctx.call([&] {
        return fz_new_pixmap_from_page_number(ctx, doc.get(), page_index, fz_scale(zoom, zoom), fz_device_rgb(ctx), 0);
    }));
    const int w = pix->w, h = pix->h, n = pix->n;
    // The box starts inverted, so the first accepted pixel sets all four edges, and x1 stays -1
    // when there is none.
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = pix->samples + size_t(y) * pix->stride;
        for (int x = 0; x < w; ++x) {
            // The centre of the pixel decides: column 10 is tested at 5.25 points.
            if (within && !within->contains(QPointF((x + 0.5) / zoom, (y + 0.5) / zoom))) continue;
            const unsigned char* px = row + x * n;
            if (!accept(px[0], px[1], px[2])) continue;
            x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
    }
    if (x1 < 0) return std::nullopt;
    // The far edges lie one past the last pixel: columns 20 to 219 give 10 to 110 points.
    return QRectF(QPointF(x0 / zoom, y0 / zoom), QPointF((x1 + 1) / zoom, (y1 + 1) / zoom));
}

// The limits leave room for antialiased edges, yet no pixel can be both dark and red.
inline bool dark(int r, int g, int b) { return r < 90 && g < 90 && b < 90; }
inline bool red(int r, int g, int b) { return r > 200 && g < 80 && b < 80; }

// The "a b c d e f cm" operators in a page's content streams, in order.
inline std::vector<std::vector<double>> placement_matrices(const QString& path, int page_index) {
    QPDF pdf;
    pdf.processFile(path.toUtf8().constData());
    auto page = QPDFPageDocumentHelper(pdf).getAllPages().at(page_index);
    std::string content;
    for (auto& stream : page.getPageContents()) {
        auto buffer = stream.getStreamData();
        content.append(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        // Keeps the last token of one stream apart from the first of the next.
        content += '\n';
    }
    // Finds only plain decimals separated by single spaces, so operands spread over several lines
    // are not matched.
    static const QRegularExpression cm(
        QStringLiteral("(-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+) (-?[0-9.]+) cm"));
    std::vector<std::vector<double>> matrices;
    for (auto it = cm.globalMatch(QString::fromStdString(content)); it.hasNext();) {
        auto m = it.next();
        std::vector<double> values;
        for (int i = 1; i <= 6; ++i) values.push_back(m.captured(i).toDouble());
        matrices.push_back(values);
    }
    return matrices;
}

}  // namespace velumo::testpdf
