/*
 * Gathers the source pages of every item, puts them into one new qpdf document, and writes that to
 * a temporary file which is finally renamed to the target. Pages either follow one another at
 * their own size or are scaled into the cells of larger sheets; in the second case worker threads
 * flatten annotated pages and find crop boxes ahead of the placement. qpdf handles the page
 * structure, while MuPDF renders, wraps images and draws the cut guides. The guides need the
 * finished file, so they come after the writing and before the rename. Source documents have to
 * stay alive until the writer is done.
 */
#include "MergeService.h"

#include "core/OfdConverter.h"
#include "core/PageContentLimit.h"
#include "core/SheetLayout.h"
#include "services/FlattenedPageCache.h"

#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

namespace velumo {

namespace {

// Fixed notation because PDF content streams do not accept exponents; 0.5 becomes "0.5000" and the
// decimal sign is a point in any locale.
std::string number(double value) { return QString::number(value, 'f', 4).toStdString(); }

// The pages of PDF bytes written by MuPDF; the document owns its copy of the bytes.
PageObject first_page_of(const std::string& bytes, const QString& description) {
    return qpdf_call([&] {
        auto document = std::make_shared<QPDF>();
        document->setSuppressWarnings(true);
        document->processInputSource(std::make_shared<BufferInputSource>(description.toStdString(), bytes));
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*document).getAllPages();
        if (pages.empty()) throw ServiceError(QStringLiteral("生成的页面为空: %1").arg(description));
        // The page handle is usable only while its document lives, so the two travel together.
        return PageObject{document, pages.front()};
    });
}

// A one-page PDF of width x height points whose whole page shows image,
// serialised with garbage collection 4 and deflate.
std::string single_image_pdf(const MuPdfContext& ctx, fz_image* image, double width, double height) {
    PdfDocument document(ctx, ctx.call([&] { return pdf_create_document(ctx); }));
    PdfObj image_ref(ctx, ctx.call([&] { return pdf_add_image(ctx, document.get(), image); }));
    PdfObj resources(ctx, ctx.call([&] { return pdf_new_dict(ctx, document.get(), 1); }));
    ctx.call([&] {
        pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources.get(), PDF_NAME(XObject), 1);
        // The name must match the /Im0 drawn by the content stream below.
        pdf_dict_puts(ctx, xobjects, "Im0", image_ref.get());
    });
    // PDF draws an image into a unit square, so the matrix stretches that square to the page. For
    // 595 x 842 points it reads "595.0000 0 0 842.0000 0 0 cm".
    const std::string content = "q " + number(width) + " 0 0 " + number(height) + " 0 0 cm /Im0 Do Q\n";
    FzBuffer contents(ctx, ctx.call([&] {
        return fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(content.data()),
                                              content.size());
    }));
    PdfObj page(ctx, ctx.call([&] {
        return pdf_add_page(ctx, document.get(), fz_make_rect(0, 0, float(width), float(height)), 0, resources.get(),
                            contents.get());
    }));
    // pdf_add_page merely creates the page object; this puts it into the page tree, and a negative
    // position means the end.
    ctx.call([&] { pdf_insert_page(ctx, document.get(), -1, page.get()); });

    pdf_write_options options = pdf_default_write_options;
    options.do_garbage = 4;
    options.do_compress = 1;
    options.do_compress_images = 1;
    return write_pdf_to_memory(ctx, document.get(), options);
}

// Built from UTF-16 so that Chinese file names survive on Windows, where a narrow string would be
// read in the system's code page.
std::filesystem::path fs_path(const QString& path) { return std::filesystem::path(path.toStdU16String()); }

void report(const ProgressCallback& callback, int current, int total, const QString& message) {
    if (callback) callback(current, total, message);
}

