/*
 * Checks that the cache of flattened pages saves work without changing what a merge produces, that
 * it notices a rewritten source file, and that it keeps to its size limit. The cache is one shared
 * instance, so the fixture points it at a folder of its own before each test and switches it off
 * afterwards. stamped_items() writes the input, merge() runs the service over it, and
 * page_pixels() renders the result so that two merges can be compared byte for byte.
 */
#include "services/ComposeTestPdf.h"
#include "services/FlattenedPageCache.h"
#include "services/MergeService.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <thread>

using namespace velumo;
using namespace velumo::testpdf;

namespace {

// A4 in points: 210 mm * 72 / 25.4 = 595.2756, and 297 mm gives 841.8898.
constexpr double A4_W = 595.2756;
constexpr double A4_H = 841.8898;

// Every page of a PDF rendered with its annotations, for comparing two merges pixel by pixel.
std::vector<QByteArray> page_pixels(const QString& path) {
    MuPdfContext ctx;
    // A named variable keeps the UTF-8 bytes alive while MuPDF reads through the pointer.
    const QByteArray p = path.toUtf8();
    FzDocument doc(ctx, ctx.call([&] { return fz_open_document(ctx, p.constData()); }));
    const int count = ctx.call([&] { return fz_count_pages(ctx, doc.get()); });
    std::vector<QByteArray> pages;
    for (int i = 0; i < count; ++i) {
        // Scale 1 gives one pixel per point, and the final 0 asks for no alpha channel, so the
        // samples are plain RGB on an opaque background.
        FzPixmap pix(ctx, ctx.call([&] {
            return fz_new_pixmap_from_page_number(ctx, doc.get(), i, fz_scale(1, 1), fz_device_rgb(ctx), 0);
        }));
        // Copies the samples, since the pixmap is released at the end of each round. Stride times
        // height covers every row, including any padding.
        pages.emplace_back(reinterpret_cast<const char*>(pix->samples), qsizetype(pix->stride) * pix->h);
    }
    return pages;
}

class FlattenedPageCacheTest : public ::testing::Test {
protected:
    void SetUp() override { FlattenedPageCache::instance().set_folder(dir.filePath(QStringLiteral("cache"))); }
    // An empty folder name turns the cache off. TearDown runs before the fixture's members are
    // destroyed, so the shared cache has let go of the folder by the time it is deleted.
    void TearDown() override { FlattenedPageCache::instance().set_folder({}); }

    // Stamped invoices (each page with a stamp annotation) and one plain page between them.
    std::vector<PdfFileItem> stamped_items(int files) {
        std::vector<PdfFileItem> items;
        for (int f = 0; f < files; ++f) {
            // Box and stamp move with the file number, so a page taken from the wrong file would
            // change the pixels. For f = 2 the box starts at x = 80 and the stamp at x = 360.
            PageSpec stamped{A4_W, A4_H, black_box(A4_H, 60 + f * 10, 50, 530, 400)};
            stamped.stamp = Stamp{400.0 - f * 20, 100, 500, 160};
            PageSpec plain{A4_W, A4_H, black_box(A4_H, 100, 100, 300, 300)};
            const QString file = dir.filePath(QStringLiteral("invoice_%1.pdf").arg(f));
            write_pdf(file, {stamped, plain});
            PdfFileItem item;
            item.file_path = file;
            item.page_count = 2;
            item.source_type = SourceType::PDF;
            items.push_back(item);
        }
        return items;
    }

    QString merge(const MergeService& service, const std::vector<PdfFileItem>& items, const QString& layout,
                  const QString& name, QStringList* steps = nullptr) {
        PrintConfig config;
        config.layout_mode = layout;
        // Cropping and cut guides are both on, so the comparisons cover flattened pages that go
        // through these steps too.
        config.crop_enabled = true;
        config.cut_guides_enabled = true;
        const QString out = dir.filePath(name);
        service.merge_files(items, config, out, [&](int value, int maximum, const QString& message) {
            if (steps) *steps << QStringLiteral("%1/%2 %3").arg(value).arg(maximum).arg(message);
        });
        return out;
    }

