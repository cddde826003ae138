/*
 * Draws a parsed OFD document into a PDF in memory with MuPDF, embedding fonts that HarfBuzz has
 * cut down to the characters in use. Text is laid out twice: the first pass over all pages only
 * notes which font draws which character, FontSet::finish() then subsets and loads those fonts,
 * and the second pass measures and draws with them. Each object is drawn inside its own clip
 * areas. The cached entry point stores the result on disk under a hash of the file's content.
 */
#include "OfdConverter.h"

#include "OfdFontMap.h"
#include "OfdReader.h"
#include "utils/CachePaths.h"
#include "utils/MuPdfContext.h"
#include "utils/ServiceError.h"

#include <hb-subset.h>
#include <hb.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace velumo {

namespace {

// Bumped when the drawing changes, so cached conversions are made again.
constexpr const char* CONVERSION_VERSION = "ofd-pdf-3";

// Only the affine part is carried over; the projective column of the QTransform has no place in an
// fz_matrix.
fz_matrix to_fz(const QTransform& t) {
    return fz_make_matrix(float(t.m11()), float(t.m12()), float(t.m21()), float(t.m22()), float(t.dx()), float(t.dy()));
}

// Gives back one blob reference at the end of its scope. HarfBuzz accepts null here, so a file
// that failed to load needs no special case. Don't copy it: both copies would give back the same
// reference.
struct HbBlob {
    hb_blob_t* blob = nullptr;
    ~HbBlob() { hb_blob_destroy(blob); }
};

// One installed font: what it covers, and the subset of it this document uses.
struct FontSlot {
    OfdFontMap::FontFile file;
    hb_face_t* face = nullptr;
    hb_set_t* covered = nullptr;
    // Filled by the collecting pass of lay_out and read by finish(); a character missing here is
    // missing from the subset too.
    std::set<char32_t> used;
    // Null until finish() has run, and afterwards too for a font that drew nothing or could not be
    // loaded. FontSet drops it, because dropping needs the MuPDF context, which the slot does not
    // hold.
    fz_font* font = nullptr;
    QByteArray embedded;  // the file's own font, used whole when it cannot be subset

    FontSlot() = default;
    FontSlot(const FontSlot&) = delete;
    FontSlot& operator=(const FontSlot&) = delete;
    ~FontSlot() {
        hb_set_destroy(covered);
        hb_face_destroy(face);
    }
};

// The fonts of one conversion, each loaded once, subset to the characters drawn.
class FontSet {
public:
    // The context is kept by reference and used again in the destructor, so it must outlive the
    // set.
    explicit FontSet(const MuPdfContext& ctx) : m_ctx(ctx) {}
    ~FontSet() {
        for (auto& [key, slot] : m_slots)
            if (slot->font) fz_drop_font(m_ctx, slot->font);
    }
    FontSet(const FontSet&) = delete;
    FontSet& operator=(const FontSet&) = delete;

    // The slot that draws `c` for a font name (and the font the file embeds for it, which
    // comes first); nullptr when no font is there at all.
    FontSlot* pick(const QString& font_name, const QByteArray& font_file, char32_t c) {
        // The hash of the embedded font is part of the key because two embedded fonts can share
        // one name and still cover different characters.
        const QString chain_key =
            font_file.isEmpty() ? font_name : font_name + QStringLiteral("\n#") + QString::number(qHash(font_file));
        auto chain = m_chains.find(chain_key);
        if (chain == m_chains.end()) {
            Chain fresh;
            if (!font_file.isEmpty())
                if (FontSlot* slot = load_embedded(font_file)) fresh.loaded.push_back(slot);
            fresh.pending = OfdFontMap::candidates(font_name);
            chain = m_chains.emplace(chain_key, std::move(fresh)).first;
        }
        Chain& fonts = chain->second;
        for (FontSlot* slot : fonts.loaded)
            if (hb_set_has(slot->covered, hb_codepoint_t(c))) return slot;
        // Fallback fonts are opened only when a character needs them: each costs a CJK font's
        // character map.
        while (fonts.next < fonts.pending.size() || fonts.loaded.empty()) {
            // Reached when every candidate was tried and not one could be opened. The loop
            // condition lets this case in through loaded.empty(), so without the check the next
            // line would read past the end of pending.
            if (fonts.next >= fonts.pending.size()) return nullptr;
            // The index moves on even when loading fails, so this chain does not try the same
            // candidate again.
            FontSlot* slot = load(fonts.pending[fonts.next++]);
            if (!slot) continue;
            fonts.loaded.push_back(slot);
            if (hb_set_has(slot->covered, hb_codepoint_t(c))) return slot;
        }
        // No font covers the character. The first one takes it all the same, so that it still has
        // a slot and an advance.
        return fonts.loaded.front();
    }