// A PDF read once per merge; pages of it are placed later.
std::vector<QPDFPageObjectHelper> open_pdf_pages(const std::shared_ptr<QPDF>& document, const QString& path) {
    const QString name = QFileInfo(path).fileName();
    try {
        document->setSuppressWarnings(true);
        document->processFile(path.toUtf8().constData());
        std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*document).getAllPages();
        // Checked again here: the file may have changed since it was imported.
        for (size_t i = 0; i < pages.size(); ++i) PageContentLimit::check(pages[i], int(i + 1));
        return pages;
    } catch (const QPDFExc& error) {
        // An encrypted file gets its own message. This handler has to stand before the
        // std::exception one, which would otherwise catch QPDFExc as well.
        if (error.getErrorCode() == qpdf_e_password)
            throw ServiceError(QStringLiteral("PDF 文件已加密，无法读取: %1").arg(name));
        throw ServiceError(QStringLiteral("无法读取 PDF 文件 %1: %2").arg(name, QString::fromUtf8(error.what())));
    } catch (const std::exception& error) {
        throw ServiceError(QStringLiteral("无法读取 PDF 文件 %1: %2").arg(name, QString::fromUtf8(error.what())));
    }
}

// The page rendered with its annotations at the flattening zoom, as the bytes of a
// one-page PDF showing that picture. Uses a MuPDF context of its own: any thread may call it.
std::string flatten_to_pdf_bytes(const QString& pdf_path, int page_index) {
    MuPdfContext ctx;
    const QByteArray path = pdf_path.toUtf8();
    try {
        FzDocument document(ctx, ctx.call([&] { return fz_open_document(ctx, path.constData()); }));
        FzPage page(ctx, ctx.call([&] { return fz_load_page(ctx, document.get(), page_index); }));
        // Measured without the zoom, in points, so the new page keeps the old size and only the
        // picture gets finer. At a zoom of 3, a 595 x 842 page would give about 1785 x 2526 pixels
        // shown on 595 x 842 points.
        const fz_rect bounds = ctx.call([&] { return fz_bound_page(ctx, page.get()); });
        const float zoom = float(MergeService::ANNOTATION_FLATTEN_ZOOM);
        FzPixmap pixmap(ctx, ctx.call([&] {
            return fz_new_pixmap_from_page(ctx, page.get(), fz_scale(zoom, zoom), fz_device_rgb(ctx), 0);
        }));
        // The page is released before the document it belongs to, and both before the picture is
        // compressed, so they do not add to the memory in use at that point.
        page.reset();
        document.reset();
        FzImage image(ctx, ctx.call([&] { return fz_new_image_from_pixmap(ctx, pixmap.get(), nullptr); }));
        // The image holds its own reference to the pixels; this gives up the other one.
        pixmap.reset();
        return single_image_pdf(ctx, image.get(), double(bounds.x1) - bounds.x0, double(bounds.y1) - bounds.y0);
    } catch (const MuPdfError& error) {
        throw ServiceError(QStringLiteral("无法渲染 %1 的第 %2 页: %3")
                               .arg(QFileInfo(pdf_path).fileName())
                               .arg(page_index + 1)
                               .arg(error.message()));
    }
}

// A flattened page from the session's cache, or rendered and kept there.
std::shared_ptr<const std::string> flattened_page_bytes(const QString& pdf_path, int page_index) {
    FlattenedPageCache& cache = FlattenedPageCache::instance();
    // Nothing is locked between this lookup and the store, so two threads that miss the same page
    // both render it, and the later store replaces the earlier one.
    if (auto kept = cache.find(pdf_path, page_index)) return kept;
    auto bytes = std::make_shared<const std::string>(flatten_to_pdf_bytes(pdf_path, page_index));
    cache.store(pdf_path, page_index, *bytes);
    return bytes;
}

// The flattened page read into a document of its own (which a worker may do: the
// document is used by one thread at a time).
PageObject flattened_page(const QString& pdf_path, int page_index) {
    return first_page_of(*flattened_page_bytes(pdf_path, page_index), pdf_path);
}

// What the placement needs of one source page that takes time to find: the flattened
// page when it carries annotations, and its crop box when cropping is on.
struct PageWork {
    QString pdf_path;
    int page_index = 0;
    bool flatten = false;
    // Null when cropping is off. The pointer is borrowed, and several workers use the same object
    // at once, so it must outlive them.
    const PdfCropper* cropper = nullptr;
};

// Both parts stay empty for a page without annotations in a merge without cropping; the placement
// then uses the source page as it is.
struct PreparedWork {
    std::optional<PageObject> flattened;
    std::optional<PdfCropper::Rect> crop;
};

