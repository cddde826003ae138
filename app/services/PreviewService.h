#pragma once

#include "core/PdfRenderer.h"

namespace velumo {

// The window's way to the preview rasteriser.
class PreviewService {
public:
    // threads: pages rendered at once; 0 for one per core.
    explicit PreviewService(int threads = 0) : m_renderer(threads) {}

    PreviewDocument build_preview(const QString& merged_pdf_path, const QString& cache_dir,
                                  std::optional<QSize> target_size = std::nullopt, bool monochrome_enabled = false,
                                  const ProgressCallback& progress_callback = {}) const;

private:
    PdfRenderer m_renderer;
};

}  // namespace velumo
