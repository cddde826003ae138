// Writes the invoice-like test documents into tests/fixtures/invoices: PDFs drawn with
// the WenQuanYi Zen Hei font and images rendered from the same drawing.
//
//   make_invoice_fixtures OUTPUT_DIR
//
// Every document is drawn by one routine in millimetres, so a PDF and the images made
// from it carry the same text at the same place.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QTransform>

#include <cstdio>
#include <functional>

namespace {

const QString FONT_FILE = QStringLiteral("/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc");
constexpr double PAGE_WIDTH_MM = 240.0;
constexpr double PAGE_HEIGHT_MM = 140.0;

struct TextLine {
    double x_mm;
    double y_mm;  // baseline
    double size_mm;
    QString text;
};

struct Document {
    QString stem;
    QList<TextLine> lines;
};

QString g_family;

// Draws one document with the painter's unit being one device pixel at `dots_per_mm`.
void draw(QPainter& painter, const Document& document, double dots_per_mm) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPen frame(Qt::black);
    frame.setWidthF(0.3 * dots_per_mm);
    painter.setPen(frame);
    painter.drawRect(QRectF(10 * dots_per_mm, 30 * dots_per_mm, 220 * dots_per_mm, 95 * dots_per_mm));
    for (const TextLine& line : document.lines) {
        QFont font(g_family);
        font.setPixelSize(qMax(1, qRound(line.size_mm * dots_per_mm)));
        painter.setFont(font);
        painter.drawText(QPointF(line.x_mm * dots_per_mm, line.y_mm * dots_per_mm), line.text);
    }
}

QList<TextLine> body(const QString& title, const QList<TextLine>& fields) {
    QList<TextLine> lines{{70, 18, 7, title}};
    lines += fields;
    return lines;
}

QList<Document> documents() {
    return {
        {QStringLiteral("einvoice_ordinary"),
         body(QStringLiteral("增值税电子普通发票"),
              {{150, 30 - 18, 3.5, QStringLiteral("发票代码：044031900111")},
               {150, 30 - 12, 3.5, QStringLiteral("发票号码：12345678")},
               {150, 30 - 6, 3.5, QStringLiteral("开票日期：2023年05月12日")},
               {14, 40, 3.5, QStringLiteral("购买方名称：示例科技有限公司")},
               {14, 55, 3.5, QStringLiteral("货物或应税劳务名称    数量    单价    金额    税率    税额")},
               {14, 65, 3.5, QStringLiteral("办公用品    2    50.00    100.00    13%    13.00")},
               {14, 80, 3.5, QStringLiteral("合计    ¥100.00    ¥13.00")},
               {14, 95, 3.5, QStringLiteral("价税合计（大写）壹佰壹拾叁元整    （小写）¥113.00")},
               {14, 115, 3.5, QStringLiteral("销售方名称：示例商贸有限公司")}})},
        {QStringLiteral("einvoice_digital"),
         body(QStringLiteral("电子发票（增值税专用发票）"),
              {{140, 30 - 12, 3.5, QStringLiteral("发票号码：23442000000012345678")},
               {140, 30 - 6, 3.5, QStringLiteral("开票日期：2023年11月02日")},
               {14, 40, 3.5, QStringLiteral("购买方信息  名称：示例科技有限公司")},
               {14, 55, 3.5, QStringLiteral("项目名称    单价    数量    金额    税率    税额")},
               {14, 65, 3.5, QStringLiteral("技术服务费    2000.00    1    2000.00    13%    260.00")},
               {14, 80, 3.5, QStringLiteral("合计    ¥2000.00    ¥260.00")},
               {14, 95, 3.5, QStringLiteral("价税合计（大写）贰仟贰佰陆拾元整    （小写）¥2260.00")},
               {14, 115, 3.5, QStringLiteral("开票人：王芳")}})},
        {QStringLiteral("transport_ticket"),
         body(QStringLiteral("电子发票（铁路电子客票）"),
              {{14, 40, 3.5, QStringLiteral("开票时间：2024-01-15 08:30  发票号码：24119000000123456789")},
               {14, 55, 3.5, QStringLiteral("上海虹桥站  G123  北京南站")},
               {14, 65, 3.5, QStringLiteral("2024年01月20日 09:00开  05车12A号  二等座")},
               {14, 80, 3.5, QStringLiteral("票价：¥553.00")},
               {14, 95, 3.5, QStringLiteral("电子客票号：E123456789")}})},
        {QStringLiteral("reimbursement_form"),
         body(QStringLiteral("行程报销单"),
              {{14, 40, 3.5, QStringLiteral("申请日期：2024-02-01  行程时间：2024-01-28至2024-01-30")},
               {14, 55, 3.5, QStringLiteral("序号    车型    上车时间    起点    终点    金额")},
               {14, 65, 3.5, QStringLiteral("1    快车    2024-01-28 09:12    公司    机场    86.50")},
               {14, 75, 3.5, QStringLiteral("2    快车    2024-01-30 18:40    机场    公司    92.30")},
               {14, 95, 3.5, QStringLiteral("合计：178.80元")}})},
        {QStringLiteral("non_invoice"),
         body(QStringLiteral("会议通知"),
              {{14, 40, 3.5, QStringLiteral("各部门：")},
               {14, 55, 3.5, QStringLiteral("定于2024年03月05日下午两点在三楼会议室召开季度总结会。")},
               {14, 65, 3.5, QStringLiteral("请各部门负责人准时参加。会务费标准 120.00 元。")},
               {14, 95, 3.5, QStringLiteral("行政部")}})},
    };
}

