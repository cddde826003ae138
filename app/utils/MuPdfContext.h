#pragma once

#include "utils/ServiceError.h"

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include <QString>

#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

namespace velumo {

// A failure raised by MuPDF; the message is MuPDF's own text.
class MuPdfError : public ServiceError {
public:
    using ServiceError::ServiceError;
};

// One MuPDF context with the document handlers registered. A context belongs to
// one thread; create one per operation. Allocation through it is capped so a
// hostile file cannot exhaust the machine's memory.
class MuPdfContext {
public:
    static constexpr size_t DEFAULT_MEMORY_LIMIT = size_t(3) << 30;  // 3 GiB

    // store_limit: what MuPDF may keep of decoded images and fonts for reuse.
    explicit MuPdfContext(size_t memory_limit = DEFAULT_MEMORY_LIMIT, size_t store_limit = FZ_STORE_DEFAULT);
    ~MuPdfContext();
    MuPdfContext(const MuPdfContext&) = delete;
    MuPdfContext& operator=(const MuPdfContext&) = delete;

    fz_context* get() const { return m_ctx; }
    operator fz_context*() const { return m_ctx; }

    // Runs f (which calls MuPDF and returns a plain value) inside fz_try and turns a
    // MuPDF exception into MuPdfError. f must not create C++ objects with
    // destructors: a MuPDF exception unwinds it with longjmp.
    template <typename F>
    auto call(F&& f) const -> decltype(f()) {
        using R = decltype(f());
        if constexpr (std::is_void_v<R>) {
            _run_guarded([](void* fn) { (*static_cast<std::remove_reference_t<F>*>(fn))(); }, &f);
        } else {
            // The value is kept out of the frame that fz_try's longjmp returns to.
            R result{};
            auto store = [&] { result = f(); };
            _run_guarded([](void* fn) { (*static_cast<decltype(store)*>(fn))(); }, &store);
            return result;
        }
    }

    size_t bytes_in_use() const;

private:
    [[noreturn]] void throwCaught() const;
    // fz_try around fn(data), out of line.
    void _run_guarded(void (*fn)(void*), void* data) const;

    struct Allocator;
    Allocator* m_allocator = nullptr;
    fz_context* m_ctx = nullptr;
};

// Owns one MuPDF object and drops it with its context on every path.
template <typename T, void (*Drop)(fz_context*, T*)>
class FzHandle {
public:
    FzHandle() = default;
    FzHandle(fz_context* ctx, T* ptr) : m_ctx(ctx), m_ptr(ptr) {}
    ~FzHandle() { reset(); }
    FzHandle(FzHandle&& other) noexcept : m_ctx(other.m_ctx), m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    FzHandle& operator=(FzHandle&& other) noexcept {
        if (this != &other) {
            reset();
            m_ctx = other.m_ctx;
            m_ptr = std::exchange(other.m_ptr, nullptr);
        }
        return *this;
    }
    FzHandle(const FzHandle&) = delete;
    FzHandle& operator=(const FzHandle&) = delete;

    T* get() const { return m_ptr; }
    T* operator->() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    T* release() { return std::exchange(m_ptr, nullptr); }
    void reset() {
        // Drop functions do not throw.
        if (m_ptr) Drop(m_ctx, std::exchange(m_ptr, nullptr));
    }

private:
    fz_context* m_ctx = nullptr;
    T* m_ptr = nullptr;
};

using FzDocument = FzHandle<fz_document, fz_drop_document>;
using FzPage = FzHandle<fz_page, fz_drop_page>;
using FzPixmap = FzHandle<fz_pixmap, fz_drop_pixmap>;
using FzDisplayList = FzHandle<fz_display_list, fz_drop_display_list>;
using FzStextPage = FzHandle<fz_stext_page, fz_drop_stext_page>;
using FzDevice = FzHandle<fz_device, fz_drop_device>;
using FzBuffer = FzHandle<fz_buffer, fz_drop_buffer>;
using FzImage = FzHandle<fz_image, fz_drop_image>;
using FzOutput = FzHandle<fz_output, fz_drop_output>;
using FzColorspace = FzHandle<fz_colorspace, fz_drop_colorspace>;
using PdfDocument = FzHandle<pdf_document, pdf_drop_document>;
using PdfObj = FzHandle<pdf_obj, pdf_drop_obj>;

// The whole document written with `options` into memory; throws MuPdfError.
std::string write_pdf_to_memory(const MuPdfContext& ctx, pdf_document* document, const pdf_write_options& options);

}  // namespace velumo
