/*
 * Exercises the MuPDF wrapper against the real library. Calls go through ctx.call, which turns a
 * MuPDF failure into a C++ exception, and results are held by handles that drop them at scope end.
 * The context's byte count shows whether anything was left behind.
 */
#include "utils/MuPdfContext.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace velumo;

TEST(MuPdfContextTest, MuPdfExceptionsBecomeErrorsAndHandlesAreDropped) {
    MuPdfContext ctx;
    EXPECT_THROW(ctx.call([&] { return fz_open_document(ctx, "/no/such/file.pdf"); }), MuPdfError);

    // A document made and dropped through handles leaves nothing allocated behind.
    const size_t before = ctx.bytes_in_use();
    {
        PdfDocument doc(ctx, ctx.call([&] { return pdf_create_document(ctx); }));
        ctx.call([&] {
            pdf_obj* resources = pdf_new_dict(ctx, doc.get(), 1);
            fz_buffer* contents = fz_new_buffer(ctx, 16);
            pdf_obj* page = pdf_add_page(ctx, doc.get(), fz_make_rect(0, 0, 100, 100), 0, resources, contents);
            pdf_insert_page(ctx, doc.get(), -1, page);
            // These references belong to the test; the inserted page keeps what it needs, and
            // skipping a drop would leave bytes in use.
            pdf_drop_obj(ctx, page);
            pdf_drop_obj(ctx, resources);
            fz_drop_buffer(ctx, contents);
        });
        EXPECT_EQ(ctx.call([&] { return pdf_count_pages(ctx, doc.get()); }), 1);
    }
    // MuPDF's store may still cache objects after the document is gone, so it is emptied before
    // comparing.
    fz_empty_store(ctx);
    EXPECT_EQ(ctx.bytes_in_use(), before);
}

TEST(MuPdfContextTest, AllocationsPastTheLimitFailCleanly) {
    MuPdfContext ctx(size_t(64) << 20);
    // At three bytes per pixel this needs 1.2 billion bytes, far above the 64 MiB limit.
    EXPECT_THROW(ctx.call([&] { return fz_new_pixmap(ctx, fz_device_rgb(ctx), 20000, 20000, nullptr, 0); }),
                 MuPdfError);
    // The context stays usable after the refusal.
    FzPixmap small(ctx, ctx.call([&] { return fz_new_pixmap(ctx, fz_device_rgb(ctx), 10, 10, nullptr, 0); }));
    EXPECT_EQ(fz_pixmap_width(ctx, small.get()), 10);
}