    // Subsets every used font and loads it into MuPDF.
    void finish() {
        for (auto& [key, slot] : m_slots) {
            // A slot that was opened only to look at its coverage is neither subset nor loaded
            // into MuPDF.
            if (slot->used.empty()) continue;
            hb_subset_input_t* input = hb_subset_input_create_or_fail();
            if (!input) throw ServiceError(QStringLiteral("OFD 文件转换失败: 内存不足"));
            // A CFF font keeps its glyph numbers: the PDF writer addresses its glyphs by CID,
            // and renumbered glyphs no longer match the CIDs the subset keeps.
            HbBlob cff{hb_face_reference_table(slot->face, HB_TAG('C', 'F', 'F', ' '))};
            if (hb_blob_get_length(cff.blob) > 0)
                hb_subset_input_set_flags(input, hb_subset_input_get_flags(input) | HB_SUBSET_FLAGS_RETAIN_GIDS);
            // The set belongs to the subset input and goes with it, so it is filled but not
            // destroyed here.
            hb_set_t* unicodes = hb_subset_input_unicode_set(input);
            for (char32_t c : slot->used) hb_set_add(unicodes, hb_codepoint_t(c));
            hb_face_t* subset = hb_subset_or_fail(slot->face, input);
            hb_subset_input_destroy(input);
            QByteArray bytes;
            if (subset) {
                HbBlob blob{hb_face_reference_blob(subset)};
                unsigned int length = 0;
                const char* data = hb_blob_get_data(blob.blob, &length);
                // Copied, because the blob is given back at the end of this block.
                bytes = QByteArray(data, qsizetype(length));
                hb_face_destroy(subset);
            }
            // Only slots from load_embedded have these bytes. An installed font that cannot be
            // subset stays empty, is skipped by the next line and keeps a null font.
            if (bytes.isEmpty()) bytes = slot->embedded;
            if (bytes.isEmpty()) continue;
            const auto* raw = reinterpret_cast<const unsigned char*>(bytes.constData());
            const auto size = size_t(bytes.size());
            // MuPDF gets its own copy, since the font goes on reading the buffer after `bytes` is
            // gone.
            FzBuffer buffer(m_ctx, m_ctx.call([&] { return fz_new_buffer_from_copied_data(m_ctx, raw, size); }));
            try {
                slot->font = m_ctx.call([&] { return fz_new_font_from_buffer(m_ctx, nullptr, buffer.get(), 0, 0); });
            } catch (const MuPdfError&) {
                slot->font = nullptr;  // its characters stay undrawn but the rest of the page is drawn
            }
        }
    }

private:
    FontSlot* load_embedded(const QByteArray& font_file) {
        // Keyed by content and not by name, so several font names that embed the same bytes share
        // one slot and one subset.
        const QString key = QStringLiteral("embedded#%1#%2").arg(qHash(font_file)).arg(font_file.size());
        if (auto it = m_slots.find(key); it != m_slots.end()) return it->second.get();
        HbBlob blob{hb_blob_create(font_file.constData(), unsigned(font_file.size()), HB_MEMORY_MODE_DUPLICATE, nullptr,
                                   nullptr)};
        auto slot = std::make_unique<FontSlot>();
        slot->embedded = font_file;
        // The face takes its own reference to the blob, so the local one may end with this
        // function.
        slot->face = hb_face_create(blob.blob, 0);
        slot->covered = hb_set_create();
        hb_face_collect_unicodes(slot->face, slot->covered);
        // A font without a character map (text given as glyph indices) cannot be drawn by
        // character here; the installed fonts stand in.
        if (hb_set_is_empty(slot->covered)) return nullptr;
        return m_slots.emplace(key, std::move(slot)).first->second.get();
    }

