/*
 * Forwards a preview request for a merged PDF to the PdfRenderer member, fixing only the zoom at
 * DEFAULT_PREVIEW_ZOOM; the resulting document or exception goes straight back to the caller.
 */
#include "PreviewService.h"

namespace velumo {

PreviewDocument PreviewService::build_preview(const QString& merged_pdf_path, const QString& cache_dir,
                                              std::optional<QSize> target_size, bool monochrome_enabled,
                                              const ProgressCallback& progress_callback) const {
    return m_renderer.render_document(merged_pdf_path, cache_dir, PdfRenderer::DEFAULT_PREVIEW_ZOOM, target_size,
                                      monochrome_enabled, progress_callback);
}

}  // namespace velumo
