// Draws the two program icons and writes them as multi-size ICO files (PNG
// entries) plus PNG sizes for the desktop menu. Run: make_icons <assets folder>
#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

// writeIco walks this list twice, once to draw and once to write the directory, so the order here
// is the order inside the ICO.
const int SIZES[] = {16, 24, 32, 48, 64, 128, 256};

// The sheet both icons share: white paper with a folded top-right corner.
void drawSheet(QPainter& p, const QRectF& r, const QColor& edge) {
    // The fold and the pen width follow the sheet's width, so both icons keep the same
    // proportions; a 150 wide sheet gets a 39 unit fold.
    const qreal fold = r.width() * 0.26;
    QPainterPath sheet;
    sheet.moveTo(r.left(), r.top());
    sheet.lineTo(r.right() - fold, r.top());
    sheet.lineTo(r.right(), r.top() + fold);
    sheet.lineTo(r.right(), r.bottom());
    sheet.lineTo(r.left(), r.bottom());
    sheet.closeSubpath();
    p.setPen(QPen(edge, r.width() * 0.035));
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawPath(sheet);
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    corner.closeSubpath();
    p.setBrush(QColor(0xDD, 0xE3, 0xEA));
    p.drawPath(corner);
}

// Coordinates are on a 256 by 256 grid that the painter scales to the requested size. Each size is
// drawn afresh instead of being shrunk from a bitmap, so at 16 pixels one grid unit is a sixteenth
// of a pixel.
QImage appIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    const QRectF sheet(40, 16, 150, 190);
    drawSheet(p, sheet, QColor(0x8A, 0x96, 0xA3));
    // Red invoice stamp and the lines of the invoice.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xD9, 0x3B, 0x30));
    p.drawEllipse(QPointF(88, 66), 22, 22);
    // The smaller white disc over the red one leaves a ring 10 units wide.
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawEllipse(QPointF(88, 66), 12, 12);
    p.setBrush(QColor(0x9A, 0xA8, 0xB8));
    for (int i = 0; i < 3; ++i) p.drawRoundedRect(QRectF(62, 104 + i * 22, 100, 9), 4, 4);
    // Printer in front of the sheet's lower right corner.
    const QColor blue(0x1E, 0x6F, 0xD9);
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.setPen(QPen(QColor(0x15, 0x4F, 0x9E), 6));
    p.drawRect(QRectF(142, 140, 72, 40));  // paper feeding out of the printer
    p.setPen(Qt::NoPen);
    p.setBrush(blue);
    // Painted after the paper, which ends at y 180, so the printer body starting at 170 hides its
    // lowest 10 units.
    p.drawRoundedRect(QRectF(116, 170, 124, 62), 14, 14);
    p.setBrush(QColor(0xFF, 0xFF, 0xFF));
    p.drawRoundedRect(QRectF(138, 208, 80, 30), 4, 4);
    p.setBrush(QColor(0x7F, 0xE0, 0x8A));
    p.drawEllipse(QPointF(222, 188), 7, 7);
    return image;
}

QImage logIcon(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);
    drawSheet(p, QRectF(46, 16, 164, 224), QColor(0x6B, 0x78, 0x86));
    // Log lines: a level marker, then the message.
    const QColor markers[] = {QColor(0x2E, 0x9E, 0x5B), QColor(0x2E, 0x9E, 0x5B), QColor(0xD9, 0x3B, 0x30),
                              QColor(0x2E, 0x9E, 0x5B), QColor(0x1E, 0x6F, 0xD9)};
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        // Rows start at 70, 102, 134, 166 and 198; the last ends at 212, above the sheet's bottom
        // edge at 240.
        const qreal y = 70 + i * 32;
        p.setBrush(markers[i]);
        p.drawRoundedRect(QRectF(70, y, 22, 14), 4, 4);
        p.setBrush(QColor(0x9A, 0xA8, 0xB8));
        p.drawRoundedRect(QRectF(102, y, i % 2 ? 64 : 84, 14), 4, 4);
    }
    return image;
}

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// ICO numbers are little-endian, so the low byte goes first: 0x0120 becomes 20 01.
void put16(QByteArray& out, int v) {
    out.append(char(v & 0xFF));
    out.append(char((v >> 8) & 0xFF));
}
// The low half goes first too: 70000 is 0x00011170 and is written as 70 11 01 00.
void put32(QByteArray& out, quint32 v) {
    put16(out, int(v & 0xFFFF));
    put16(out, int(v >> 16));
}

// ICO with PNG-compressed entries, as Windows and Qt both read them.
bool writeIco(const QString& path, QImage (*draw)(int)) {
    QList<QByteArray> images;
    // Every image is encoded before anything is written, because the directory ahead of the data
    // needs each length and offset.
    for (int size : SIZES) images << png(draw(size));
    QByteArray out;
    put16(out, 0);
    // Type 1 marks the file as an icon; a cursor would have 2.
    put16(out, 1);
    put16(out, int(images.size()));
    // Image data starts after the 6 byte header and one 16 byte entry per image, so seven sizes
    // put the first image at offset 118.
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const int size = SIZES[i];
        // Width and height have one byte each, and the format uses 0 for 256, which would not fit.
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(size >= 256 ? 0 : size));
        out.append(char(0));
        out.append(char(0));
        put16(out, 1);
        put16(out, 32);
        put32(out, quint32(images[i].size()));
        put32(out, offset);
        offset += quint32(images[i].size());
    }
    // The data must follow in the same order as the entries, or the offsets computed above would
    // point at the wrong images.
    for (const QByteArray& image : images) out.append(image);
    QFile file(path);
    // A short write counts as failure, so the caller does not take a truncated icon for a finished
    // one.
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: make_icons <assets folder>\n");
        return 2;
    }
    QDir dir(QString::fromLocal8Bit(argv[1]));
    // Creates the assets folder as well if it is missing, so this has to come before the ICO files
    // are opened.
    dir.mkpath(QStringLiteral("icons"));
    bool ok = writeIco(dir.filePath(QStringLiteral("app_icon.ico")), appIcon) &&
              writeIco(dir.filePath(QStringLiteral("ravlet_icon.ico")), logIcon);
    for (int size : {16, 32, 48, 64, 128, 256}) {
        // After the first failure nothing more is drawn or saved, but files already written stay,
        // and the exit code becomes 1.
        ok = ok && appIcon(size).save(dir.filePath(QStringLiteral("icons/velumo-%1.png").arg(size))) &&
             logIcon(size).save(dir.filePath(QStringLiteral("icons/ravlet-%1.png").arg(size)));
    }
    return ok ? 0 : 1;
}
