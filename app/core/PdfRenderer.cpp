#include "PdfRenderer.h"

#include "utils/MuPdfContext.h"
#include "utils/ServiceError.h"

#include <QDir>
#include <QSaveFile>

#include <zlib.h>

#include <algorithm>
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
    for (int index = 1; index <= page_count; ++index) {
        FzPage page(ctx, ctx.call([&] { return fz_load_page(ctx, document.get(), index - 1); }));
        const fz_rect bounds = ctx.call([&] { return fz_bound_page(ctx, page.get()); });
        const double page_zoom = _resolve_page_zoom(bounds.x1 - bounds.x0, bounds.y1 - bounds.y0, zoom, target_size);
        const fz_matrix matrix = fz_scale(float(page_zoom), float(page_zoom));
        FzPixmap pixmap(ctx, ctx.call([&] {
            fz_colorspace* space = monochrome_enabled ? fz_device_gray(ctx) : fz_device_rgb(ctx);
            return fz_new_pixmap_from_page(ctx, page.get(), matrix, space, 0);
        }));
        page.reset();
        const QString image_path = folder.filePath(page_file_name(index));
        write_png(image_path, fz_pixmap_samples(ctx, pixmap.get()), fz_pixmap_width(ctx, pixmap.get()),
                  fz_pixmap_height(ctx, pixmap.get()), fz_pixmap_components(ctx, pixmap.get()),
                  fz_pixmap_stride(ctx, pixmap.get()));
        pixmap.reset();
        result.pages.append(PreviewPage{index, image_path});
        if (progress_callback)
            progress_callback(index, page_count, QStringLiteral("正在渲染预览页 %1/%2").arg(index).arg(page_count));
    }
    return result;
}

}  // namespace velumo