    FontSlot* load(const OfdFontMap::FontFile& file) {
        // The index is needed beside the path because one collection file holds several fonts.
        const QString key = file.path + u'#' + QString::number(file.index);
        if (auto it = m_slots.find(key); it != m_slots.end()) return it->second.get();
        HbBlob blob{hb_blob_create_from_file_or_fail(QFile::encodeName(file.path).constData())};
        if (!blob.blob) return nullptr;
        auto slot = std::make_unique<FontSlot>();
        slot->file = file;
        slot->face = hb_face_create(blob.blob, unsigned(file.index));
        slot->covered = hb_set_create();
        hb_face_collect_unicodes(slot->face, slot->covered);
        if (hb_set_is_empty(slot->covered)) return nullptr;
        return m_slots.emplace(key, std::move(slot)).first->second.get();
    }

    // `loaded` holds the open fonts in order of preference; `pending` from `next` on holds the
    // candidates not tried yet. New fonts are only added at the end of `loaded`, which pick()
    // relies on to give the same answer each time.
    struct Chain {
        std::vector<FontSlot*> loaded;
        std::vector<OfdFontMap::FontFile> pending;
        size_t next = 0;
    };

    const MuPdfContext& m_ctx;
    // Owns the slots. Chains and glyphs keep plain pointers to them, which stay valid while the
    // map grows because each slot is allocated on its own.
    std::map<QString, std::unique_ptr<FontSlot>> m_slots;
    std::map<QString, Chain> m_chains;
};

// One placed character, in the text object's own coordinates; the slot is null when no font could
// be opened.
struct Glyph {
    FontSlot* slot;
    char32_t c;
    double x;
    double y;
};

// Where each character of a text object goes; steps the file leaves out are the font's advance.
std::vector<Glyph> lay_out(const MuPdfContext& ctx, FontSet& fonts, const OfdText& text, bool measure) {
    std::vector<Glyph> glyphs;
    for (const OfdTextRun& run : text.runs) {
        double x = run.x;
        double y = run.y;
        for (size_t i = 0; i < run.text.size(); ++i) {
            const char32_t c = run.text[i];
            // Both passes must get the same slot for a character, or the second would draw with a
            // subset that lacks it. They do: pick() searches the open fonts from the front, and
            // fonts opened later stand behind.
            FontSlot* slot = fonts.pick(text.font_name, text.font_file, c);
            glyphs.push_back({slot, c, x, y});
            if (!measure && slot) slot->used.insert(c);
            // Step i leads from character i to the next one. With x = 10, size 4, steps {5} and
            // the text "ABC", the collecting pass puts A at 10, B at 15 and, with no step left, C
            // at 15 + 4 = 19. The measuring pass adds B's real advance instead of 4.
            if (i < run.delta_x.size()) {
                x += run.delta_x[i];
            } else if (measure && slot && slot->font) {
                const int gid = ctx.call([&] { return fz_encode_character(ctx, slot->font, int(c)); });
                // The advance comes as a fraction of the em, so it is multiplied by the text size.
                x += text.size * double(ctx.call([&] { return fz_advance_glyph(ctx, slot->font, gid, 0); }));
            } else {
                // A full em stands in where no font is loaded. In the collecting pass that is
                // always so, but its caller throws the positions away.
                x += text.size;
            }
            if (i < run.delta_y.size()) y += run.delta_y[i];
        }
    }
    return glyphs;
}

void rgb(const QColor& color, float out[3]) {
    out[0] = float(color.redF());
    out[1] = float(color.greenF());
    out[2] = float(color.blueF());
}

// The drop functions of these take const pointers.
void drop_path(fz_context* ctx, fz_path* path) { fz_drop_path(ctx, path); }
void drop_text(fz_context* ctx, fz_text* text) { fz_drop_text(ctx, text); }
void drop_stroke(fz_context* ctx, fz_stroke_state* stroke) { fz_drop_stroke_state(ctx, stroke); }
using FzPath = FzHandle<fz_path, drop_path>;
using FzText = FzHandle<fz_text, drop_text>;
using FzStroke = FzHandle<fz_stroke_state, drop_stroke>;

// The path as MuPDF's; the caller owns the result.
FzPath to_fz_path(const MuPdfContext& ctx, const QPainterPath& source) {
    FzPath path(ctx, ctx.call([&] { return fz_new_path(ctx); }));
    fz_path* raw = path.get();
    for (int i = 0; i < source.elementCount(); ++i) {
        const QPainterPath::Element e = source.elementAt(i);
        if (e.type == QPainterPath::MoveToElement) {
            ctx.call([&] { fz_moveto(ctx, raw, float(e.x), float(e.y)); });
        } else if (e.type == QPainterPath::LineToElement) {
            ctx.call([&] { fz_lineto(ctx, raw, float(e.x), float(e.y)); });
        } else if (e.type == QPainterPath::CurveToElement && i + 2 < source.elementCount()) {
            // QPainterPath stores a curve as three elements in a row: first control point, second
            // control point, end point. The test for i + 2 keeps a cut-off curve from reading past
            // the end, and the two extra elements are skipped below.
            const QPainterPath::Element c2 = source.elementAt(i + 1);
            const QPainterPath::Element end = source.elementAt(i + 2);
            ctx.call([&] {
                fz_curveto(ctx, raw, float(e.x), float(e.y), float(c2.x), float(c2.y), float(end.x), float(end.y));
            });
            i += 2;
        }
    }
    return path;
}

void draw_path(const MuPdfContext& ctx, fz_device* device, const OfdPath& item, const fz_matrix& ctm) {
    const QPainterPath& source = item.path;
    FzPath path = to_fz_path(ctx, source);
    fz_path* raw = path.get();
    if (source.elementCount() == 0) return;
    float color[3];
    if (item.fill && item.fill_color.alpha() > 0) {
        rgb(item.fill_color, color);
        const float alpha = float(item.fill_color.alphaF());
        ctx.call([&] {
            fz_fill_path(ctx, device, raw, item.even_odd ? 1 : 0, ctm, fz_device_rgb(ctx), color, alpha,
                         fz_default_color_params);
        });
    }
    // The stroke comes after the fill so that the half of the line lying inside the area is not
    // painted over.
    if (item.stroke && item.stroke_color.alpha() > 0) {
        const int dashes = int(item.dash.size());
        // The dash list is allocated together with the state, so its length has to be known now;
        // the loop below fills exactly that many entries. Zero dashes give a solid line.
        FzStroke stroke(ctx, ctx.call([&] { return fz_new_stroke_state_with_dash_len(ctx, dashes); }));
        stroke->linewidth = float(item.line_width);
        static constexpr fz_linecap CAPS[] = {FZ_LINECAP_BUTT, FZ_LINECAP_ROUND, FZ_LINECAP_SQUARE};
        static constexpr fz_linejoin JOINS[] = {FZ_LINEJOIN_MITER, FZ_LINEJOIN_ROUND, FZ_LINEJOIN_BEVEL};
        // The clamp keeps the table index in range: a cap of 5 becomes square, -1 becomes butt.
        stroke->start_cap = stroke->dash_cap = stroke->end_cap = CAPS[std::clamp(item.cap, 0, 2)];
        stroke->linejoin = JOINS[std::clamp(item.join, 0, 2)];
        stroke->miterlimit = float(item.miter_limit);
        stroke->dash_len = dashes;
        stroke->dash_phase = float(item.dash_offset);
        for (int d = 0; d < dashes; ++d) stroke->dash_list[d] = float(item.dash[size_t(d)]);
        rgb(item.stroke_color, color);
        const float alpha = float(item.stroke_color.alphaF());
        ctx.call([&] {
            fz_stroke_path(ctx, device, raw, stroke.get(), ctm, fz_device_rgb(ctx), color, alpha,
                           fz_default_color_params);
        });
    }
}

void draw_text(const MuPdfContext& ctx, fz_device* device, FontSet& fonts, const OfdText& item, const fz_matrix& ctm) {
    // Measuring needs loaded fonts, so finish() must have run before any text is drawn.
    const std::vector<Glyph> glyphs = lay_out(ctx, fonts, item, true);
    FzText text(ctx, ctx.call([&] { return fz_new_text(ctx); }));
    const float size = float(item.size);
    bool any = false;
    for (const Glyph& glyph : glyphs) {
        // A space leaves no mark, and lay_out has already counted its width in the position of the
        // next character.
        if (!glyph.slot || !glyph.slot->font || glyph.c == U' ') continue;
        fz_font* font = glyph.slot->font;
        // The negative height turns the glyph over: font outlines have y going up, while y goes
        // down in the object's coordinates.
        const fz_matrix trm = fz_make_matrix(size, 0, 0, -size, float(glyph.x), float(glyph.y));
        const int unicode = int(glyph.c);
        ctx.call([&] {
            // Looked up in the subset font, since subsetting may have renumbered the glyphs of the
            // installed one.
            const int gid = fz_encode_character(ctx, font, unicode);
            fz_show_glyph(ctx, text.get(), font, trm, gid, unicode, 0, 0, FZ_BIDI_LTR, FZ_LANG_zh_Hans);
        });
        any = true;
    }
    if (!any) return;
    float color[3];
    rgb(item.fill, color);
    const float alpha = float(item.fill.alphaF());
    ctx.call(
        [&] { fz_fill_text(ctx, device, text.get(), ctm, fz_device_rgb(ctx), color, alpha, fz_default_color_params); });
}

void draw_image(const MuPdfContext& ctx, fz_device* device, const OfdImage& item, const fz_matrix& ctm) {
    const auto* raw = reinterpret_cast<const unsigned char*>(item.data.constData());
    const auto size = size_t(item.data.size());
    const float alpha = float(item.alpha);
    try {
        FzBuffer buffer(ctx, ctx.call([&] { return fz_new_buffer_from_copied_data(ctx, raw, size); }));
        FzImage image(ctx, ctx.call([&] { return fz_new_image_from_buffer(ctx, buffer.get()); }));
        // Only JPEG passes through as it is; everything else (JBIG2 files above all,
        // whose file header a PDF stream must not carry) is written from its pixels.
        if (!item.data.startsWith("\xff\xd8")) {
            FzPixmap pixmap(ctx, ctx.call([&] {
                return fz_get_pixmap_from_image(ctx, image.get(), nullptr, nullptr, nullptr, nullptr);
            }));
            image = FzImage(ctx, ctx.call([&] { return fz_new_image_from_pixmap(ctx, pixmap.get(), nullptr); }));
        }
        // MuPDF paints an image into the unit square, so ctm alone gives the picture its place and
        // size.
        ctx.call([&] { fz_fill_image(ctx, device, image.get(), ctm, alpha, fz_default_color_params); });
    } catch (const MuPdfError&) {
        // A picture MuPDF cannot decode leaves a gap; the page's text and lines still count.
    }
}

}  // namespace

