/*
 * Drives a FileListPanel and its PdfHoverPreview popup by widget events and checks what a user
 * would see: row texts, the title's total, button states, signals, selection and hover pictures.
 * The fixture writes small pictures and documents into a temporary folder; tests pass their paths
 * to the panel as items, send events to the list's viewport and read child widgets back by object
 * name. Tests that click or hover call show_with first, because row rectangles come from the
 * laid-out list. The popup's window flags, its placement and the palette handling are tested
 * without the fixture.
 */
#include "support/PrivateHome.h"
#include "ui/FileListPanel.h"
#include "ui/PdfHoverPreview.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

using namespace velumo;
using test::double_click;
using test::named_child;

namespace {

// Items made here share one invoice number, so two of them left unchanged count as duplicates of
// one another. Without an amount, total_amount keeps its default, which adds nothing to the
// title's total.
PdfFileItem item_with(const QString& path, const char* amount = nullptr) {
    PdfFileItem item;
    item.file_path = path;
    item.invoice_number = QStringLiteral("24312000000012345678");
    if (amount) item.total_amount = Money::parse(QString::fromLatin1(amount));
    return item;
}

// What differs between the empty and the filled panel, compared as one value so that a failure
// prints the whole state.
struct HintState {
    bool hint_shown, commands_visible, export_enabled, add_enabled;
    QString title;
    bool operator==(const HintState&) const = default;
};

// GoogleTest finds this through argument-dependent lookup and prints both sides of a failed
// comparison with it, so it has to stay in the namespace of HintState.
void PrintTo(const HintState& s, std::ostream* os) {
    *os << "hint=" << s.hint_shown << " commands=" << s.commands_visible << " export=" << s.export_enabled
        << " add=" << s.add_enabled << " title=" << s.title.toStdString();
}

QPushButton* button(const QObject& panel, const char* name) { return named_child<QPushButton>(panel, name); }
QLabel* title(const FileListPanel& panel) { return named_child<QLabel>(panel, "title_label"); }

// Works on a panel that was never shown: isVisibleTo tells whether a widget would appear if the
// given ancestor did, where isVisible would be false for a hidden window.
HintState hint_state(const FileListPanel& panel) {
    // The hint is measured against list_container, so the container's own visibility does not
    // count here.
    return {named_child<QLabel>(panel, "empty_hint_label")->isVisibleTo(named_child<QWidget>(panel, "list_container")),
            named_child<QWidget>(panel, "button_container")->isVisibleTo(&panel),
            button(panel, "export_csv_button")->isEnabled(), button(panel, "add_button")->isEnabled(),
            title(panel)->text()};
}

class FileListPanelTest : public ::testing::Test {
protected:
    // A null format lets QImage::save pick the encoder from the file suffix; a given one decides
    // regardless of the name. A single flat colour lets one pixel identify the picture later.
    QString write_image(const QString& name, QColor color, const char* format = nullptr) {
        QImage image(120, 160, QImage::Format_RGB32);
        image.fill(color);
        const QString path = folder.filePath(name);
        image.save(path, format);
        return path;
    }

