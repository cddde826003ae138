/*
 * Exercises the preview panel as a user would see it: documents go in through set_document, and
 * the results are read from child widgets looked up by name. Navigation and zoom are compared as
 * whole snapshots of indicator text and button states, so a step that updates the label but not a
 * button is caught. Page images are real files in a temporary folder. Thumbnails load in the
 * background, so tests wait for them before looking at icons, while page and zoom state is checked
 * right after each call.
 */
#include "ui/PagePreviewWidget.h"
#include "ui/PreviewPanel.h"

#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

using namespace velumo;
using test::named_child;

namespace {

// These lookups depend on the child names given as strings, so renaming a child in the panel means
// changing it here too.
PagePreviewWidget* view(const PreviewPanel& panel) { return named_child<PagePreviewWidget>(panel, "preview_widget"); }
QListWidget* thumbnails(const PreviewPanel& panel) { return named_child<QListWidget>(panel, "thumbnail_list"); }
QPushButton* button(const PreviewPanel& panel, const char* name) { return named_child<QPushButton>(panel, name); }
QLabel* label(const PreviewPanel& panel, const char* name) { return named_child<QLabel>(panel, name); }
QWidget* part(const PreviewPanel& panel, const char* name) { return named_child<QWidget>(panel, name); }
QHBoxLayout* action_layout(const PreviewPanel& panel) { return named_child<QHBoxLayout>(panel, "action_layout"); }

// Page images as the rasteriser writes them, one colour per page.
class PreviewPanelTest : public ::testing::Test {
protected:
    // Page numbers start at 1 and are padded to three digits, as in page_001.png. The hue moves by
    // 40 degrees per page, so page 10 (400 % 360 = 40) repeats the colour of page 1. A second call
    // within a test rewrites the same file names. The PDF is only named, not created.
    PreviewDocument make_document(int pages) {
        PreviewDocument document;
        document.pdf_path = folder.filePath(QStringLiteral("merged_preview.pdf"));
        for (int i = 1; i <= pages; ++i) {
            QImage image(210, 297, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((i * 40) % 360, 160, 220));
            const QString path = folder.filePath(QStringLiteral("page_%1.png").arg(i, 3, 10, QChar('0')));
            image.save(path);
            document.pages.append(PreviewPage{i, path});
        }
        return document;
    }

    // Keeps processing events for up to ten seconds, so that loading can finish. A timeout is a
    // fatal failure, but ASSERT_TRUE leaves only this helper; the calling test continues.
    void wait_for_thumbnails() {
        ASSERT_TRUE(QTest::qWaitFor([this] { return !panel.thumbnails_loading(); }, 10000));
    }

    // Declared before the panel so that it is destroyed after it: the image files stay on disk for
    // as long as the panel exists.
    QTemporaryDir folder;
    PreviewPanel panel;
};

// The defaulted comparison covers every member, so one EXPECT_EQ checks the text and both buttons
// together. Initialisers must follow the member order.
struct NavigationState {
    QString indicator;
    bool previous, next;
    bool operator==(const NavigationState&) const = default;
};

NavigationState navigation(const PreviewPanel& panel) {
    return {label(panel, "page_indicator_label")->text(), button(panel, "previous_button")->isEnabled(),
            button(panel, "next_button")->isEnabled()};
}

struct ZoomState {
    QString indicator;
    bool zoom_out, reset, zoom_in;
    bool operator==(const ZoomState&) const = default;
};

ZoomState zoom_state(const PreviewPanel& panel) {
    return {label(panel, "zoom_indicator_label")->text(), button(panel, "zoom_out_button")->isEnabled(),
            button(panel, "zoom_reset_button")->isEnabled(), button(panel, "zoom_in_button")->isEnabled()};
}

// GoogleTest finds PrintTo by argument-dependent lookup, so these overloads must stay in the
// namespace of their types. Without them a failed comparison would not show readable values.
void PrintTo(const NavigationState& s, std::ostream* os) {
    *os << s.indicator.toStdString() << " prev=" << s.previous << " next=" << s.next;
}
void PrintTo(const ZoomState& s, std::ostream* os) {
    *os << s.indicator.toStdString() << " out=" << s.zoom_out << " reset=" << s.reset << " in=" << s.zoom_in;
}

}  // namespace

