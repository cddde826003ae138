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

QList<TextLine> body(const QString& title, const QList<TextLine>& fields, double title_x_mm = 70) {
    QList<TextLine> lines{{title_x_mm, 18, 7, title}};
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
               {14, 115, 3.5, QStringLiteral("开票人：王芳")}},
              // The long title stays clear of the number, as on a real invoice.
              40)},
        // A fully digital invoice with the buyer and the seller side by side, as issued
        // since 2023: each block starts with the lone character of its vertical heading.
        {QStringLiteral("einvoice_digital_parties"),
         body(QStringLiteral("电子发票（普通发票）"),
              {{140, 30 - 12, 3.5, QStringLiteral("发票号码：24312000000098765432")},
               {140, 30 - 6, 3.5, QStringLiteral("开票日期：2024年06月18日")},
               {12, 38, 3.5, QStringLiteral("购")},
               {17, 38, 3.5, QStringLiteral("名称：示例科技有限公司")},
               {120, 38, 3.5, QStringLiteral("销")},
               {125, 38, 3.5, QStringLiteral("名称：示例物业管理有限公司")},
               {17, 45, 3.0, QStringLiteral("统一社会信用代码/纳税人识别号：91440300MA5F123452")},
               {125, 45, 3.0, QStringLiteral("统一社会信用代码/纳税人识别号：91110105MA01ABCD7M")},
               {14, 58, 3.5, QStringLiteral("项目名称    单价    数量    金额    税率    税额")},
               {14, 66, 3.5, QStringLiteral("*物业管理*物业服务费    943.40    1    943.40    6%    56.60")},
               {14, 80, 3.5, QStringLiteral("合计    ¥943.40    ¥56.60")},
               {14, 95, 3.5, QStringLiteral("价税合计（大写）壹仟元整    （小写）¥1000.00")},
               {14, 115, 3.5, QStringLiteral("开票人：李明")}},
              40)},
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

// An old-style invoice as its issuing software writes it: first the template (every
// label, the 年/月/日 of the date, the "（小写）" of the total), then the data layer
// (every value, in another order). The date digits sit between the template's 年/月/日.
struct OldStyle {
    QString stem;
    QString title;
    QString code;
    QString number;
    QString year, month, day;
    QString machine;
    QString taxpayer;
    QList<QPair<QString, QString>> items;  // name, amount (discount lines negative)
    QString net, tax, total;
    QString currency;  // before the total; may be empty
};

Document oldStyle(const OldStyle& d) {
    const double s = 3.2;
    QList<TextLine> lines{{70, 18, 7, d.title},
                          {150, 10, s, QStringLiteral("机器编号：")},
                          {150, 15, s, QStringLiteral("发票代码：")},
                          {150, 20, s, QStringLiteral("发票号码：")},
                          {150, 25, s, QStringLiteral("开票日期：")},
                          {188, 25, s, QStringLiteral("年")},
                          {200, 25, s, QStringLiteral("月")},
                          {212, 25, s, QStringLiteral("日")},
                          {14, 38, s, QStringLiteral("名        称：")},
                          {14, 44, s, QStringLiteral("纳税人识别号：")},
                          {14, 55, s, QStringLiteral("货物或应税劳务、服务名称")},
                          {140, 55, s, QStringLiteral("金  额")},
                          {190, 55, s, QStringLiteral("税额")},
                          {14, 95, s, QStringLiteral("合        计")},
                          {14, 105, s, QStringLiteral("价税合计（大写）")},
                          {150, 105, s, QStringLiteral("（小写）")},
                          {14, 118, s, QStringLiteral("销售方名称：")}};
    // Data layer: values drawn after all labels, slightly off the labels' baselines.
    lines += {{168, 25.4, s, d.year},    {193, 25.4, s, d.month},
              {205, 25.4, s, d.day},     {168, 20.3, s, d.number},
              {168, 15.3, s, d.code},    {168, 10.3, s, d.machine},
              {40, 44.3, s, d.taxpayer}, {40, 38.3, s, QStringLiteral("示例科技有限公司")}};
    double y = 63;
    for (const auto& [name, amount] : d.items) {
        lines += {{14, y, s, name}, {140, y, s, amount}};
        y += 7;
    }
    lines += {{140, 95.3, s, QStringLiteral("¥") + d.net},
              {190, 95.3, s, QStringLiteral("¥") + d.tax},
              {165, 105.3, s, d.currency + d.total},
              {45, 105.3, s, QStringLiteral("零元整")},
              {45, 118.3, s, QStringLiteral("示例餐饮管理有限公司")}};
    return {d.stem, lines};
}