PreparedWork prepare(const PageWork& work) {
    PreparedWork prepared;
    if (work.flatten) prepared.flattened = flattened_page(work.pdf_path, work.page_index);
    // Detection looks at the page in the file, even when a flattened copy was just made.
    if (work.cropper) prepared.crop = work.cropper->_detect_crop_rect(work.pdf_path, work.page_index);
    return prepared;
}

// Prepares the pages of a merge on several threads ahead of their placement, which
// takes them in order. Workers stay at most `ahead` pages in front of the placement,
// so only a few rasters and page files are in memory at once. With one worker the
// placement prepares each page itself, on its own thread.
class PrepareAhead {
public:
    // The result slots are created before the first thread starts and their number does not
    // change, so workers and placement can refer to them by page index. At least one page ahead is
    // required: with zero, no worker could ever start and take would wait forever.
    PrepareAhead(std::vector<PageWork> pages, int workers, int ahead)
        : m_pages(std::move(pages)), m_results(m_pages.size()), m_ahead(std::max(1, ahead)) {
        if (workers < 2) return;
        // More threads than pages would have nothing to do; two pages on eight cores start two
        // threads.
        for (int w = 0; w < std::min<int>(workers, int(m_pages.size())); ++w)
            m_threads.emplace_back([this] { work(); });
    }

    // Also runs when the merge throws halfway. Workers finish the page they are on, start no
    // other, and are joined before the members they use are destroyed.
    ~PrepareAhead() {
        {
            const std::lock_guard lock(m_mutex);
            // Set under the mutex so that a worker cannot check the flag, miss the change and then
            // sleep through the notification.
            m_stop = true;
        }
        m_changed.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }

    // The index-th page's work, in order; rethrows what preparing it threw.
    PreparedWork take(size_t index) {
        // Without workers an exception from prepare reaches the caller directly.
        if (m_threads.empty()) return prepare(m_pages[index]);
        std::unique_lock lock(m_mutex);
        // Indexes must be taken from 0 upwards, each once. A second take of the same page finds
        // its slot reset and waits forever, and so does one beyond the window the workers may
        // fill.
        m_changed.wait(lock, [&] { return m_results[index].done; });
        Result result = std::move(m_results[index]);
        // A moved-from optional still counts as holding a value, so the slot is emptied outright
        // and frees what the page used.
        m_results[index] = Result{};
        // Moves the window on. With m_ahead at 8, taking page 3 sets this to 4, and workers may
        // then start pages up to index 11.
        m_taken = index + 1;
        lock.unlock();
        // Workers and the placement wait on the same condition variable, so waking just one could
        // reach a thread that still has to wait.
        m_changed.notify_all();
        // Rethrown after the lock is released, on the thread that places the pages, so a failure
        // surfaces at its page's turn.
        if (result.error) std::rethrow_exception(result.error);
        return std::move(result.prepared);
    }

private:
    // Either prepared or error is meaningful once done is true; before that a worker may still be
    // busy with the page.
    struct Result {
        bool done = false;
        PreparedWork prepared;
        std::exception_ptr error;
    };

    void work() {
        for (;;) {
            size_t index = 0;
            {
                std::unique_lock lock(m_mutex);
                // A worker sleeps while the window is full. Running out of pages also ends the
                // wait, so that idle workers leave instead of waiting for the destructor.
                m_changed.wait(lock, [&] { return m_stop || m_next >= m_pages.size() || m_next < m_taken + m_ahead; });
                if (m_stop || m_next >= m_pages.size()) return;
                index = m_next++;
            }
            Result result;
            try {
                // Runs without the lock, which is what lets pages be prepared in parallel. The
                // page list is not changed after construction, so reading it here needs no lock.
                result.prepared = prepare(m_pages[index]);
            } catch (...) {
                // An exception leaving a thread function would end the program, so it is stored
                // for take to rethrow.
                result.error = std::current_exception();
            }
            result.done = true;
            {
                const std::lock_guard lock(m_mutex);
                m_results[index] = std::move(result);
            }
            m_changed.notify_all();
        }
    }