    // The painter is declared after the writer, so it is destroyed first and the PDF is complete
    // by the time the caller gets the path. Width and height are those of the area inside the page
    // margins, which covers the page's centre.
    QString write_pdf(const QString& name, QColor color) {
        const QString path = folder.filePath(name);
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A5));
        QPainter painter(&writer);
        painter.fillRect(QRect(0, 0, writer.width(), writer.height()), color);
        return path;
    }

    // Writes the bytes as they are, so a file's content need not fit its suffix. The file is
    // closed on return, before a preview tries to read it.
    QString write_bytes(const QString& name, const QByteArray& bytes) {
        const QString path = folder.filePath(name);
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return path;
    }

    // The fixed size and the round of events let the list lay out its rows, which visualItemRect
    // needs to give real positions. A second call replaces the rows of the panel already shown.
    void show_with(const std::vector<PdfFileItem>& items) {
        panel.set_items(items);
        panel.resize(600, 400);
        panel.show();
        QApplication::processEvents();
    }

    QListWidget* list() const { return named_child<QListWidget>(panel, "list_widget"); }

    // Sends a move with no button held, as in a hover, straight to the viewport and leaves the
    // real cursor alone. sendEvent returns after the handlers have run, so the popup can be
    // checked on the next line.
    void move_to(QPoint pos) {
        QWidget* viewport = list()->viewport();
        QMouseEvent event(QEvent::MouseMove, QPointF(pos), QPointF(viewport->mapToGlobal(pos)), Qt::NoButton,
                          Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &event);
    }

    void hover_row(int row) { move_to(list()->visualItemRect(list()->item(row)).center()); }

    QLabel* popup_image() const { return named_child<QLabel>(*panel.hover_preview(), "image_label"); }
    QString popup_title() const { return named_child<QLabel>(*panel.hover_preview(), "title_label")->text(); }
    // The centre is read so that blank page margins do not matter. With no pixmap the image is
    // null and pixelColor gives an invalid colour, which fails the comparison instead of crashing.
    QColor popup_centre_colour() const {
        const QImage image = popup_image()->pixmap().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2);
    }

    // The panel is declared last and so destroyed first, while the files it previews still exist.
    // GoogleTest builds a new fixture for each test, so every test has its own panel and an empty
    // folder.
    QTemporaryDir folder;
    FileListPanel panel;
};

}  // namespace

// Goes from empty to one item and back, to show that emptying the list restores the state of a new
// panel, including the title without a total.
TEST_F(FileListPanelTest, EmptyListShowsTheHintOnly) {
    const HintState empty{true, false, false, true, QStringLiteral("已导入发票文件")};
    EXPECT_EQ(hint_state(panel), empty);
    const QLabel* hint = named_child<QLabel>(panel, "empty_hint_label");
    EXPECT_EQ(hint->text(), QStringLiteral("将 PDF 或图片文件拖入窗口\n或点击“添加文件”"));
    // Mouse events have to go through the label to the widget beneath it.
    EXPECT_TRUE(hint->testAttribute(Qt::WA_TransparentForMouseEvents));

    panel.set_items({item_with("/a.pdf", "1.00")});
    EXPECT_EQ(hint_state(panel), (HintState{false, true, true, true, QStringLiteral("已导入发票文件 | 总金额 ¥1.00")}));
    panel.set_items({});
    EXPECT_EQ(hint_state(panel), empty);
    EXPECT_FALSE(panel.hover_preview()->isVisible());
}

TEST_F(FileListPanelTest, TitleShowsTheExactTotal) {
    struct Case {
        std::vector<const char*> amounts;
        QString title;
    };
    // Two items without amounts still give a total of ¥0.00, while an empty list has no total in
    // its title. The last sum is 10^19 in hundredths, above the roughly 9.22 * 10^18 that a signed
    // 64-bit integer holds.
    const std::vector<Case> cases = {
        {{nullptr, nullptr}, QStringLiteral("已导入发票文件 | 总金额 ¥0.00")},
        {{"12.30", "100.00", nullptr}, QStringLiteral("已导入发票文件 | 总金额 ¥112.30")},
        {{"0.10", "0.20"}, QStringLiteral("已导入发票文件 | 总金额 ¥0.30")},
        {{"99999999999999999.99", "0.01"}, QStringLiteral("已导入发票文件 | 总金额 ¥100000000000000000.00")},
    };
    for (const Case& c : cases) {
        std::vector<PdfFileItem> items;
        for (const char* amount : c.amounts) items.push_back(item_with("/x.pdf", amount));
        panel.set_items(items);
        EXPECT_EQ(title(panel)->text(), c.title);
    }
}

TEST_F(FileListPanelTest, RowsCarrySummaryAndPath) {
    const PdfFileItem first =
        item_with(QStringLiteral("/票据/2024年第三季度差旅报销_北京市海淀区科技有限公司.pdf"), "8.00");
    PdfFileItem second = item_with(QStringLiteral("/票据/扫描件.JPG"));
    second.source_type = SourceType::IMAGE;
    // This item has the same invoice number as the first but is still being recognised, and its
    // text is expected without the duplicate mark.
    second.status = ItemStatus::RECOGNIZING;
    panel.set_items({first, second});
    ASSERT_EQ(list()->count(), 2);
    for (int row = 0; row < 2; ++row) {
        const PdfFileItem& item = row == 0 ? first : second;
        const QListWidgetItem* shown = list()->item(row);
        EXPECT_EQ(shown->text(), item.summary());
        EXPECT_EQ(shown->toolTip(), item.file_path);
        EXPECT_EQ(shown->data(Qt::UserRole).toString(), item.file_path);
    }
}

