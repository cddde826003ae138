// Shows each panel with sample content so anyone can look at it in a light or
// dark palette: panel_gallery [--dark] [--shots DIR]
// With --shots the panels are grabbed into PNG files in DIR and the program ends.

#include "models/PdfFileItem.h"
#include "models/PreviewDocument.h"
#include "ui/FileListPanel.h"
#include "ui/PdfHoverPreview.h"
#include "ui/PreviewPanel.h"
#include "ui/PrintSettingsPanel.h"
#include "utils/AppFont.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTimer>

#include <vector>

using namespace velumo;

namespace {

// The two-argument setColor sets the active, inactive and disabled groups alike, so disabled
// controls get the same colours as enabled ones in the dark palette. Roles not set here keep the
// values of a default-constructed QPalette.
QPalette dark_palette() {
    QPalette p;
    p.setColor(QPalette::Window, QColor(0x2b, 0x2f, 0x36));
    p.setColor(QPalette::WindowText, QColor(0xe6, 0xe9, 0xed));
    p.setColor(QPalette::Base, QColor(0x22, 0x26, 0x2c));
    p.setColor(QPalette::AlternateBase, QColor(0x30, 0x35, 0x3c));
    p.setColor(QPalette::Text, QColor(0xe6, 0xe9, 0xed));
    p.setColor(QPalette::Button, QColor(0x35, 0x3a, 0x42));
    p.setColor(QPalette::ButtonText, QColor(0xe6, 0xe9, 0xed));
    p.setColor(QPalette::Mid, QColor(0x4a, 0x50, 0x59));
    p.setColor(QPalette::Highlight, QColor(0x3d, 0x7e, 0xd6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(0x8e, 0x96, 0xa0));
    p.setColor(QPalette::ToolTipBase, QColor(0x35, 0x3a, 0x42));
    p.setColor(QPalette::ToolTipText, QColor(0xe6, 0xe9, 0xed));
    return p;
}

// The directory is a string literal defined at compile time. Sorting by name keeps the order, and
// so the shots, stable between runs. A missing or empty folder gives an empty list, which the
// callers accept: they then show no image rows and no preview pages.
QStringList fixture_images() {
    QDir dir(QStringLiteral(VELUMO_SHARED_FIXTURES "/real-invoices"));
    QStringList paths;
    for (const QFileInfo& info : dir.entryInfoList({"*.png", "*.jpg", "*.jpeg"}, QDir::Files, QDir::Name))
        paths << info.absoluteFilePath();
    return paths;
}

// Builds one row per state the list has to draw: three finished invoices with long names, one row
// per fixture image, and a document that is not an invoice. Even without images this gives four
// items, so main can select row 1.
std::vector<PdfFileItem> sample_items(const QStringList& images) {
    std::vector<PdfFileItem> items;
    const QStringList long_names = {
        QStringLiteral("2024年第三季度差旅报销_北京市海淀区中关村科技发展有限公司_增值税电子普通发票.pdf"),
        QStringLiteral("上海浦东新区餐饮服务发票（部门团建聚餐）.pdf"),
        QStringLiteral("广州至深圳高铁电子客票行程单.pdf")};
    // Matched to long_names by index, so a name added there needs an amount here.
    const QStringList amounts = {"1288.00", "356.50", "74.50"};
    for (int i = 0; i < long_names.size(); ++i) {
        PdfFileItem item;
        item.file_path = QStringLiteral("/home/user/发票/") + long_names[i];
        // The index becomes the last digit, so each row gets its own 20-digit number; the date
        // moves with it, so i = 1 gives the 11th.
        item.invoice_number = QStringLiteral("2431200000012345678%1").arg(i);
        item.issue_date = QStringLiteral("2024年09月%1日").arg(10 + i);
        item.total_amount = Money::parse(amounts[i]);
        items.push_back(item);
    }
    for (int i = 0; i < images.size(); ++i) {
        PdfFileItem item;
        item.file_path = images[i];
        item.source_type = SourceType::IMAGE;
        // Only the first image is shown as still being recognised, so its number and amount stay
        // empty as well; the others look finished.
        item.status = i == 0 ? ItemStatus::RECOGNIZING : ItemStatus::READY;
        item.invoice_number = i == 0 ? QString() : QStringLiteral("044001900111");
        item.total_amount = i == 0 ? std::nullopt : Money::parse(QStringLiteral("220.00"));
        items.push_back(item);
    }
    PdfFileItem other;
    other.file_path = QStringLiteral("/home/user/发票/会议通知.pdf");
    other.is_invoice_document = false;
    items.push_back(other);
    return items;
}

// Two invoices per A4 sheet, at the size the preview rasteriser produces for a typical window.
PreviewDocument sample_document(const QStringList& images, const QString& folder) {
    // Draws the images in pairs onto white sheets, saves each sheet as a PNG in folder and records
    // its path. The document refers to files, so folder has to outlive whatever displays it. An
    // odd image count leaves the lower half of the last sheet blank.
    PreviewDocument document;
    const QSize sheet(700, 990);
    int page_number = 0;
    for (int first = 0; first < images.size(); first += 2) {
        QImage page(sheet, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter painter(&page);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int slot = 0; slot < 2 && first + slot < images.size(); ++slot) {
            const QImage invoice(images[first + slot]);
            // Each half is 495 high with a 24 pixel margin, so the cells are 652x447 and start at
            // y = 24 and y = 519.
            const QRect cell(24, 24 + slot * (sheet.height() / 2), sheet.width() - 48, sheet.height() / 2 - 48);
            const QImage scaled = invoice.scaled(cell.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
            // Centred across the cell but kept at its top. A 600x894 scan shrinks to 300x447 and
            // lands at x = 24 + (652 - 300) / 2 = 200.
            painter.drawImage(cell.left() + (cell.width() - scaled.width()) / 2, cell.top(), scaled);
        }
        painter.setPen(QPen(QColor("#9aa1a9"), 1, Qt::DashLine));
        painter.drawLine(12, sheet.height() / 2, sheet.width() - 12, sheet.height() / 2);
        // Painting must be finished before the image is saved.
        painter.end();
        const QString path = QStringLiteral("%1/page_%2.png").arg(folder).arg(++page_number, 3, 10, QChar('0'));
        page.save(path);
        document.pages.append(PreviewPage{page_number, path});
    }
    // Repeat the pages so the thumbnail strip scrolls and two-digit badges show.
    for (int copy = 0; copy < 5; ++copy)
        for (int i = 0; i < 2 && i < document.pages.size(); ++i)
            document.pages.append(PreviewPage{++page_number, document.pages[i].image_path});
    // The loop rereads the page count as it appends, so even a single sheet gains ten entries,
    // giving 11 pages; two sheets give 12. Copies get new numbers but share the image files.
    return document;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Set before the palette below, because the light palette is taken from the current style.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    apply_preferred_app_font(app);

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("dark"), QStringLiteral("Use a dark palette.")});
    parser.addOption(
        {QStringLiteral("shots"), QStringLiteral("Grab each panel into DIR and quit."), QStringLiteral("DIR")});
    // Exits the program itself for --help or an unknown option, so nothing after it runs in those
    // cases.
    parser.process(app);
    const bool dark = parser.isSet(QStringLiteral("dark"));
    QApplication::setPalette(dark ? dark_palette() : QApplication::style()->standardPalette());

    // Deleted with its contents when main returns. Declared before preview, so the page files
    // outlive the panel showing them.
    QTemporaryDir pages;
    const QStringList images = fixture_images();

    FileListPanel files;
    files.setWindowTitle(QStringLiteral("FileListPanel"));
    files.resize(520, 420);
    files.set_items(sample_items(images));
    // Found by object name, so renaming the list inside FileListPanel would leave this null, and
    // both the selection and the hover below use it.
    auto* list = files.findChild<QListWidget*>(QStringLiteral("list_widget"));
    list->item(1)->setSelected(true);
    files.move(0, 0);

    FileListPanel empty_files;
    empty_files.setWindowTitle(QStringLiteral("FileListPanel (empty)"));
    empty_files.resize(520, 300);
    empty_files.move(0, 460);

    PrintSettingsPanel settings;
    settings.setWindowTitle(QStringLiteral("PrintSettingsPanel"));
    settings.resize(560, 560);
    settings.move(540, 0);

    PreviewPanel preview;
    preview.setWindowTitle(QStringLiteral("PreviewPanel"));
    // Declared after preview so they are destroyed first. A stack widget has to go before any
    // parent it is given, or the parent would delete it too.
    QPushButton generate(QStringLiteral("生成预览")), export_pdf(QStringLiteral("导出 PDF")),
        print(QStringLiteral("打印"));
    preview.set_action_widgets({&generate, &export_pdf, &print});
    preview.resize(1000, 760);
    preview.set_document(sample_document(images, pages.path()));
    preview.move(1120, 0);

    for (QWidget* widget : {static_cast<QWidget*>(&files), static_cast<QWidget*>(&empty_files),
                            static_cast<QWidget*>(&settings), static_cast<QWidget*>(&preview)})
        widget->show();

    // Hover the first image row so the popup shows a real invoice picture.
    const int image_row = images.isEmpty() ? 0 : 4;
    // Waits until the event loop has shown and laid out the list, since the row rectangle depends
    // on that. The grabs for --shots come at 800 ms, leaving the popup 500 ms to appear.
    QTimer::singleShot(300, &files, [&] {
        const QRect row = list->visualItemRect(list->item(image_row));
        const QPoint local = row.center();
        QMouseEvent move(QEvent::MouseMove, QPointF(local), QPointF(list->viewport()->mapToGlobal(local)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        // Item views receive mouse events on their viewport, not on the list itself. sendEvent
        // delivers before returning, so the event can live on the stack.
        QApplication::sendEvent(list->viewport(), &move);
    });

    if (parser.isSet(QStringLiteral("shots"))) {
        const QString folder = parser.value(QStringLiteral("shots"));
        QDir().mkpath(folder);
        // Lets a light and a dark run write into the same folder without overwriting each other.
        const QString suffix = dark ? QStringLiteral("-dark.png") : QStringLiteral("-light.png");
        QTimer::singleShot(800, &app, [&] {
            files.grab().save(folder + "/files" + suffix);
            empty_files.grab().save(folder + "/files-empty" + suffix);
            settings.grab().save(folder + "/settings" + suffix);
            preview.grab().save(folder + "/preview" + suffix);
            files.hover_preview()->grab().save(folder + "/hover" + suffix);
            app.quit();
        });
    }
    return app.exec();
}
