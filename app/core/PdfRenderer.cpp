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

void PdfRenderer::write_png(const QString& path, const unsigned char* samples, int width, int height, int channels,
                            qsizetype stride, int level) {
    // Rows are filtered with "Up": nearly free, and it turns the repeated rows of a
    // page into zeros that even the fastest zlib level packs tightly.
    const qsizetype row_bytes = qsizetype(width) * channels;
    z_stream stream{};
    if (deflateInit(&stream, level) != Z_OK) throw ServiceError(QStringLiteral("PNG 压缩初始化失败: %1").arg(path));
    QByteArray compressed;
    compressed.resize(qsizetype(deflateBound(&stream, uLong((row_bytes + 1) * height))) + 64);
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = uInt(compressed.size());
    std::vector<unsigned char> row(size_t(row_bytes) + 1);
    for (int y = 0; y < height; ++y) {
        const unsigned char* current = samples + y * stride;
        if (y == 0) {
            row[0] = 0;
            std::copy(current, current + row_bytes, row.begin() + 1);
        } else {
            const unsigned char* above = current - stride;
            row[0] = 2;
            for (qsizetype x = 0; x < row_bytes; ++x)
                row[size_t(x) + 1] = static_cast<unsigned char>(current[x] - above[x]);
        }
        stream.next_in = row.data();
        stream.avail_in = uInt(row.size());
        if (deflate(&stream, y + 1 == height ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR) {
            deflateEnd(&stream);
            throw ServiceError(QStringLiteral("PNG 压缩失败: %1").arg(path));
        }
    }
    if (height == 0) deflate(&stream, Z_FINISH);
    compressed.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);

    QByteArray header;
    append_be32(header, quint32(width));
    append_be32(header, quint32(height));
    header.append(char(8)).append(char(channels == 1 ? 0 : 2)).append(char(0)).append(char(0)).append(char(0));

    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", compressed);
    append_chunk(png, "IEND", QByteArray());

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(png) != png.size() || !file.commit())
        throw ServiceError(
            QStringLiteral("无法写入预览图片 %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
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
    FzPixmap pixmap(ctx, ctx.call([&] {
        fz_colorspace* space = monochrome_enabled ? fz_device_gray(ctx) : fz_device_rgb(ctx);
        return fz_new_pixmap_from_page(ctx, page.get(), matrix, space, 0);
    }));
    page.reset();
    PdfRenderer::write_png(image_path, fz_pixmap_samples(ctx, pixmap.get()), fz_pixmap_width(ctx, pixmap.get()),
                           fz_pixmap_height(ctx, pixmap.get()), fz_pixmap_components(ctx, pixmap.get()),
                           fz_pixmap_stride(ctx, pixmap.get()));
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

    MuPdfContext ctx;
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
                        own.emplace();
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
