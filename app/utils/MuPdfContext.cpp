#include "MuPdfContext.h"

#include <atomic>
#include <mutex>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <cstdlib>
#include <cstring>

namespace velumo {

// Counts the bytes MuPDF holds and refuses allocations past the limit; MuPDF
// turns a refused allocation into an ordinary exception.
struct MuPdfContext::Allocator {
    size_t limit;
    std::atomic<size_t> in_use{0};
    fz_alloc_context callbacks{};

    // Each block carries its size in a header aligned for any type.
    static constexpr size_t HEADER = alignof(std::max_align_t);

    static void* allocate(void* user, size_t size) {
        auto* self = static_cast<Allocator*>(user);
        if (size > self->limit || self->in_use.load() + size > self->limit) return nullptr;
        auto* block = static_cast<unsigned char*>(std::malloc(size + HEADER));
        if (!block) return nullptr;
        std::memcpy(block, &size, sizeof size);
        self->in_use += size;
        return block + HEADER;
    }

    static void release(void* user, void* ptr) {
        if (!ptr) return;
        auto* self = static_cast<Allocator*>(user);
        unsigned char* block = static_cast<unsigned char*>(ptr) - HEADER;
        size_t size = 0;
        std::memcpy(&size, block, sizeof size);
        self->in_use -= size;
        std::free(block);
    }

    static void* reallocate(void* user, void* old, size_t size) {
        if (!old) return allocate(user, size);
        if (size == 0) {
            release(user, old);
            return nullptr;
        }
        auto* self = static_cast<Allocator*>(user);
        unsigned char* block = static_cast<unsigned char*>(old) - HEADER;
        size_t old_size = 0;
        std::memcpy(&old_size, block, sizeof old_size);
        if (size > old_size && (size > self->limit || self->in_use.load() - old_size + size > self->limit))
            return nullptr;
        auto* grown = static_cast<unsigned char*>(std::realloc(block, size + HEADER));
        if (!grown) return nullptr;
        std::memcpy(grown, &size, sizeof size);
        self->in_use += size;
        self->in_use -= old_size;
        return grown + HEADER;
    }
};

namespace {
void quiet(void*, const char*) {}

// Page rasters (tens of megabytes) are allocated and freed on several threads. glibc raises
// its mmap threshold to the size of the largest block freed, after which such blocks come
// from per-thread heaps that keep the memory; a fixed threshold hands every raster back.
void return_large_blocks_to_the_system() {
#ifdef __GLIBC__
    static std::once_flag once;
    std::call_once(once, [] { mallopt(M_MMAP_THRESHOLD, 1024 * 1024); });
#endif
}
}  // namespace

MuPdfContext::MuPdfContext(size_t memory_limit, size_t store_limit) : m_allocator(new Allocator{memory_limit}) {
    return_large_blocks_to_the_system();
    m_allocator->callbacks = {m_allocator, &Allocator::allocate, &Allocator::reallocate, &Allocator::release};
    m_ctx = fz_new_context(&m_allocator->callbacks, nullptr, store_limit);
    if (!m_ctx) {
        delete m_allocator;
        throw MuPdfError(QStringLiteral("无法初始化 PDF 引擎"));
    }
    // Library chatter would land on the command line tool's standard error.
    fz_set_warning_callback(m_ctx, quiet, nullptr);
    fz_set_error_callback(m_ctx, quiet, nullptr);
    try {
        call([&] { fz_register_document_handlers(m_ctx); });
    } catch (...) {
        fz_drop_context(m_ctx);
        delete m_allocator;
        throw;
    }
}

MuPdfContext::~MuPdfContext() {
    fz_drop_context(m_ctx);
    delete m_allocator;
}

size_t MuPdfContext::bytes_in_use() const { return m_allocator->in_use.load(); }

void MuPdfContext::throwCaught() const { throw MuPdfError(QString::fromUtf8(fz_caught_message(m_ctx))); }

void MuPdfContext::_run_guarded(void (*fn)(void*), void* data) const {
    fz_try(m_ctx) { fn(data); }
    fz_catch(m_ctx) { throwCaught(); }
}

std::string write_pdf_to_memory(const MuPdfContext& ctx, pdf_document* document, const pdf_write_options& options) {
    FzBuffer bytes(ctx, ctx.call([&] { return fz_new_buffer(ctx, 64 * 1024); }));
    FzOutput output(ctx, ctx.call([&] { return fz_new_output_with_buffer(ctx, bytes.get()); }));
    ctx.call([&] {
        pdf_write_options copy = options;  // MuPDF takes them mutable
        pdf_write_document(ctx, document, output.get(), &copy);
        fz_close_output(ctx, output.get());
    });
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, bytes.get(), &data);
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace velumo