QByteArray OfdConverter::to_pdf(const OfdDocument& document) {
    // The cast has to come before the shift: 2 << 30 is 2147483648, one more than a 32-bit int can
    // hold.
    MuPdfContext ctx(size_t(2) << 30);
    try {
        FontSet fonts(ctx);
        // All pages are gone through before finish(), because a font is subset once and shared by
        // the whole document.
        for (const OfdPage& page : document.pages)
            for (const OfdItem& item : page.items)
                if (const auto* text = std::get_if<OfdText>(&item)) (void)lay_out(ctx, fonts, *text, false);
        fonts.finish();

        PdfDocument pdf(ctx, ctx.call([&] { return pdf_create_document(ctx); }));
        const QTransform page_scale = QTransform::fromScale(POINTS_PER_MM, POINTS_PER_MM);
        for (const OfdPage& page : document.pages) {
            const fz_rect mediabox =
                fz_make_rect(0, 0, float(page.width_mm * POINTS_PER_MM), float(page.height_mm * POINTS_PER_MM));
            pdf_obj* raw_resources = nullptr;
            fz_buffer* raw_contents = nullptr;
            FzDevice device(
                ctx, ctx.call([&] { return pdf_page_write(ctx, pdf.get(), mediabox, &raw_resources, &raw_contents); }));
            // The page writer hands over new references through the raw pointers. Both get owners
            // at once, so an error while drawing still releases them.
            PdfObj resources(ctx, raw_resources);
            FzBuffer contents(ctx, raw_contents);
            for (const OfdItem& item : page.items) {
                std::visit(
                    [&](const auto& drawn) {
                        // Clip areas nest; each is popped when the object is drawn.
                        const fz_matrix page_ctm = to_fz(page_scale);
                        // Clip areas are given in page millimetres, so they take the page scale
                        // alone and not the object's to_page.
                        for (const QPainterPath& clip : drawn.clips) {
                            FzPath area = to_fz_path(ctx, clip);
                            ctx.call(
                                [&] { fz_clip_path(ctx, device.get(), area.get(), 0, page_ctm, fz_infinite_rect); });
                        }
                        // QTransform applies the left factor first: object to page, then
                        // millimetres to points.
                        const fz_matrix ctm = to_fz(drawn.to_page * page_scale);
                        using T = std::decay_t<decltype(drawn)>;
                        if constexpr (std::is_same_v<T, OfdPath>)
                            draw_path(ctx, device.get(), drawn, ctm);
                        else if constexpr (std::is_same_v<T, OfdText>)
                            draw_text(ctx, device.get(), fonts, drawn, ctm);
                        else
                            draw_image(ctx, device.get(), drawn, ctm);
                        // One pop for each clip pushed above, or the clip would go on cutting the
                        // objects that follow. An undecodable picture gets here as well, since
                        // draw_image handles that error itself.
                        for (size_t c = 0; c < drawn.clips.size(); ++c)
                            ctx.call([&] { fz_pop_clip(ctx, device.get()); });
                    },
                    item);
            }
            // Closing writes out what the device still holds, so it has to come before the
            // contents are put into a page.
            ctx.call([&] { fz_close_device(ctx, device.get()); });
            PdfObj page_object(ctx, ctx.call([&] {
                return pdf_add_page(ctx, pdf.get(), mediabox, 0, resources.get(), contents.get());
            }));
            // A position of -1 appends, which keeps the pages in document order.
            ctx.call([&] { pdf_insert_page(ctx, pdf.get(), -1, page_object.get()); });
        }

        pdf_write_options options = pdf_default_write_options;
        // Level 3 drops unreachable objects, renumbers the rest and merges duplicates.
        options.do_garbage = 3;
        options.do_compress = 1;
        options.do_compress_images = 1;
        options.do_compress_fonts = 1;
        const std::string bytes = write_pdf_to_memory(ctx, pdf.get(), options);
        return QByteArray(bytes.data(), qsizetype(bytes.size()));
    } catch (const MuPdfError& error) {
        throw ServiceError(QStringLiteral("OFD 文件转换为 PDF 失败: %1").arg(error.message()));
    }
}