    std::vector<PageWork> m_pages;
    std::vector<Result> m_results;
    size_t m_ahead;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    // The next page no worker has claimed, guarded by m_mutex like m_taken and m_stop. It runs at
    // most m_ahead pages past m_taken.
    size_t m_next = 0;
    size_t m_taken = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

}  // namespace

QString MergeService::merge_files(const std::vector<PdfFileItem>& file_items, const PrintConfig& config,
                                  const QString& output_path, const ProgressCallback& progress_callback) const {
    if (file_items.empty()) throw ServiceError(QStringLiteral("没有可合并的发票文件"));

    // Every source is opened before any output exists, so an unreadable file ends the merge
    // without touching the target.
    const std::vector<SourcePage> pages = _collect_pages(file_items);
    std::optional<PdfCropper> cropper;
    if (config.crop_enabled) cropper.emplace();
    const PdfCropper* crop = cropper ? &*cropper : nullptr;
    const int pages_per_sheet = SheetLayout::pages_per_sheet(config.layout_mode);
    // A negative count marks an unknown layout, zero means pages in sequence, and a positive one
    // is the number of cells on a sheet.
    if (pages_per_sheet < 0)
        throw NotImplementedLayoutError(QStringLiteral("暂不支持的拼版模式: %1").arg(config.layout_mode));

    auto output = qpdf_call([] {
        auto document = std::make_shared<QPDF>();
        document->emptyPDF();
        return document;
    });
    // Holds the placed pages, and through them their documents, until the writer has run: qpdf may
    // read the streams of foreign pages only while writing.
    std::vector<PageObject> keep;
    if (pages_per_sheet == 0)
        _merge_in_sequence(*output, pages, crop, progress_callback, keep);
    else
        _merge_n_up(output, pages, config, pages_per_sheet, crop, progress_callback, keep);

    const int total = static_cast<int>(pages.size());
    if (total > 0) report(progress_callback, total, total, QStringLiteral("正在写入合并结果"));

    // The new file is completed beside the target and only then renamed over
    // it, so a failure never leaves a truncated file where a good one stood.
    const QFileInfo target(output_path);
    if (!QDir().mkpath(target.absolutePath()))
        throw ServiceError(QStringLiteral("无法创建输出文件夹: %1").arg(target.absolutePath()));
    // Placed in the target's own folder because a rename works within one volume. The X letters
    // become a unique part, as in ".out.pdf.a1B2c3.tmp". Any exception from here on lets the
    // destructor delete the file.
    QTemporaryFile temporary(target.absoluteDir().filePath(QStringLiteral(".%1.XXXXXX.tmp").arg(target.fileName())));
    if (!temporary.open())
        throw ServiceError(QStringLiteral("无法写入文件 %1: %2").arg(output_path, temporary.errorString()));
    const QString temporary_path = temporary.fileName();
    temporary.close();

    // The writer keeps the name's pointer (and reads it again while writing).
    const QByteArray temporary_name = temporary_path.toUtf8();
    // The writer ends with this scope, before the guides open the same file by name.
    qpdf_call([&] {
        QPDFWriter writer(*output, temporary_name.constData());
        writer.write();
    });
    if (config.cut_guides_enabled && pages_per_sheet > 0) _add_cut_guides(temporary_path, config);

    // QTemporaryFile creates files readable by their owner alone; the result should be readable by
    // others like an ordinary document.
    QFile::setPermissions(temporary_path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    std::error_code error;
    // Replaces an existing target. The overload with an error code is used so that a failure
    // becomes a ServiceError.
    std::filesystem::rename(fs_path(temporary_path), fs_path(output_path), error);
    if (error)
        throw ServiceError(
            QStringLiteral("无法写入文件 %1: %2").arg(output_path, QString::fromLocal8Bit(error.message().c_str())));
    // The file now bears its final name, so nothing is left for the destructor to delete.
    temporary.setAutoRemove(false);
    return output_path;
}

std::vector<SourcePage> MergeService::_collect_pages(const std::vector<PdfFileItem>& file_items) const {
    std::vector<SourcePage> pages;
    for (const PdfFileItem& item : file_items) {
        // An image counts as a single page with index 0, wrapped in a PDF of its own.
        if (item.source_type == SourceType::IMAGE) {
            pages.push_back({_build_image_page(item.file_path), item.file_path, 0});
            continue;
        }
        // An OFD file is placed from its converted PDF; flattening and cropping reopen that too.
        const QString pdf_path =
            item.source_type == SourceType::OFD ? OfdConverter::cached_pdf(item.file_path) : item.file_path;
        // All pages of a file share this document, and each page keeps it alive through its own
        // pointer.
        auto document = std::make_shared<QPDF>();
        const std::vector<QPDFPageObjectHelper> file_pages = open_pdf_pages(document, pdf_path);
        for (size_t i = 0; i < file_pages.size(); ++i)
            pages.push_back({PageObject{document, file_pages[i]}, pdf_path, static_cast<int>(i)});
    }
    return pages;
}

void MergeService::_merge_in_sequence(QPDF& output, const std::vector<SourcePage>& pages, const PdfCropper* cropper,
                                      const ProgressCallback& progress_callback, std::vector<PageObject>& keep) const {
    const int total = static_cast<int>(pages.size());
    QPDFPageDocumentHelper output_pages(output);
    for (int i = 0; i < total; ++i) {
        // Flattening is switched off here: a page added whole can carry its annotations along,
        // unlike one drawn into a sheet. Cropping, when on, happens on this thread.
        PageObject prepared = _prepare_source_page(pages[i], cropper, false);
        qpdf_call([&] { output_pages.addPage(prepared.page, false); });
        keep.push_back(std::move(prepared));
        report(progress_callback, i + 1, total, QStringLiteral("正在合并页面 %1/%2").arg(i + 1).arg(total));
    }
}

void MergeService::_merge_n_up(const std::shared_ptr<QPDF>& output, const std::vector<SourcePage>& pages,
                               const PrintConfig& config, int pages_per_sheet, const PdfCropper* cropper,
                               const ProgressCallback& progress_callback, std::vector<PageObject>& keep) const {
    const SheetLayout::Sheet layout = SheetLayout::sheet(config, pages_per_sheet);

    const int total = static_cast<int>(pages.size());
    // Annotated pages are flattened, and crop boxes found, on every core ahead of their turn.
    std::vector<PageWork> work;
    work.reserve(pages.size());
    for (const SourcePage& page : pages)
        work.push_back({page.file_path, page.page_index, _has_annotations(page.page), cropper});
    // A positive m_threads overrides the number of cores. With 8 workers, up to 16 pages are
    // prepared ahead.
    const int workers = m_threads > 0 ? m_threads : std::max(1, QThread::idealThreadCount());
    PrepareAhead ahead(std::move(work), workers, 2 * workers);

    QPDFPageDocumentHelper output_pages(*output);
    // Five pages at two per sheet give sheets starting at pages 0, 2 and 4; the last one keeps an
    // empty cell.
    for (int first = 0; first < total; first += pages_per_sheet) {
        PageObject sheet = qpdf_call([&] { return PageObject::blank(output, layout.width, layout.height); });
        for (int j = 0; j < pages_per_sheet && first + j < total; ++j) {
            const SourcePage& source = pages[size_t(first + j)];
            PreparedWork ready = ahead.take(size_t(first + j));
            PageObject prepared = ready.flattened ? std::move(*ready.flattened) : source.page;
            // Uses the box found by the worker, so the page is not examined a second time.
            if (cropper) prepared = PdfCropper::crop_to(prepared, ready.crop);
            const QPointF cell = layout.cell_origin(j);
            // Measured after cropping, so the scale fits the part that remains and not the full
            // page.
            const auto [width, height] = qpdf_call([&] { return prepared.media_box_size(); });
            const SheetLayout::Placement placement = SheetLayout::place(
                width, height, cell.x(), cell.y(), layout.cell_width, layout.cell_height, config.scale_mode);
            // Scales evenly and then shifts, without rotation. With scale 0.5 and an offset of
            // (20, 30), the point (100, 200) lands on (70, 130).
            const QPDFMatrix matrix(placement.scale, 0, 0, placement.scale, placement.x, placement.y);
            qpdf_call([&] { sheet.place(prepared, matrix); });
            keep.push_back(std::move(prepared));
            const int processed = first + j + 1;
            report(progress_callback, processed, total,
                   QStringLiteral("正在拼版处理页面 %1/%2").arg(processed).arg(total));
        }
        qpdf_call([&] { output_pages.addPage(sheet.page, false); });
    }
}

PageObject MergeService::_prepare_source_page(const SourcePage& source, const PdfCropper* cropper, bool flatten) const {
    PageObject page = source.page;
    // Flattening comes before cropping, so the crop applies to the page that is really placed.
    if (flatten && _has_annotations(page)) page = _flatten_annotated_page(source.file_path, source.page_index);
    if (!cropper) return page;
    return cropper->apply_crop(page, source.file_path, source.page_index);
}

PageObject MergeService::_build_image_page(const QString& image_path) {
    MuPdfContext ctx;
    const QByteArray path = image_path.toUtf8();
    std::string bytes;
    try {
        FzImage image(ctx, ctx.call([&] { return fz_new_image_from_file(ctx, path.constData()); }));
        // An image that states no resolution is taken as 96 dpi. At 150 dpi, 1240 pixels become
        // 595.2 points; without a resolution, 960 pixels become 720 points.
        const int x_res = image->xres > 0 ? image->xres : 96;
        const int y_res = image->yres > 0 ? image->yres : 96;
        const double width = image->w * 72.0 / std::max(x_res, 1);
        const double height = image->h * 72.0 / std::max(y_res, 1);
        bytes = single_image_pdf(ctx, image.get(), width, height);
    } catch (const MuPdfError& error) {
        throw ServiceError(
            QStringLiteral("无法读取图片 %1: %2").arg(QFileInfo(image_path).fileName(), error.message()));
    }
    return first_page_of(bytes, image_path);
}

bool MergeService::_has_annotations(const PageObject& page) {
    return qpdf_call([&] {
        // A page without this key yields a null object, which is not an array and so counts as
        // having no annotations, as does an empty array.
        QPDFObjectHandle annots = QPDFObjectHandle(page.page.getObjectHandle()).getKey("/Annots");
        return annots.isArray() && annots.getArrayNItems() > 0;
    });
}

PageObject MergeService::_flatten_annotated_page(const QString& pdf_path, int page_index) {
    return flattened_page(pdf_path, page_index);
}

void MergeService::_add_cut_guides(const QString& pdf_path, const PrintConfig& config) {
    const int pages_per_sheet = SheetLayout::pages_per_sheet(config.layout_mode);
    // With fewer than two cells there is nothing to cut apart.
    if (pages_per_sheet < 2) return;
    const SheetLayout::Sheet layout = SheetLayout::sheet(config, pages_per_sheet);

    MuPdfContext ctx;
    const QByteArray path = pdf_path.toUtf8();
    PdfDocument document(ctx, ctx.call([&] { return pdf_open_document(ctx, path.constData()); }));
    const int count = ctx.call([&] { return pdf_count_pages(ctx, document.get()); });
    for (int i = 0; i < count; ++i) {
        FzPage page(ctx, ctx.call([&] { return fz_load_page(ctx, &document->super, i); }));
        // The cast holds because the document was opened as a PDF and fz_page is the first member
        // of pdf_page.
        _draw_cut_guides(ctx, reinterpret_cast<pdf_page*>(page.get()), layout);
    }
    ctx.call([&] {
        pdf_write_options options = pdf_default_write_options;
        // Appends the changes to the file. The document still reads from that same path, so
        // rewriting it in full would destroy its own source.
        options.do_incremental = 1;
        pdf_save_document(ctx, document.get(), path.constData(), &options);
    });
}

void MergeService::_draw_cut_guides(const MuPdfContext& ctx, pdf_page* page, const SheetLayout::Sheet& layout) {
    const fz_rect bounds = ctx.call([&] { return fz_bound_page(ctx, &page->super); });
    // Keep the graphics state of the placed pages away from the guides.
    ctx.call([&] {
        pdf_document* doc = page->doc;
        pdf_obj* old_contents = pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
        // Becomes "q", the old streams, "Q". Viewers run the streams of the array as one, so a
        // scale left set by a placed page ends at the Q. Two old streams give four entries.
        pdf_obj* contents = pdf_new_array(ctx, doc, 4);
        fz_buffer* open = nullptr;
        fz_buffer* close = nullptr;
        // fz_try is built on setjmp; without fz_var the pointers could have stale values in the
        // cleanup after an error.
        fz_var(open);
        fz_var(close);
        fz_try(ctx) {
            open = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>("q\n"), 2);
            close = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>("\nQ\n"), 3);
            pdf_array_push_drop(ctx, contents, pdf_add_stream(ctx, doc, open, nullptr, 0));
            // A page's contents may be an array of streams, a single stream or absent; in the last
            // case just the q and Q remain.
            if (pdf_is_array(ctx, old_contents)) {
                for (int i = 0, n = pdf_array_len(ctx, old_contents); i < n; ++i)
                    pdf_array_push(ctx, contents, pdf_array_get(ctx, old_contents, i));
            } else if (old_contents) {
                pdf_array_push(ctx, contents, old_contents);
            }
            pdf_array_push_drop(ctx, contents, pdf_add_stream(ctx, doc, close, nullptr, 0));
            pdf_dict_put(ctx, page->obj, PDF_NAME(Contents), contents);
        }
        fz_always(ctx) {
            fz_drop_buffer(ctx, open);
            fz_drop_buffer(ctx, close);
            // The page dictionary took its own reference, so this one is dropped on success as
            // well as on failure.
            pdf_drop_obj(ctx, contents);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
    const double page_width = double(bounds.x1) - bounds.x0;
    const double page_height = double(bounds.y1) - bounds.y0;
    // Must follow the wrapping above: each line is appended to the contents array, which a page
    // with a single stream would not have before.
    for (const QLineF& line :
         SheetLayout::cut_guide_lines(page_width, page_height, layout.margin, layout.spacing, layout.columns,
                                      layout.rows, layout.cell_width, layout.cell_height))
        _draw_segmented_line(ctx, page, line.p1(), line.p2(), CUT_GUIDE_COLOR, CUT_GUIDE_DASH, CUT_GUIDE_GAP);
}

void MergeService::_draw_segmented_line(const MuPdfContext& ctx, pdf_page* page, QPointF start, QPointF end,
                                        const float color[3], double dash_length, double gap_length) {
    fz_matrix page_ctm = fz_identity;
    ctx.call([&] {
        fz_rect mediabox;
        pdf_page_transform(ctx, page, &mediabox, &page_ctm);
    });
    // MuPDF page coordinates back to the page's own PDF coordinates.
    const fz_matrix to_pdf = fz_invert_matrix(page_ctm);
    // MuPDF measures y downwards from the top and PDF upwards from the bottom. On an unrotated
    // page 842 points high with its origin at zero, y = 100 becomes 742.
    const auto pdf_point = [&](QPointF p) {
        const fz_point q = fz_transform_point(fz_make_point(float(p.x()), float(p.y())), to_pdf);
        return number(q.x) + " " + number(q.y);
    };
    // Sets a solid line with flat ends, because the dashes are drawn as separate segments and a
    // projecting cap would lengthen each one.
    std::string shape = "q " + number(color[0]) + " " + number(color[1]) + " " + number(color[2]) + " RG " +
                        number(CUT_GUIDE_LINE_WIDTH) + " w [] 0 d 0 J\n";
    // Each segment adds a path of its own, and the single S at the end strokes them together.
    for (const QLineF& segment : SheetLayout::dash_segments(start, end, dash_length, gap_length))
        shape += pdf_point(segment.p1()) + " m " + pdf_point(segment.p2()) + " l\n";
    shape += "S Q\n";

    ctx.call([&] {
        fz_buffer* buffer =
            fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(shape.data()), shape.size());
        fz_try(ctx) {
            pdf_obj* contents = pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
            // Appended after the closing Q, so the guides lie on top of the placed pages and use
            // the page's plain coordinates.
            pdf_array_push_drop(ctx, contents, pdf_add_stream(ctx, page->doc, buffer, nullptr, 0));
        }
        fz_always(ctx) { fz_drop_buffer(ctx, buffer); }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

}  // namespace velumo