TEST_F(PreviewPanelTest, NewPanelIsEmptyWithEverythingDisabled) {
    EXPECT_EQ(view(panel)->message(), QStringLiteral("请先生成预览"));
    EXPECT_EQ(navigation(panel), (NavigationState{"0 / 0", false, false}));
    EXPECT_EQ(zoom_state(panel), (ZoomState{"100%", false, false, false}));
    EXPECT_EQ(panel.minimumWidth(), 796);
    EXPECT_EQ(action_layout(panel)->count(), 0) << "zoom controls wait for the action widgets";
}

TEST_F(PreviewPanelTest, NavigatesThroughAThreePageDocument) {
    panel.set_document(make_document(3));
    EXPECT_EQ(thumbnails(panel)->currentRow(), 0);
    EXPECT_TRUE(view(panel)->has_pixmap());
    EXPECT_EQ(navigation(panel), (NavigationState{"1 / 3", false, true}));
    panel.show_next_page();
    EXPECT_EQ(navigation(panel), (NavigationState{"2 / 3", true, true}));
    panel.show_next_page();
    EXPECT_EQ(navigation(panel), (NavigationState{"3 / 3", true, false}));
    // Already on the last page, so this call must leave the state as it is instead of wrapping
    // round to page 1.
    panel.show_next_page();
    EXPECT_EQ(navigation(panel), (NavigationState{"3 / 3", true, false}));
    button(panel, "previous_button")->click();
    EXPECT_EQ(navigation(panel), (NavigationState{"2 / 3", true, true}));

    // Navigation works while thumbnails are still loading; only the icon check below depends on
    // this wait.
    wait_for_thumbnails();
    const QListWidgetItem* row = thumbnails(panel)->item(2);
    EXPECT_TRUE(row->text().isEmpty());
    EXPECT_EQ(row->data(Qt::UserRole).toString(), folder.filePath("page_003.png"));
    EXPECT_EQ(row->sizeHint(), QSize(108, 114));
    EXPECT_FALSE(row->icon().isNull());
}

TEST_F(PreviewPanelTest, EmptyDocumentAndClearedPreview) {
    panel.set_document(make_document(2));
    // An empty document gives a different message from clear_preview, so a result without pages
    // can be told from no result yet.
    panel.set_document(PreviewDocument{});
    EXPECT_EQ(view(panel)->message(), QStringLiteral("预览结果为空"));
    EXPECT_EQ(navigation(panel), (NavigationState{"0 / 0", false, false}));
    EXPECT_EQ(zoom_state(panel), (ZoomState{"100%", false, false, false}));

    panel.set_document(make_document(2));
    // Moves the zoom to 120% first, so that the 100% expected below must come from clear_preview
    // and not from the starting state.
    panel.zoom_in();
    panel.clear_preview();
    EXPECT_EQ(thumbnails(panel)->count(), 0);
    EXPECT_FALSE(view(panel)->has_pixmap());
    EXPECT_EQ(view(panel)->message(), QStringLiteral("请先生成预览"));
    EXPECT_EQ(navigation(panel), (NavigationState{"0 / 0", false, false}));
    EXPECT_EQ(zoom_state(panel), (ZoomState{"100%", false, false, false}));
    panel.show_next_page();  // no document: nothing happens
    EXPECT_EQ(thumbnails(panel)->currentRow(), -1);
}

TEST_F(PreviewPanelTest, ZoomButtonsStepByTwoTenthsBetweenTheLimits) {
    panel.set_document(make_document(1));
    // Reset is disabled exactly at 100%, where it would change nothing, while both steps are
    // possible.
    EXPECT_EQ(zoom_state(panel), (ZoomState{"100%", true, false, true}));
    QStringList seen;
    for (int i = 0; i < 10; ++i) {
        panel.zoom_in();
        seen << label(panel, "zoom_indicator_label")->text();
    }
    // Ten steps of 0.2 go from 1.0 to 3.0. The texts also show that accumulated floating point
    // error does not reach the rounded percentage.
    EXPECT_EQ(seen, QStringList({"120%", "140%", "160%", "180%", "200%", "220%", "240%", "260%", "280%", "300%"}));
    EXPECT_EQ(zoom_state(panel), (ZoomState{"300%", true, true, false}));
    panel.reset_zoom();
    EXPECT_EQ(zoom_state(panel), (ZoomState{"100%", true, false, true}));
    panel.zoom_out();
    EXPECT_EQ(zoom_state(panel), (ZoomState{"80%", true, true, true}));
    // Two steps down from 100% end at the lower limit of 60%, where only zooming out is disabled.
    panel.zoom_out();
    EXPECT_EQ(zoom_state(panel), (ZoomState{"60%", false, true, true}));
}