QByteArray OfdConverter::convert_file(const QString& ofd_path) { return to_pdf(OfdReader::read_file(ofd_path)); }

// `document`, when given, must be the parsed form of this same file: the cache name comes from the
// file's bytes alone, so another document would be stored under the wrong name.
QString OfdConverter::cached_pdf(const QString& ofd_path, const OfdDocument* document) {
    QFile file(ofd_path);
    if (!file.open(QIODevice::ReadOnly))
        throw ServiceError(QStringLiteral("OFD 文件无法打开: %1").arg(file.errorString()));
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(CONVERSION_VERSION);
    if (!hash.addData(&file)) throw ServiceError(QStringLiteral("OFD 文件无法读取: %1").arg(file.errorString()));
    file.close();
    const QString folder = cache_path(QStringLiteral("ofd"));
    const QString target = folder + u'/' + QString::fromLatin1(hash.result().toHex()) + QStringLiteral(".pdf");
    // A missing file has size 0 as well, so both a missing and an empty entry are converted anew.
    if (QFileInfo(target).size() > 0) return target;
    const QByteArray pdf = document ? to_pdf(*document) : convert_file(ofd_path);
    QDir().mkpath(folder);
    // QSaveFile writes to a temporary file and renames it on commit. A failed write therefore
    // leaves no partial PDF that the size test above would accept next time.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly) || out.write(pdf) != pdf.size() || !out.commit())
        throw ServiceError(QStringLiteral("OFD 文件转换结果无法写入缓存: %1").arg(out.errorString()));
    return target;
}

}  // namespace velumo