QList<Document> oldStyleDocuments() {
    return {
        oldStyle({QStringLiteral("oldstyle_ordinary_discount"),
                  QStringLiteral("增值税电子普通发票"),
                  QStringLiteral("061002001211"),
                  QStringLiteral("90466354"),
                  QStringLiteral("2020"),
                  QStringLiteral("12"),
                  QStringLiteral("11"),
                  QStringLiteral("499099604613"),
                  QStringLiteral("9161013158312345"),
                  {{QStringLiteral("*餐饮服务*餐费"), QStringLiteral("122.12")},
                   {QStringLiteral("*餐饮服务*餐费"), QStringLiteral("-51.37")}},
                  QStringLiteral("70.75"),
                  QStringLiteral("4.25"),
                  QStringLiteral("75.00"),
                  QStringLiteral("¥")}),
        oldStyle({QStringLiteral("oldstyle_special_discount"),
                  QStringLiteral("增值税电子专用发票"),
                  QStringLiteral("032001900311"),
                  QStringLiteral("44556677"),
                  QStringLiteral("2021"),
                  QStringLiteral("04"),
                  QStringLiteral("28"),
                  QStringLiteral("661616313070"),
                  QStringLiteral("9132058274961234"),
                  {{QStringLiteral("*电子计算机*键盘"), QStringLiteral("380.86")},
                   {QStringLiteral("*电子计算机*键盘"), QStringLiteral("-57.59")}},
                  QStringLiteral("323.27"),
                  QStringLiteral("42.03"),
                  QStringLiteral("365.30"),
                  QStringLiteral("￥")}),
        oldStyle({QStringLiteral("oldstyle_no_currency"),
                  QStringLiteral("增值税电子普通发票"),
                  QStringLiteral("044031900111"),
                  QStringLiteral("01934570"),
                  QStringLiteral("2022"),
                  QStringLiteral("07"),
                  QStringLiteral("03"),
                  QStringLiteral("661910532451"),
                  QStringLiteral("9144030071526789"),
                  {{QStringLiteral("*日用杂品*纸巾"), QStringLiteral("23.20")},
                   {QStringLiteral("*日用杂品*纸巾"), QStringLiteral("-0.08")}},
                  QStringLiteral("20.46"),
                  QStringLiteral("2.66"),
                  QStringLiteral("23.12"),
                  QString()}),
    };
}

// A photo of a printed page: grey table, some blur, JPEG at low quality.
QImage photograph(const QImage& page) {
    QImage canvas(page.width() + page.width() / 5, page.height() + page.height() / 4, QImage::Format_Grayscale8);
    canvas.fill(QColor(150, 150, 150));
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(page.width() / 10, page.height() / 8, page);
    }
    // Scaling down and up again is a cheap, repeatable blur.
    return canvas.scaled(canvas.size() * 0.6, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .scaled(canvas.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
    QImage image(qRound(PAGE_WIDTH_MM * dots_per_mm), qRound(PAGE_HEIGHT_MM * dots_per_mm), QImage::Format_Grayscale8);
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
    const char entries[] = {1,
                            0,  // one entry
                            0x12,
                            0x01,
                            3,
                            0,
                            1,
                            0,
                            0,
                            0,  // 0x0112 SHORT count 1
                            char(orientation),
                            0,
                            0,
                            0,  // value
                            0,
                            0,
                            0,
                            0};  // no next IFD
    tiff.append(entries, sizeof(entries));
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray segment("\xFF\xE1", 2);
    const int length = int(payload.size()) + 2;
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
    const Document& parties = all[2];
    const Document& transport = all[3];
    // Images users drop: a clean 300 dpi scan, a 150 dpi scan without a stored
    // resolution, a JPEG saved under a .png name, and photos turned sideways.
    ok &= writeImage(out.filePath("einvoice_ordinary_300dpi.png"), render(ordinary, 300), "png");
    ok &= writeImage(out.filePath("einvoice_ordinary_150dpi_nodpi.png"), render(ordinary, 150), "png", -1, {}, false);
    ok &= writeImage(out.filePath("einvoice_digital_150dpi.jpg"), render(digital, 150), "jpeg", 85);
    ok &= writeImage(out.filePath("transport_ticket_jpeg_data.png"), render(transport, 200), "jpeg", 85);
    ok &= writeImage(out.filePath("einvoice_digital_parties_300dpi.png"), render(parties, 300), "png");
    const QImage upright = render(digital, 300);
    ok &=
        writeImage(out.filePath("einvoice_digital_rotated90.png"), upright.transformed(QTransform().rotate(90)), "png");
    // Pixels stored turned by 90 degrees clockwise; orientation 8 tells viewers to turn them back.
    ok &= writeImage(out.filePath("einvoice_digital_exif_orientation.jpg"),
                     upright.transformed(QTransform().rotate(90)), "jpeg", 80, exifOrientationSegment(8));

    // Old-style layered invoices and photos of them; a paper invoice shows "№" only.
    const QList<Document> layered = oldStyleDocuments();
    for (const Document& document : layered) ok &= writePdf(out.filePath(document.stem + ".pdf"), document);
    Document paper{QStringLiteral("paper_numero"),
                   body(QStringLiteral("增值税普通发票"),
                        {{150, 30 - 12, 3.5, QStringLiteral("№ 41108527")},
                         {150, 30 - 6, 3.5, QStringLiteral("开票日期：2019年03月19日")},
                         {14, 55, 3.5, QStringLiteral("项目    金额    税额")},
                         {14, 65, 3.5, QStringLiteral("*食品*饮料    115.00    -2.80")},
                         {14, 95, 3.5, QStringLiteral("价税合计（大写）壹佰壹拾贰元贰角    （小写）¥112.20")}})};
    ok &= writeImage(out.filePath("paper_numero_photo.jpg"), photograph(render(paper, 200)), "jpeg", 35);
    ok &= writeImage(out.filePath("oldstyle_ordinary_photo.jpg"), photograph(render(layered[0], 200)), "jpeg", 35);
    ok &= writeImage(out.filePath("oldstyle_special_photo_rotated90.jpg"),
                     photograph(render(layered[1], 200)).transformed(QTransform().rotate(90)), "jpeg", 35);
    ok &= writeImage(out.filePath("oldstyle_no_currency_screenshot_small.png"), render(layered[2], 100), "png");
    if (!ok) {
        std::fprintf(stderr, "writing the fixtures failed\n");
        return 1;
    }
    return 0;
}
