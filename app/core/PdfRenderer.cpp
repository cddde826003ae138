#include "PdfRenderer.h"

#include "utils/MuPdfContext.h"
#include "utils/ServiceError.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QThread>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velumo {

namespace {

void append_be32(QByteArray& out, quint32 value) {
    out.append(char(value >> 24)).append(char(value >> 16)).append(char(value >> 8)).append(char(value));
}

void append_chunk(QByteArray& out, const char type[4], const QByteArray& data) {
    append_be32(out, quint32(data.size()));
    const qsizetype start = out.size();
    out.append(type, 4).append(data);
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(out.constData() + start), uInt(out.size() - start));
    append_be32(out, quint32(crc));
}

}  // namespace

QString PdfRenderer::page_file_name(int index) {
    return QStringLiteral("page_%1.png").arg(index, 3, 10, QLatin1Char('0'));
}

double PdfRenderer::_resolve_page_zoom(double page_width, double page_height, double fallback_zoom,
                                       std::optional<QSize> target_size) {
    if (!target_size || target_size->width() <= 0 || target_size->height() <= 0) return fallback_zoom;
    const double required = std::max(target_size->width() * TARGET_OVERSAMPLE_FACTOR / std::max(page_width, 1.0),
                                     target_size->height() * TARGET_OVERSAMPLE_FACTOR / std::max(page_height, 1.0));
    return std::min(MAX_PREVIEW_ZOOM, std::max(fallback_zoom, required));
}

namespace {

// A PNG file written a few rows at a time, so a page never has to be in memory whole.
// Rows are filtered with "Up": nearly free, and it turns the repeated rows of a page into
// zeros that even the fastest zlib level packs tightly.
class PngRows {
public:
    PngRows(QString path, int width, int height, int channels, int level)
        : m_path(std::move(path)),
          m_width(width),
          m_height(height),
          m_channels(channels),
          m_row_bytes(qsizetype(width) * channels),
          m_filtered(size_t(m_row_bytes) + 1),
          m_previous(size_t(m_row_bytes)) {
        if (deflateInit(&m_stream, level) != Z_OK)
            throw ServiceError(QStringLiteral("PNG 压缩初始化失败: %1").arg(m_path));
    }
    ~PngRows() { deflateEnd(&m_stream); }
    PngRows(const PngRows&) = delete;
    PngRows& operator=(const PngRows&) = delete;

    void add(const unsigned char* samples, int rows, qsizetype stride) {
        for (int r = 0; r < rows; ++r, ++m_rows_done) {
            const unsigned char* current = samples + r * stride;
            m_filtered[0] = m_rows_done == 0 ? 0 : 2;
            for (qsizetype x = 0; x < m_row_bytes; ++x)
                m_filtered[size_t(x) + 1] =
                    static_cast<unsigned char>(m_rows_done == 0 ? current[x] : current[x] - m_previous[size_t(x)]);
            std::copy(current, current + m_row_bytes, m_previous.begin());
            deflate_input(m_filtered.data(), m_filtered.size(), m_rows_done + 1 == m_height ? Z_FINISH : Z_NO_FLUSH);
        }
    }

    void finish() {
        if (m_height == 0) deflate_input(nullptr, 0, Z_FINISH);
        QByteArray header;
        append_be32(header, quint32(m_width));
        append_be32(header, quint32(m_height));
        header.append(char(8)).append(char(m_channels == 1 ? 0 : 2)).append(char(0)).append(char(0)).append(char(0));
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        append_chunk(png, "IHDR", header);
        append_chunk(png, "IDAT", m_compressed);
        append_chunk(png, "IEND", QByteArray());
        QSaveFile file(m_path);
        if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
            throw ServiceError(
                QStringLiteral("无法写入预览图片 %1: %2").arg(QDir::toNativeSeparators(m_path), file.errorString()));
    }

private:
    void deflate_input(const unsigned char* data, size_t size, int flush) {
        m_stream.next_in = const_cast<Bytef*>(data);
        m_stream.avail_in = uInt(size);
        do {
            unsigned char out[64 * 1024];
            m_stream.next_out = out;
            m_stream.avail_out = sizeof out;
            if (deflate(&m_stream, flush) == Z_STREAM_ERROR)
                throw ServiceError(QStringLiteral("PNG 压缩失败: %1").arg(m_path));
            m_compressed.append(reinterpret_cast<const char*>(out), qsizetype(sizeof out - m_stream.avail_out));
        } while (m_stream.avail_out == 0);
    }