bool writePdf(const QString& path, const Document& document) {
    QPdfWriter writer(path);
    writer.setCreator(QStringLiteral("make_invoice_fixtures"));
    writer.setTitle(document.stem);
    writer.setPageSize(QPageSize(QSizeF(PAGE_WIDTH_MM, PAGE_HEIGHT_MM), QPageSize::Millimeter));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(600);
    QPainter painter;
    if (!painter.begin(&writer)) return false;
    draw(painter, document, 600 / 25.4);
    return painter.end();
}

QImage render(const Document& document, int dpi) {
    const double dots_per_mm = dpi / 25.4;
    QImage image(qRound(PAGE_WIDTH_MM * dots_per_mm), qRound(PAGE_HEIGHT_MM * dots_per_mm),
                 QImage::Format_Grayscale8);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        draw(painter, document, dots_per_mm);
    }
    image.setDotsPerMeterX(qRound(dpi / 0.0254));
    image.setDotsPerMeterY(qRound(dpi / 0.0254));
    return image;
}

// Qt always writes a pHYs chunk; a scan without a stored resolution has none.
QByteArray withoutPngResolution(QByteArray png) {
    const qsizetype type = png.indexOf("pHYs");
    if (type >= 4) png.remove(type - 4, 4 + 4 + 9 + 4);
    return png;
}

// A minimal little-endian EXIF block holding only the orientation tag.
QByteArray exifOrientationSegment(quint16 orientation) {
    QByteArray tiff("II*\0\x08\0\0\0", 8);
    const char entries[] = {1, 0,                                  // one entry
                            0x12, 0x01, 3, 0, 1, 0, 0, 0,          // 0x0112 SHORT count 1
                            char(orientation), 0, 0, 0,            // value
                            0, 0, 0, 0};                           // no next IFD
    tiff.append(entries, sizeof(entries));
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    const int length = payload.size() + 2;
    segment.append(char(length >> 8)).append(char(length & 0xFF));
    return segment + payload;
}

bool writeImage(const QString& path, const QImage& image, const char* format, int quality = -1,
                const QByteArray& insert_after_soi = {}, bool store_resolution = true) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (quality >= 0) writer.setQuality(quality);
    if (!writer.write(image)) return false;
    if (!insert_after_soi.isEmpty()) bytes.insert(2, insert_after_soi);
    if (!store_resolution) bytes = withoutPngResolution(bytes);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_invoice_fixtures OUTPUT_DIR\n");
        return 2;
    }
    const int font_id = QFontDatabase::addApplicationFont(FONT_FILE);
    if (font_id < 0) {
        std::fprintf(stderr, "cannot load %s\n", qPrintable(FONT_FILE));
        return 1;
    }
    g_family = QFontDatabase::applicationFontFamilies(font_id).value(0);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) return 1;

    bool ok = true;
    const QList<Document> all = documents();
    for (const Document& document : all) ok &= writePdf(out.filePath(document.stem + ".pdf"), document);

    const Document& ordinary = all[0];
    const Document& digital = all[1];
    const Document& transport = all[2];
    // Images users drop: a clean 300 dpi scan, a 150 dpi scan without a stored
    // resolution, a JPEG saved under a .png name, and photos turned sideways.
    ok &= writeImage(out.filePath("einvoice_ordinary_300dpi.png"), render(ordinary, 300), "png");
    ok &= writeImage(out.filePath("einvoice_ordinary_150dpi_nodpi.png"), render(ordinary, 150), "png", -1, {}, false);
    ok &= writeImage(out.filePath("einvoice_digital_150dpi.jpg"), render(digital, 150), "jpeg", 85);
    ok &= writeImage(out.filePath("transport_ticket_jpeg_data.png"), render(transport, 200), "jpeg", 85);
    const QImage upright = render(digital, 300);
    ok &= writeImage(out.filePath("einvoice_digital_rotated90.png"),
                     upright.transformed(QTransform().rotate(90)), "png");
    // Pixels stored turned by 90 degrees clockwise; orientation 8 tells viewers to turn them back.
    ok &= writeImage(out.filePath("einvoice_digital_exif_orientation.jpg"),
                     upright.transformed(QTransform().rotate(90)), "jpeg", 80, exifOrientationSegment(8));
    if (!ok) {
        std::fprintf(stderr, "writing the fixtures failed\n");
        return 1;
    }
    return 0;
}