    QTemporaryDir dir;
};

// Flattening on several threads, and pages served from the cache, change nothing in
// the merged file's pages, sizes, pixels or progress.
TEST_F(FlattenedPageCacheTest, ThreadsAndTheCacheGiveTheSinglePassResult) {
    const auto items = stamped_items(5);
    for (const QString& layout : {PrintOptions::LAYOUT_TWO_UP, PrintOptions::LAYOUT_FOUR_UP}) {
        SCOPED_TRACE(layout.toStdString());
        FlattenedPageCache::instance().set_folder({});  // off: every page rendered, one thread
        QStringList one_steps;
        const QString one = merge(MergeService(1), items, layout, QStringLiteral("one.pdf"), &one_steps);

        FlattenedPageCache::instance().set_folder(dir.filePath(QStringLiteral("cache")));
        // The second round merges the same unchanged items, so it can take the pages that the
        // first one stored.
        for (const char* run : {"rendered", "cached"}) {
            SCOPED_TRACE(run);
            QStringList steps;
            const QString many = merge(MergeService(3), items, layout, QStringLiteral("many.pdf"), &steps);
            // Progress must come in the same order with three threads as with one, not in the
            // order in which threads finish.
            EXPECT_EQ(steps, one_steps);
            EXPECT_EQ(page_sizes(many), page_sizes(one));
            // Compared inside EXPECT_TRUE so that a failure prints a short message and not whole
            // pages of pixel bytes.
            EXPECT_TRUE(page_pixels(many) == page_pixels(one)) << "pixels differ";
        }
        // Guards the comparison itself: had nothing been stored, the "cached" round would have
        // proved nothing.
        EXPECT_GT(FlattenedPageCache::instance().size_bytes(), 0u);
    }
}

TEST_F(FlattenedPageCacheTest, AChangedFileIsRenderedAgain) {
    auto items = stamped_items(1);
    MergeService service(2);
    merge(service, items, PrintOptions::LAYOUT_TWO_UP, QStringLiteral("first.pdf"));
    // Page indexes start at 0, so this is the stamped page. It must be cached now, or the miss
    // checked after the rewrite would mean nothing.
    ASSERT_TRUE(FlattenedPageCache::instance().find(items[0].file_path, 0));

    // The same name, new content: its stamp is elsewhere now.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // a modification time of its own
    PageSpec moved{A4_W, A4_H, ""};
    moved.stamp = Stamp{60, 600, 160, 660};
    // Still two pages, to agree with the page_count of 2 that the item carries.
    write_pdf(items[0].file_path, {moved, PageSpec{A4_W, A4_H, ""}});
    // The miss comes straight after the write, with no merge in between: find() itself has to see
    // that the file changed.
    EXPECT_FALSE(FlattenedPageCache::instance().find(items[0].file_path, 0));

    const QString out = merge(service, items, PrintOptions::LAYOUT_TWO_UP, QStringLiteral("second.pdf"));
    // With the cache off, the reference merge has to render from the rewritten file.
    FlattenedPageCache::instance().set_folder({});
    const QString fresh = merge(MergeService(1), items, PrintOptions::LAYOUT_TWO_UP, QStringLiteral("fresh.pdf"));
    EXPECT_TRUE(page_pixels(out) == page_pixels(fresh));
}

TEST_F(FlattenedPageCacheTest, LeastRecentlyUsedPagesLeaveFirstAndClearDeletesTheFiles) {
    const auto items = stamped_items(3);
    const QString folder = dir.filePath(QStringLiteral("small"));
    FlattenedPageCache& cache = FlattenedPageCache::instance();
    // The limit of 2500 bytes holds two pages of 1000 but not three: the third store would reach
    // 3000, so one page has to go and 2000 bytes remain.
    cache.set_folder(folder, 2500);
    const std::string page(1000, 'x');
    cache.store(items[0].file_path, 0, page);
    cache.store(items[1].file_path, 0, page);
    ASSERT_TRUE(cache.find(items[0].file_path, 0));  // now the most recent
    cache.store(items[2].file_path, 0, page);        // pushes out the least recent: items[1]
    EXPECT_TRUE(cache.find(items[0].file_path, 0));
    EXPECT_FALSE(cache.find(items[1].file_path, 0));
    EXPECT_TRUE(cache.find(items[2].file_path, 0));
    EXPECT_EQ(cache.size_bytes(), 2000u);
    // The evicted page's file must be gone from disk as well, not just from the count of bytes.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 2);
    cache.clear();
    EXPECT_EQ(cache.size_bytes(), 0u);
    EXPECT_TRUE(QDir(folder).entryList(QDir::Files).isEmpty());
}

}  // namespace