    QString m_path;
    int m_width;
    int m_height;
    int m_channels;
    qsizetype m_row_bytes;
    std::vector<unsigned char> m_filtered;
    std::vector<unsigned char> m_previous;
    z_stream m_stream{};
    QByteArray m_compressed;
    int m_rows_done = 0;
};

// Rows of a page image rendered at a time: a full A4 page at 300 dots per inch is 26 MB,
// and every thread rendering one at once would hold one each.
constexpr int BAND_ROWS = 512;

// Each page's pictures are decoded for that page; a merged sheet of flattened invoices holds
// two or four of 24 MB each, and a store the default size per rendering thread kept
// hundreds of megabytes of them for no later use. Rendering threads share this limit.
constexpr size_t RENDER_STORE_LIMIT = 64u * 1024u * 1024u;

}  // namespace

void PdfRenderer::write_png(const QString& path, const unsigned char* samples, int width, int height, int channels,
                            qsizetype stride, int level) {
    PngRows png(path, width, height, channels, level);
    png.add(samples, height, stride);
    png.finish();
}

namespace {

// Renders one page (0-based) of an open document into its image file.
void render_page_file(const MuPdfContext& ctx, fz_document* document, int index, const QString& image_path, double zoom,
                      std::optional<QSize> target_size, bool monochrome_enabled) {
    FzPage page(ctx, ctx.call([&] { return fz_load_page(ctx, document, index); }));
    const fz_rect bounds = ctx.call([&] { return fz_bound_page(ctx, page.get()); });
    const double page_zoom =
        PdfRenderer::_resolve_page_zoom(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0, zoom, target_size);
    const fz_matrix matrix = fz_scale(float(page_zoom), float(page_zoom));
    // The page is read once into a display list and drawn band by band, each band as
    // fz_new_pixmap_from_page would draw that part of the whole page.
    FzDisplayList list(ctx, ctx.call([&] { return fz_new_display_list_from_page(ctx, page.get()); }));
    page.reset();
    const fz_irect area = fz_round_rect(fz_transform_rect(bounds, matrix));
    const int width = area.x1 - area.x0;
    const int height = area.y1 - area.y0;
    fz_colorspace* space = monochrome_enabled ? fz_device_gray(ctx) : fz_device_rgb(ctx);
    PngRows png(image_path, width, height, fz_colorspace_n(ctx, space), PdfRenderer::PNG_COMPRESSION_LEVEL);
    for (int top = area.y0; top < area.y1; top += BAND_ROWS) {
        const fz_irect band{area.x0, top, area.x1, std::min(top + BAND_ROWS, area.y1)};
        FzPixmap pixmap(ctx, ctx.call([&] { return fz_new_pixmap_with_bbox(ctx, space, band, nullptr, 0); }));
        ctx.call([&] {
            fz_clear_pixmap_with_value(ctx, pixmap.get(), 0xFF);
            fz_device* device = fz_new_draw_device(ctx, matrix, pixmap.get());
            fz_try(ctx) {
                fz_run_display_list(ctx, list.get(), device, fz_identity, fz_infinite_rect, nullptr);
                fz_close_device(ctx, device);
            }
            fz_always(ctx) { fz_drop_device(ctx, device); }
            fz_catch(ctx) { fz_rethrow(ctx); }
        });
        png.add(fz_pixmap_samples(ctx, pixmap.get()), band.y1 - band.y0, fz_pixmap_stride(ctx, pixmap.get()));
    }
    png.finish();
}

// What the workers share: the next page to take, and each page's outcome.
struct RenderQueue {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<int> state;  // 0 pending, 1 written, 2 failed
    std::vector<std::exception_ptr> errors;
    std::atomic<int> next{0};
    std::atomic<bool> stop{false};