// Buttons and signals are paired in one table, so a new button needs just one more row to be
// checked against the others.
TEST_F(FileListPanelTest, EachButtonEmitsOnlyItsOwnSignal) {
    using Signal = void (FileListPanel::*)();
    const std::vector<std::pair<QPushButton*, Signal>> buttons = {
        {button(panel, "add_button"), &FileListPanel::add_requested},
        {button(panel, "export_csv_button"), &FileListPanel::export_csv_requested},
        {button(panel, "remove_button"), &FileListPanel::remove_requested},
        {button(panel, "clear_button"), &FileListPanel::clear_requested},
        {button(panel, "move_up_button"), &FileListPanel::move_up_requested},
        {button(panel, "move_down_button"), &FileListPanel::move_down_requested},
    };
    // click() does nothing on a disabled button, and an empty panel disables the export, so one
    // item is needed before the clicks.
    panel.set_items({item_with("/a.pdf")});
    std::vector<int> counts(buttons.size(), 0);
    for (size_t i = 0; i < buttons.size(); ++i)
        QObject::connect(&panel, buttons[i].second, [&counts, i] { ++counts[i]; });
    for (size_t i = 0; i < buttons.size(); ++i) {
        buttons[i].first->click();
        std::vector<int> expected(buttons.size(), 0);
        // All counters are compared after each click. After the second they must be 1, 1, 0, 0, 0,
        // 0, so a missing, repeated or crossed signal fails at the button that caused it.
        for (size_t j = 0; j <= i; ++j) expected[j] = 1;
        EXPECT_EQ(counts, expected) << buttons[i].first->text().toStdString();
    }
}

TEST_F(FileListPanelTest, SelectedIndexesAreSortedWhateverTheClickOrder) {
    show_with({item_with("/0.pdf"), item_with("/1.pdf"), item_with("/2.pdf"), item_with("/3.pdf")});
    QWidget* viewport = list()->viewport();
    const auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
        QTest::mouseClick(viewport, Qt::LeftButton, modifiers, list()->visualItemRect(list()->item(row)).center());
    };
    EXPECT_TRUE(panel.selected_indexes().isEmpty());
    // Row 3 is picked first and rows 0 and 1 are added with Ctrl, so a result in click order would
    // be 3, 0, 1.
    click(3, Qt::NoModifier);
    click(0, Qt::ControlModifier);
    click(1, Qt::ControlModifier);
    EXPECT_EQ(panel.selected_indexes(), QList<int>({0, 1, 3}));
    // The plain click drops the old selection and makes row 2 the anchor, from which the Shift
    // click extends upwards to row 0.
    click(2, Qt::NoModifier);
    click(0, Qt::ShiftModifier);
    EXPECT_EQ(panel.selected_indexes(), QList<int>({0, 1, 2}));
    // Row 0 was selected and the new list holds the same path, yet new items start with no
    // selection.
    panel.set_items({item_with("/0.pdf")});
    EXPECT_TRUE(panel.selected_indexes().isEmpty());
}

TEST_F(FileListPanelTest, PopupFollowsTheRowUnderTheCursor) {
    const QString red = write_image(QStringLiteral("红色发票.png"), Qt::red);
    const QString pdf = write_pdf(QStringLiteral("蓝色发票.pdf"), Qt::blue);
    show_with({item_with(red), item_with(pdf)});
    PdfHoverPreview* popup = panel.hover_preview();

    hover_row(0);
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup_title(), QStringLiteral("红色发票.png"));
    EXPECT_EQ(popup_centre_colour(), QColor(Qt::red));
    // The label's text is used for the failure notice, so it has to be empty while a picture
    // shows.
    EXPECT_TRUE(popup_image()->text().isEmpty());

    hover_row(1);
    EXPECT_EQ(popup_title(), QStringLiteral("蓝色发票.pdf"));
    EXPECT_EQ(popup_centre_colour(), QColor(Qt::blue)) << "first PDF page rendered";
    // The limits are 16 pixels below the image label's 440 by 600 in both directions, so the
    // picture fits with room around it.
    EXPECT_LE(popup_image()->pixmap().width(), 424);
    EXPECT_LE(popup_image()->pixmap().height(), 584);

    // Five pixels above the viewport's lower edge is well below two rows, so the list finds no
    // item there.
    move_to(QPoint(20, list()->viewport()->height() - 5));
    EXPECT_FALSE(popup->isVisible()) << "blank area below the rows";
}