TEST_F(PreviewPanelTest, NewDocumentStartsAtPageOneAndFullZoom) {
    panel.set_document(make_document(3));
    panel.show_next_page();
    // Five steps of 0.2 make 200%. Both page and zoom are now away from their defaults, so the new
    // document has something to reset.
    for (int i = 0; i < 5; ++i) panel.zoom_in();
    ASSERT_EQ(label(panel, "zoom_indicator_label")->text(), QStringLiteral("200%"));
    panel.set_document(make_document(2));
    EXPECT_DOUBLE_EQ(view(panel)->zoom_factor(), 1.0);
    // Waiting gives late results for the first, three-page document a chance to arrive; they must
    // not add a row to the two of the new one.
    wait_for_thumbnails();
    EXPECT_EQ(thumbnails(panel)->count(), 2) << "no stale thumbnail of the previous document";
    EXPECT_EQ(zoom_state(panel), (ZoomState{"100%", true, false, true}));
    EXPECT_EQ(navigation(panel), (NavigationState{"1 / 2", false, true}));
    EXPECT_EQ(thumbnails(panel)->count(), 2);
}

TEST_F(PreviewPanelTest, UnreadablePageShowsTheFailureButNavigatesNormally) {
    PreviewDocument document = make_document(2);
    // The page stays listed in the document with its file gone, so it still counts in "2 / 2" and
    // has a thumbnail row, but no icon.
    QFile::remove(document.pages[1].image_path);
    panel.set_document(document);
    wait_for_thumbnails();
    EXPECT_FALSE(thumbnails(panel)->item(0)->icon().isNull());
    EXPECT_TRUE(thumbnails(panel)->item(1)->icon().isNull());
    panel.show_next_page();
    EXPECT_FALSE(view(panel)->has_pixmap());
    EXPECT_EQ(view(panel)->message(), QStringLiteral("页面渲染失败"));
    EXPECT_EQ(navigation(panel), (NavigationState{"2 / 2", true, false}));
}

TEST_F(PreviewPanelTest, RenderTargetSizeIsTheImageAreaOfTheView) {
    view(panel)->resize(700, 900);
    // The image area is 52 pixels smaller than the view in each direction: 700 - 52 = 648 and 900
    // - 52 = 848.
    EXPECT_EQ(panel.current_render_target_size(), std::make_pair(648, 848));
    // With an empty view the size comes from the container instead, again less 52. A lower bound
    // applies: 500 x 600 gives 588 x 668, which is 640 x 720 less 52, while 900 x 1000 is used as
    // it is.
    view(panel)->resize(0, 0);
    part(panel, "preview_container")->resize(500, 600);
    EXPECT_EQ(panel.current_render_target_size(), std::make_pair(588, 668));
    part(panel, "preview_container")->resize(900, 1000);
    EXPECT_EQ(panel.current_render_target_size(), std::make_pair(848, 948));
}