    void finish(int index, std::exception_ptr error) {
        {
            const std::lock_guard lock(mutex);
            state[size_t(index)] = error ? 2 : 1;
            errors[size_t(index)] = std::move(error);
        }
        changed.notify_all();
    }
};

}  // namespace

PreviewDocument PdfRenderer::render_document(const QString& pdf_path, const QString& output_dir, double zoom,
                                             std::optional<QSize> target_size, bool monochrome_enabled,
                                             const ProgressCallback& progress_callback) const {
    if (!QDir().mkpath(output_dir))
        throw ServiceError(QStringLiteral("无法创建预览目录: %1").arg(QDir::toNativeSeparators(output_dir)));

    MuPdfContext ctx(MuPdfContext::DEFAULT_MEMORY_LIMIT, RENDER_STORE_LIMIT);
    const QByteArray path_bytes = pdf_path.toUtf8();
    FzDocument document(ctx, ctx.call([&] { return fz_open_document(ctx, path_bytes.constData()); }));
    const int page_count = ctx.call([&] { return fz_count_pages(ctx, document.get()); });

    PreviewDocument result;
    result.pdf_path = pdf_path;
    const QDir folder(output_dir);
    const auto report = [&](int index) {
        result.pages.append(PreviewPage{index, folder.filePath(page_file_name(index))});
        if (progress_callback)
            progress_callback(index, page_count, QStringLiteral("正在渲染预览页 %1/%2").arg(index).arg(page_count));
    };

    const int workers = std::min(m_threads > 0 ? m_threads : std::max(1, QThread::idealThreadCount()), page_count);
    if (workers <= 1) {
        for (int index = 1; index <= page_count; ++index) {
            render_page_file(ctx, document.get(), index - 1, folder.filePath(page_file_name(index)), zoom, target_size,
                             monochrome_enabled);
            report(index);
        }
        return result;
    }

    // Each worker has a context and a document of its own: MuPDF objects are never shared
    // between threads, and nothing needs a lock but the queue.
    RenderQueue queue;
    queue.state.assign(size_t(page_count), 0);
    queue.errors.resize(size_t(page_count));
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            std::optional<MuPdfContext> own;
            std::optional<FzDocument> own_document;
            for (int index; !queue.stop && (index = queue.next++) < page_count;) {
                try {
                    if (!own_document) {
                        own.emplace(MuPdfContext::DEFAULT_MEMORY_LIMIT, RENDER_STORE_LIMIT / size_t(workers));
                        own_document.emplace(*own,
                                             own->call([&] { return fz_open_document(*own, path_bytes.constData()); }));
                    }
                    render_page_file(*own, own_document->get(), index, folder.filePath(page_file_name(index + 1)), zoom,
                                     target_size, monochrome_enabled);
                    queue.finish(index, nullptr);
                } catch (...) {
                    queue.stop = true;
                    queue.finish(index, std::current_exception());
                }
            }
        });
    }
    const auto join_all = [&] {
        queue.stop = true;
        for (std::thread& thread : threads) thread.join();
    };
    for (int index = 1; index <= page_count; ++index) {
        int state = 0;
        {
            std::unique_lock lock(queue.mutex);
            queue.changed.wait(lock, [&] { return queue.state[size_t(index - 1)] != 0; });
            state = queue.state[size_t(index - 1)];
        }
        if (state == 2) {
            join_all();
            // As with one thread: no page after the failed one is left behind.
            for (int later = index + 1; later <= page_count; ++later)
                if (queue.state[size_t(later - 1)] == 1) QFile::remove(folder.filePath(page_file_name(later)));
            std::rethrow_exception(queue.errors[size_t(index - 1)]);
        }
        try {
            report(index);
        } catch (...) {
            join_all();
            throw;
        }
    }
    join_all();
    return result;
}

}  // namespace velumo