TEST_F(FileListPanelTest, LeavingScrollingAndClickingHideThePopup) {
    const QString red = write_image(QStringLiteral("a.png"), Qt::red);
    const std::vector<QEvent::Type> hiding = {QEvent::Leave, QEvent::Wheel, QEvent::MouseButtonPress,
                                              QEvent::MouseButtonDblClick};
    show_with({item_with(red)});
    QWidget* viewport = list()->viewport();
    const QPoint row = list()->visualItemRect(list()->item(0)).center();
    for (QEvent::Type type : hiding) {
        // Every round opens the popup anew, so that hiding can come from nothing but the event
        // under test.
        hover_row(0);
        ASSERT_TRUE(panel.hover_preview()->isVisible());
        if (type == QEvent::Wheel) {
            // An angle delta of -120 is one notch of a common mouse wheel, turned towards the
            // user.
            QWheelEvent wheel(QPointF(row), QPointF(viewport->mapToGlobal(row)), QPoint(), QPoint(0, -120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
        } else if (type == QEvent::Leave) {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(viewport, &leave);
        } else {
            QMouseEvent press(type, QPointF(row), QPointF(viewport->mapToGlobal(row)), Qt::LeftButton, Qt::LeftButton,
                              Qt::NoModifier);
            QApplication::sendEvent(viewport, &press);
        }
        EXPECT_FALSE(panel.hover_preview()->isVisible()) << int(type);
    }
    // A resize can move rows away from under a resting cursor, so an open popup might no longer
    // belong to the row beneath it.
    hover_row(0);
    panel.resize(500, 300);
    EXPECT_FALSE(panel.hover_preview()->isVisible()) << "resize of the panel";
}

TEST_F(FileListPanelTest, PicturesAreProducedOnceAndFailuresRetried) {
    const QString image = write_image(QStringLiteral("扫描件.JPG"), Qt::green, "JPG");
    const QString broken = write_bytes(QStringLiteral("坏图片.png"), "not an image");
    const QString damaged = write_bytes(QStringLiteral("损坏.pdf"), "%PDF-1.4\n garbage without objects");
    show_with({item_with(image), item_with(broken), item_with(damaged)});

    hover_row(0);
    // JPEG is lossy and may shift red and blue a little, so just the green channel is compared.
    EXPECT_EQ(popup_centre_colour().green(), 255) << "upper-case JPG read as an image";
    // With the file gone, the next hover has nothing to read and must do with the picture it
    // already has.
    QFile::remove(image);
    hover_row(0);
    EXPECT_FALSE(popup_image()->pixmap().isNull()) << "second hover served from the cache";

    // A broken picture and a broken PDF take different ways to fail but must look alike: the popup
    // still opens, with a notice in place of the picture.
    for (int row : {1, 2}) {
        hover_row(row);
        EXPECT_TRUE(panel.hover_preview()->isVisible());
        EXPECT_TRUE(popup_image()->pixmap().isNull());
        EXPECT_EQ(popup_image()->text(), QStringLiteral("无法预览"));
    }
    // A failed file is not cached: once readable it shows.
    QFile::remove(broken);
    // The same path now holds a real picture. The cursor was last on row 2, so the next move
    // enters row 1 afresh.
    write_image(QStringLiteral("坏图片.png"), Qt::red);
    hover_row(1);
    EXPECT_EQ(popup_centre_colour(), QColor(Qt::red));
}

TEST_F(FileListPanelTest, OfdRowsShowTheirConvertedFirstPage) {
    // Has to exist before the first hover, since its constructor points XDG_RUNTIME_DIR at a
    // private folder. The panel was built earlier, with the fixture.
    test::PrivateHome home;
    const QString real = QStringLiteral(VELUMO_SHARED_FIXTURES "/real-ofd/ofdrw__20240531141733.ofd");
    // An OFD file is a ZIP package, and these first four bytes are the ZIP signature, so the
    // content looks right until it is unpacked. The suffix is in upper case to test that spelling
    // too.
    const QString broken = write_bytes(QStringLiteral("损坏.OFD"), "PK\x03\x04 not a package");
    show_with({item_with(real), item_with(broken)});

    hover_row(0);
    EXPECT_FALSE(popup_image()->pixmap().isNull());
    hover_row(1);
    EXPECT_TRUE(panel.hover_preview()->isVisible());
    EXPECT_TRUE(popup_image()->pixmap().isNull());
    EXPECT_EQ(popup_image()->text(), QStringLiteral("无法预览"));
}

// The popup opens close to the cursor. If it took mouse events, the list could receive a Leave,
// which hides the popup again.
TEST(PdfHoverPreviewTest, PopupNeverTakesFocusOrClicks) {
    PdfHoverPreview popup;
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::ToolTip));
    EXPECT_TRUE(popup.windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(popup.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_TRUE(popup.testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_EQ(named_child<QLabel>(popup, "image_label")->size(), QSize(440, 600));
    EXPECT_EQ(popup.parent(), nullptr);
}

TEST(PdfHoverPreviewTest, PlacedBesideTheCursorFlippedAndClampedAtScreenEdges) {
    PdfHoverPreview popup;
    popup.set_preview(QStringLiteral("发票.pdf"), QPixmap());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();

    // The popup goes 18 pixels right of the cursor and 24 below it, so the point (10, 10) in the
    // area leads to (28, 34).
    popup.show_near(area.topLeft() + QPoint(10, 10));
    const QSize size = popup.size();
    EXPECT_GE(size.width(), 464);
    // The outcome depends on the screen. A popup 640 high fits an area 800 high, as 674 <= 799,
    // and stays at top + 34. In an area 600 high it does not fit, and since 599 - 640 - 12 is
    // negative, max() puts it at the top edge.
    const bool fits_below = 10 + 24 + size.height() <= area.height() - 1;
    const int expected_y = fits_below ? area.top() + 34 : std::max(area.top(), area.bottom() - size.height() - 12);
    EXPECT_EQ(popup.pos(), QPoint(area.left() + 28, expected_y));

    // The 100 pixels left over cannot hold a popup at least 464 wide, so it flips to the left,
    // ending 18 pixels before the cursor.
    const QPoint near_right(area.right() - 100, area.top() + 10);
    popup.show_near(near_right);
    EXPECT_EQ(popup.pos().x(), near_right.x() - size.width() - 18);

    // Downwards there is no flip: the popup is pushed up until 12 pixels remain below it, but not
    // beyond the top of the area.
    const QPoint near_bottom(area.left() + 10, area.bottom() - 5);
    popup.show_near(near_bottom);
    EXPECT_EQ(popup.pos().y(), std::max(area.top(), area.bottom() - size.height() - 12));
    EXPECT_TRUE(popup.isVisible());
}

// The style sheets carry colours as text, so they must be rewritten when the palette changes:
// 0xe6, 0xe9, 0xed has to turn up as #e6e9ed.
TEST(PdfHoverPreviewTest, ColoursFollowPaletteChanges) {
    FileListPanel panel;
    QPalette dark = panel.palette();
    dark.setColor(QPalette::WindowText, QColor(0xe6, 0xe9, 0xed));
    dark.setColor(QPalette::Window, QColor(0x2b, 0x2f, 0x36));
    panel.setPalette(dark);
    EXPECT_TRUE(title(panel)->styleSheet().contains(QStringLiteral("#e6e9ed")));
    // The popup is given the palette directly, as this checks its own handling and not whether the
    // panel passes one on.
    panel.hover_preview()->setPalette(dark);
    EXPECT_TRUE(panel.hover_preview()->styleSheet().contains(QStringLiteral("#2b2f36")));
}

TEST_F(FileListPanelTest, DuplicateAndCorrectedRowsAreMarkedFromTheListGiven) {
    PdfFileItem first = item_with("/in/a.pdf", "10.00");
    PdfFileItem copy = item_with("/in/下载 (1).pdf", "10.00");
    PdfFileItem other = item_with("/in/b.pdf", "5.00");
    // A number of its own keeps this item out of the duplicate pair.
    other.invoice_number = QStringLiteral("87654321");
    // The corrected 6.50 replaces the recognised 5.00, and the duplicate still counts, so the
    // title's total is 10.00 + 10.00 + 6.50 = 26.50.
    other.correction =
        ManualCorrection{QStringLiteral("87654321"), QStringLiteral("2024-01-02"), Money::parse(u"6.50")};
    show_with({first, copy, other});

    const auto row = [this](int i) { return list()->item(i); };
    // Of two equal invoices the earlier row stays plain; the later one gets the mark and a tooltip
    // naming the file it repeats.
    EXPECT_EQ(row(0)->text(), first.summary());
    EXPECT_EQ(row(0)->toolTip(), QStringLiteral("/in/a.pdf"));
    EXPECT_EQ(row(1)->text(), QStringLiteral("【重复】") + copy.summary());
    EXPECT_EQ(row(1)->toolTip(), QStringLiteral("/in/下载 (1).pdf\n重复发票: 下载 (1).pdf 与 a.pdf 的发票号码相同"
                                                "（24312000000012345678）"));
    EXPECT_EQ(row(2)->text(), QStringLiteral("【已修改】b.pdf | 发票号码 87654321 | 金额 ¥6.50 | 开票日期 2024-01-02"));
    EXPECT_TRUE(row(2)->toolTip().endsWith(QStringLiteral("已手动修改发票号码、开票日期或金额")));
    // The title adds the corrected total, not the recognised one.
    EXPECT_EQ(title(panel)->text(), QStringLiteral("已导入发票文件 | 总金额 ¥26.50"));
    EXPECT_TRUE(button(panel, "remove_duplicates_button")->isVisibleTo(&panel));
    EXPECT_TRUE(button(panel, "export_xlsx_button")->isEnabled());

    // In another order the other copy is the later one.
    show_with({copy, first});
    EXPECT_EQ(row(0)->text(), copy.summary());
    EXPECT_TRUE(row(1)->text().startsWith(QStringLiteral("【重复】a.pdf")));
    // With one copy gone there is no duplicate left, so the mark and the button for removing
    // duplicates both disappear.
    show_with({first, other});
    EXPECT_FALSE(row(0)->text().startsWith(QStringLiteral("【")));
    EXPECT_FALSE(button(panel, "remove_duplicates_button")->isVisibleTo(&panel));
    panel.set_items({});
    EXPECT_FALSE(button(panel, "export_xlsx_button")->isEnabled());
}

TEST_F(FileListPanelTest, DoubleClickAndContextMenuAskForACorrection) {
    show_with({item_with("/in/a.pdf"), item_with("/in/b.pdf")});
    QSignalSpy correct(&panel, &FileListPanel::correct_requested);
    QSignalSpy remove_duplicates(&panel, &FileListPanel::remove_duplicates_requested);
    const QRect second = list()->visualItemRect(list()->item(1));
    double_click(list()->viewport(), second.center());
    ASSERT_EQ(correct.size(), 1);
    // takeFirst also empties the spy, so the next size check counts from zero again.
    EXPECT_EQ(correct.takeFirst().at(0).toInt(), 1);

    // The menu is returned without being run, so its actions can be triggered directly. The test
    // owns it and deletes it through the pointer.
    const std::unique_ptr<QMenu> menu(panel.context_menu(0));
    ASSERT_TRUE(menu);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);  // the two rows are one invoice
    EXPECT_EQ(actions[0]->text(), QStringLiteral("修改发票信息..."));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("删除重复发票"));
    actions[0]->trigger();
    ASSERT_EQ(correct.size(), 1);
    EXPECT_EQ(correct.takeFirst().at(0).toInt(), 0);
    actions[1]->trigger();
    EXPECT_EQ(remove_duplicates.size(), 1);
    // Row -1 means no row, and there is no menu for it.
    EXPECT_FALSE(panel.context_menu(-1));
}