TEST_F(PreviewPanelTest, ActionWidgetsFillTheTopBarBeforeTheZoomControls) {
    auto generate = std::make_unique<QPushButton>(QStringLiteral("生成预览"));
    auto export_pdf = std::make_unique<QPushButton>(QStringLiteral("导出 PDF"));
    auto print = std::make_unique<QPushButton>(QStringLiteral("打印"));
    // The panel takes raw pointers and makes the buttons children of the top bar. The owners here
    // are destroyed before the fixture's panel, and a deleted QWidget removes itself from its
    // parent, so nothing is deleted twice.
    panel.set_action_widgets({generate.get(), export_pdf.get(), print.get()});
    EXPECT_EQ(print->parentWidget(), part(panel, "top_bar"));
    EXPECT_EQ(print->minimumHeight(), 36);
    const QString highlight = panel.palette().color(QPalette::Highlight).name(QColor::HexArgb);
    // Only the last widget of the list is styled with the highlight colour; the two before it
    // share one plain style.
    EXPECT_TRUE(print->styleSheet().contains(highlight));
    EXPECT_FALSE(generate->styleSheet().contains(highlight));
    EXPECT_EQ(generate->styleSheet(), export_pdf->styleSheet());

    auto other = std::make_unique<QPushButton>(QStringLiteral("其他"));
    panel.set_action_widgets({other.get()});
    std::vector<QWidget*> order;
    for (int i = 0; i < action_layout(panel)->count(); ++i) order.push_back(action_layout(panel)->itemAt(i)->widget());
    // The nullptr stands for a layout item that holds no widget, between the action widgets and
    // the zoom controls. The exact list also proves that the second call did not add the zoom
    // controls again.
    EXPECT_EQ(order, (std::vector<QWidget*>{other.get(), nullptr, button(panel, "zoom_out_button"),
                                            button(panel, "zoom_reset_button"), button(panel, "zoom_in_button"),
                                            label(panel, "zoom_indicator_label")}));
    EXPECT_EQ(print->parentWidget(), nullptr) << "replaced widgets are handed back";
    EXPECT_EQ(generate->parentWidget(), nullptr);
}

TEST_F(PreviewPanelTest, BarsFloatCentredOverThePageView) {
    QPushButton print(QStringLiteral("打印"));
    panel.set_action_widgets({&print});
    panel.resize(1000, 700);
    panel.show();
    // Layouts are applied through events, so geometry is read only after these have been
    // processed.
    QApplication::processEvents();
    const QSize surface = part(panel, "preview_surface")->size();
    EXPECT_EQ(view(panel)->geometry(), QRect(QPoint(0, 0), surface));
    const QRect top = part(panel, "top_bar")->geometry();
    EXPECT_EQ(top.top(), 16);
    EXPECT_EQ(top.left(), (surface.width() - top.width()) / 2);
    const QRect bottom = part(panel, "bottom_bar")->geometry();
    // QRect::bottom() is top + height - 1, hence the extra 1: the gap below the bar is 16 pixels,
    // the same as above the top bar.
    EXPECT_EQ(bottom.bottom(), surface.height() - 16 - 1);
    EXPECT_GE(bottom.width(), 320);
    EXPECT_EQ(bottom.left(), (surface.width() - bottom.width()) / 2);
}

TEST_F(PreviewPanelTest, ThumbnailCarriesTheRedPageBadge) {
    PreviewDocument document = make_document(2);
    // Differs from the row position, and two digits have to fit into the badge.
    document.pages[0].page_number = 12;
    document.pages[1].image_path = folder.filePath("missing.png");
    panel.set_document(document);
    wait_for_thumbnails();
    const QImage icon = thumbnails(panel)->item(0)->icon().pixmap(74, 96).toImage();
    ASSERT_EQ(icon.size(), QSize(74, 96));
    // This point lies left of the thumbnail, which starts at x = 14, so no page colour shows
    // through and the alpha is that of the badge alone. The tolerance of 2 allows for rounding
    // when translucent colours are stored premultiplied.
    const QColor badge = icon.pixelColor(3, 11);
    EXPECT_EQ(badge.alpha(), 228);
    EXPECT_NEAR(badge.red(), 185, 2);
    EXPECT_NEAR(badge.green(), 65, 2);
    // Counts bright pixels in the badge corner. The page colour has a lightness of about 151 and
    // transparent pixels have 0, so neither passes the threshold of 230.
    int white = 0;
    for (int y = 0; y < 22; ++y)
        for (int x = 0; x < 26; ++x) white += icon.pixelColor(x, y).lightness() > 230;
    EXPECT_GT(white, 5) << "page number written in white";
    const QImage page(document.pages[0].image_path);
    // The page is one flat colour, so scaling leaves it unchanged and any point inside can be
    // compared with the file.
    EXPECT_EQ(icon.pixelColor(40, 60).rgb(), page.pixelColor(0, 0).rgb()) << "thumbnail from (14, 12)";
    // A 210 x 297 page is limited by its width: 56 / 210 gives about 56 x 79. It covers x = 14 to
    // 69, so 72 must be transparent.
    EXPECT_EQ(icon.pixelColor(72, 60).alpha(), 0) << "fitted into 56 x 80, not stretched";
    EXPECT_TRUE(thumbnails(panel)->item(1)->icon().isNull());
}
