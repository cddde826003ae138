/*
 * Turns the bytes of an OFD package into an OfdDocument: pages of positioned text, paths and
 * images, plus invoice fields from tag and attachment parts. Each call builds one Reading, whose
 * run() follows OFD.xml to the document part, loads shared resources and templates, reads the
 * pages, then appends annotations and seals to them. Only afterwards are tags read, because they
 * point at text collected from those pages. A missing or malformed root, document or page part
 * ends the reading with ServiceError, while optional parts that fail to parse are passed over.
 * Limits on size, depth and object count bound the work.
 */
#include "OfdReader.h"

#include "OfdPackage.h"
#include "utils/ServiceError.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velumo {

namespace {

// Page size used when neither the document nor the page gives a usable PhysicalBox.
constexpr double A4_WIDTH_MM = 210;
constexpr double A4_HEIGHT_MM = 297;
// A seal picture may itself be a small OFD package; one level is enough.
constexpr int MAX_PACKAGE_NESTING = 1;
// Composite graphic units inside units: invoices use none; a few levels are plenty.
constexpr int MAX_COMPOSITE_NESTING = 4;

using XmlNode = OfdReader::XmlNode;

// Throws ServiceError naming `part` when the XML is not well formed or passes a limit.
XmlNode parse_xml(const QByteArray& bytes, const QString& part);
// Gives nullopt where parse_xml would throw, for parts the document can do without.
std::optional<XmlNode> try_parse_xml(const QByteArray& bytes);
std::vector<double> numbers(const QString& text);
// Where a picture starts inside signature data: PNG, JPEG or a zip (a nested package).
QByteArray seal_picture(const QByteArray& signed_value);
// Declared ahead of Reading because add_seal calls it again for a seal that is itself a package,
// which makes the two mutually recursive.
OfdDocument read_package(const QByteArray& bytes, int nesting);

// An empty member means "not stated", which differs from any stated value: draw_param lets a child
// overwrite only what it states, and read_objects falls back to the item's own default for
// whatever stays empty. A dash that is present but holds no lengths is a statement too, namely a
// solid line, and it overrides an inherited pattern.
struct DrawParam {
    std::optional<double> line_width;
    std::optional<QColor> fill;
    std::optional<QColor> stroke;
    std::optional<int> cap;
    std::optional<int> join;
    std::optional<double> miter_limit;
    std::optional<std::vector<double>> dash;
    std::optional<double> dash_offset;
};

// Cap, Join, MiterLimit, DashPattern and DashOffset of a path or a draw parameter, over
// what `param` already holds.
void read_line_style(const XmlNode& node, DrawParam& param) {
    // The position in each list is the number stored, so "Round" becomes 1 for both cap and join,
    // and reordering a list changes what is drawn. A missing or unknown name gives -1 and leaves
    // the inherited value alone.
    static const QStringList CAPS = {QStringLiteral("Butt"), QStringLiteral("Round"), QStringLiteral("Square")};
    static const QStringList JOINS = {QStringLiteral("Miter"), QStringLiteral("Round"), QStringLiteral("Bevel")};
    if (const qsizetype cap = CAPS.indexOf(node.attribute(QStringLiteral("Cap"))); cap >= 0) param.cap = int(cap);
    if (const qsizetype join = JOINS.indexOf(node.attribute(QStringLiteral("Join"))); join >= 0) param.join = int(join);
    bool ok = false;
    const double limit = node.attribute(QStringLiteral("MiterLimit")).toDouble(&ok);
    if (ok && limit >= 1 && std::isfinite(limit)) param.miter_limit = limit;
    const double offset = node.attribute(QStringLiteral("DashOffset")).toDouble(&ok);
    if (ok && std::isfinite(offset)) param.dash_offset = offset;
    const QString pattern = node.attribute(QStringLiteral("DashPattern"));
    // A null string means the attribute is absent, so the inherited pattern stays. Beyond this
    // point param.dash is always set, if only to an empty list.
    if (pattern.isNull()) return;
    // A pattern with a negative or broken length, or too short to show, is drawn solid.
    std::vector<double> dash;
    double sum = 0;
    // For "3 1.5" the sum is 4.5 and both lengths are kept. A bad length, or a 33rd one, resets
    // the sum to 0, so the test after the loop also throws away the lengths gathered so far.
    for (const QString& part : pattern.split(u' ', Qt::SkipEmptyParts)) {
        const double length = part.toDouble(&ok);
        if (!ok || length < 0 || !std::isfinite(length) || dash.size() >= 32) {
            sum = 0;
            break;
        }
        dash.push_back(length);
        sum += length;
    }
    if (sum < 0.05) dash.clear();
    param.dash = std::move(dash);
}

// The number of components picks the colour space: one is grey, three are RGB, four or more are
// CMYK, and any other count stays black. Each component may be decimal or hexadecimal with a
// leading #, so "255 0 0" and "#FF #00 #00" give the same red. Values are clamped to 0..255 and an
// unreadable one counts as 0, which keeps the count, and with it the colour space, unchanged. A
// null node gives an invalid QColor.
QColor parse_color(const XmlNode* node) {
    if (!node) return {};
    QStringList parts = node->attribute(QStringLiteral("Value")).split(u' ', Qt::SkipEmptyParts);
    std::vector<int> values;
    for (const QString& part : parts) {
        bool ok = false;
        const int value = part.startsWith(u'#') ? part.mid(1).toInt(&ok, 16) : int(std::lround(part.toDouble(&ok)));
        values.push_back(ok ? std::clamp(value, 0, 255) : 0);
    }
    QColor color = Qt::black;
    if (values.size() == 1)
        color = QColor(values[0], values[0], values[0]);
    else if (values.size() == 3)
        color = QColor(values[0], values[1], values[2]);
    else if (values.size() >= 4)
        color = QColor::fromCmyk(values[0], values[1], values[2], values[3]);
    bool ok = false;
    const int alpha = node->attribute(QStringLiteral("Alpha")).toInt(&ok);
    if (ok) color.setAlpha(std::clamp(alpha, 0, 255));
    return color;
}

// Accepts true/false and 1/0 in any letter case. A missing or unknown value yields the fallback,
// so each caller states its own default: visible and stroked by default, but a path is not filled
// by default.
bool flag(const XmlNode& node, const QString& name, bool fallback) {
    const QString value = node.attribute(name).trimmed().toLower();
    if (value == QLatin1String("true") || value == QLatin1String("1")) return true;
    if (value == QLatin1String("false") || value == QLatin1String("0")) return false;
    return fallback;
}

// Reads x, y, width and height. Callers choose their own fallback for nullopt: an object without a
// box sits at the origin, a stamp without one is not drawn.
std::optional<QRectF> parse_box(const QString& text) {
    const std::vector<double> values = numbers(text);
    if (values.size() < 4) return std::nullopt;
    return QRectF(values[0], values[1], values[2], values[3]);
}

// Six numbers fill the matrix row by row with the translation last, so "2 0 0 2 5 7" doubles the
// size and then shifts by (5, 7). Fewer than six give the identity.
QTransform parse_ctm(const QString& text) {
    const std::vector<double> v = numbers(text);
    if (v.size() < 6) return {};
    return QTransform(v[0], v[1], v[2], v[3], v[4], v[5]);
}

// Everything one package shares while its pages are read.
class Reading {
public:
    // Only a reference to the package is kept, so the package must outlive this object.
    Reading(const OfdPackage& package, int nesting) : m_package(package), m_nesting(nesting) {}

    OfdDocument run();

private:
    // For the parts nothing can be read without; the entry name ends up in the error message.
    XmlNode part(const QString& entry) const { return parse_xml(m_package.read(entry), entry); }
    void load_resources(const QString& reference, const QString& base);
    void read_page_content(const XmlNode& page, const QString& entry, OfdPage& out, int template_depth,
                           QSet<QString>& templates_seen);
    void read_objects(const XmlNode& container, const QTransform& parent, const QString& inherited_param, OfdPage& out);
    // A CompositeObject: the objects of its CompositeGraphicUnit, placed by its Boundary and CTM.
    void read_composite(const XmlNode& node, const QTransform& parent, const QString& inherited_param, OfdPage& out);
    void read_annotations(const XmlNode& document, const QString& document_entry);
    void read_signatures(const XmlNode& ofd);
    void add_seal(const QByteArray& picture, const QRectF& boundary, OfdPage& page);
    DrawParam draw_param(const QString& id, int depth = 0) const;
    // One budget for the whole package: pages, templates, annotations and seals all add to the
    // same total. It also bounds templates and composite units that are drawn many times over,
    // which the size of the file alone would not.
    void count(int more = 1) {
        m_objects += more;
        if (m_objects > OfdReader::MAX_DRAWN_OBJECTS)
            throw ServiceError(QStringLiteral("OFD 文件的页面内容过多，已停止读取"));
    }
    OfdStructuredFields read_tags(const XmlNode& document, const QString& document_entry) const;
    OfdStructuredFields read_attachments(const XmlNode& document, const QString& document_entry) const;
    QString object_text(const XmlNode* field) const;

    const OfdPackage& m_package;
    int m_nesting;
    int m_objects = 0;
    // Font ID -> FontName, a line break, then FamilyName. FamilyName also stands in for a missing
    // FontName.
    QHash<QString, QString> m_fonts;
    QHash<QString, QByteArray> m_font_files;  // Font ID -> the font file the package embeds
    // DrawParam ID -> its XML. It is resolved only when an object uses it, so a Relative may name
    // a parameter that is loaded later.
    QHash<QString, XmlNode> m_draw_params;
    QHash<QString, XmlNode> m_composites;  // CompositeGraphicUnit ID -> the unit
    QSet<QString> m_composites_open;       // units being drawn, so none draws itself
    QHash<QString, QString> m_media;       // MultiMedia ID -> entry
    QHash<QString, QString> m_templates;   // TemplatePage ID -> entry
    OfdDocument m_document;
    // Filled as pages are finished. Annotations, stamps and tag references name pages by ID, so
    // they can only be placed after all pages are read.
    QHash<QString, size_t> m_page_index;  // page ID -> index
};

// Adds one resource file to the ID maps. The maps live as long as the Reading, and an ID seen
// again replaces the earlier entry. A reference that does not resolve, or a file that is not well
// formed, adds nothing.
void Reading::load_resources(const QString& reference, const QString& base) {
    const QString entry = m_package.resolve(reference, base);
    if (entry.isEmpty()) return;
    const std::optional<XmlNode> res = try_parse_xml(m_package.read(entry));
    if (!res) return;
    // Media files are named relative to the folder BaseLoc gives, below the resource file.
    const QString folder = OfdPackage::folder_of(entry);
    const QString base_loc = res->attribute(QStringLiteral("BaseLoc"));
    // With the resource file in Doc_0 and a BaseLoc of "Res", media names are looked up below
    // Doc_0/Res.
    const QString media_folder = base_loc.isEmpty() ? folder : OfdPackage::normalise(folder + u'/' + base_loc);
    // Resources sit two levels below the root, inside group elements. The group's name is not
    // checked; the name of the inner node decides what it is.
    for (const XmlNode& group : res->children) {
        for (const XmlNode& node : group.children) {
            const QString id = node.attribute(QStringLiteral("ID"));
            if (id.isEmpty()) continue;
            if (node.name == QLatin1String("Font")) {
                QString name = node.attribute(QStringLiteral("FontName"));
                if (name.isEmpty()) name = node.attribute(QStringLiteral("FamilyName"));
                m_fonts.insert(id, name + u'\n' + node.attribute(QStringLiteral("FamilyName")));
                if (const XmlNode* file = node.child(QStringLiteral("FontFile"))) {
                    // Tried below BaseLoc first, then beside the resource file itself. Pictures
                    // get the same second try further down.
                    QString found = m_package.resolve(file->text, media_folder);
                    if (found.isEmpty()) found = m_package.resolve(file->text, folder);
                    try {
                        if (!found.isEmpty()) m_font_files.insert(id, m_package.read(found));
                    } catch (const ServiceError&) {
                        // A damaged font file: the installed fonts draw its text instead.
                    }
                }
            } else if (node.name == QLatin1String("DrawParam")) {
                m_draw_params.insert(id, node);
            } else if (node.name == QLatin1String("CompositeGraphicUnit")) {
                m_composites.insert(id, node);
            } else if (node.name == QLatin1String("MultiMedia")) {
                const XmlNode* file = node.child(QStringLiteral("MediaFile"));
                if (!file) continue;
                QString found = m_package.resolve(file->text, media_folder);
                if (found.isEmpty()) found = m_package.resolve(file->text, folder);
                if (!found.isEmpty()) m_media.insert(id, found);
            }
        }
    }
}

// An object's clip areas in page millimetres. Each Clip is the union of its areas' paths
// (in the object's boundary space, under the area's own CTM); the object shows where all
// the Clips overlap.
std::vector<QPainterPath> read_clips(const XmlNode& object, const QTransform& boundary_to_page) {
    // At most 16 clips are kept for an object. An Area counts only through its Path, and a Clip
    // whose shape ends up empty is left out, so it hides nothing rather than everything.
    std::vector<QPainterPath> clips;
    const XmlNode* list = object.child(QStringLiteral("Clips"));
    if (!list) return clips;
    for (const XmlNode& clip : list->children) {
        if (clip.name != QLatin1String("Clip") || clips.size() >= 16) continue;
        QPainterPath shape;
        for (const XmlNode& area : clip.children) {
            if (area.name != QLatin1String("Area")) continue;
            const XmlNode* path = area.child(QStringLiteral("Path"));
            const XmlNode* data = path ? path->child(QStringLiteral("AbbreviatedData")) : nullptr;
            if (!data) continue;  // text as a clip shape is rare in invoices; it clips nothing
            const QRectF box = parse_box(path->attribute(QStringLiteral("Boundary"))).value_or(QRectF());
            // QTransform products apply from left to right: the path's own CTM, the shift to its
            // boundary, the area's CTM, then the object's boundary on the page. The object's own
            // CTM is deliberately no part of the chain, since clip areas are given in boundary
            // space.
            const QTransform to_page = parse_ctm(path->attribute(QStringLiteral("CTM"))) *
                                       QTransform::fromTranslate(box.x(), box.y()) *
                                       parse_ctm(area.attribute(QStringLiteral("CTM"))) * boundary_to_page;
            shape.addPath(to_page.map(OfdReader::parse_path_data(data->text)));
        }
        if (!shape.isEmpty()) clips.push_back(shape);
    }
    return clips;
}

// Resolves the Relative chain first and then lays this node's own values over the result, so the
// nearest statement wins. If A states only a width and is relative to B, which states a width and
// a fill, the result has A's width and B's fill. An unknown ID gives an empty parameter, and the
// depth limit ends chains that loop.
DrawParam Reading::draw_param(const QString& id, int depth) const {
    DrawParam param;
    auto it = m_draw_params.constFind(id);
    if (id.isEmpty() || it == m_draw_params.constEnd() || depth > 8) return param;
    const XmlNode& node = *it;
    // A parameter relative to itself is treated as having no parent.
    if (const QString relative = node.attribute(QStringLiteral("Relative")); !relative.isEmpty() && relative != id)
        param = draw_param(relative, depth + 1);
    bool ok = false;
    const double width = node.attribute(QStringLiteral("LineWidth")).toDouble(&ok);
    if (ok) param.line_width = width;
    if (const XmlNode* fill = node.child(QStringLiteral("FillColor"))) param.fill = parse_color(fill);
    if (const XmlNode* stroke = node.child(QStringLiteral("StrokeColor"))) param.stroke = parse_color(stroke);
    read_line_style(node, param);
    return param;
}

void Reading::read_composite(const XmlNode& node, const QTransform& parent, const QString& inherited_param,
                             OfdPage& out) {
    const QString unit_id = node.attribute(QStringLiteral("ResourceID"));
    auto unit = m_composites.constFind(unit_id);
    if (unit == m_composites.constEnd() || !flag(node, QStringLiteral("Visible"), true)) return;
    // A unit that (through others) contains itself, or nests too deep, draws nothing more.
    if (m_composites_open.contains(unit_id) || m_composites_open.size() >= MAX_COMPOSITE_NESTING) return;
    // This points into m_composites and stays valid during the recursion because drawing objects
    // never loads resources. Calling load_resources from within read_objects would break that.
    const XmlNode* content = unit->child(QStringLiteral("Content"));
    if (!content) return;
    count();
    const QRectF boundary = parse_box(node.attribute(QStringLiteral("Boundary"))).value_or(QRectF());
    const QTransform to_page = parse_ctm(node.attribute(QStringLiteral("CTM"))) *
                               QTransform::fromTranslate(boundary.x(), boundary.y()) * parent;
    QString param = node.attribute(QStringLiteral("DrawParam"));
    if (param.isEmpty()) param = inherited_param;
    // Insert and remove must bracket the recursion. Without the removal, a unit used twice on a
    // page would appear only the first time.
    m_composites_open.insert(unit_id);
    read_objects(*content, to_page, param, out);
    m_composites_open.remove(unit_id);
}

// Walks a container in document order and appends what it finds to out.items, so list order is
// paint order. Blocks and layers add no transform; they only pass on a draw parameter. Composite
// units lead back here through read_composite with a new parent transform. Unknown elements are
// ignored.
void Reading::read_objects(const XmlNode& container, const QTransform& parent, const QString& inherited_param,
                           OfdPage& out) {
    for (const XmlNode& node : container.children) {
        if (node.name == QLatin1String("PageBlock") || node.name == QLatin1String("Layer")) {
            const QString param = node.attribute(QStringLiteral("DrawParam"));
            read_objects(node, parent, param.isEmpty() ? inherited_param : param, out);
            continue;
        }
        if (node.name == QLatin1String("CompositeObject")) {
            read_composite(node, parent, inherited_param, out);
            continue;
        }
        const bool text = node.name == QLatin1String("TextObject");
        const bool path = node.name == QLatin1String("PathObject");
        const bool image = node.name == QLatin1String("ImageObject");
        if (!text && !path && !image) continue;
        // An invisible object is dropped before its text is recorded, so a tag that refers to it
        // finds nothing.
        if (!flag(node, QStringLiteral("Visible"), true)) continue;
        count();
        const QRectF boundary = parse_box(node.attribute(QStringLiteral("Boundary"))).value_or(QRectF());
        // Maps the object's own space to page millimetres: its CTM first, then the shift to its
        // boundary's corner, then the parent. For a CTM that doubles and a boundary at (10, 20),
        // the point (3, 4) becomes (6, 8) and lands at (16, 28) under an identity parent.
        const QTransform to_page = parse_ctm(node.attribute(QStringLiteral("CTM"))) *
                                   QTransform::fromTranslate(boundary.x(), boundary.y()) * parent;
        // An object's own draw parameter replaces the inherited one as a whole. The two are not
        // merged; only a Relative chain merges.
        QString param_id = node.attribute(QStringLiteral("DrawParam"));
        if (param_id.isEmpty()) param_id = inherited_param;
        const DrawParam param = draw_param(param_id);
        bool ok = false;
        const int alpha = node.attribute(QStringLiteral("Alpha")).toInt(&ok);
        // Alpha runs from 0 to 255, so 128 gives about 0.5. A missing or unreadable value means
        // opaque.
        const double object_alpha = ok ? std::clamp(alpha, 0, 255) / 255.0 : 1.0;
        const std::vector<QPainterPath> clips =
            read_clips(node, QTransform::fromTranslate(boundary.x(), boundary.y()) * parent);

        if (text) {
            OfdText item;
            item.to_page = to_page;
            item.clips = clips;
            item.font_name = m_fonts.value(node.attribute(QStringLiteral("Font")));
            item.font_file = m_font_files.value(node.attribute(QStringLiteral("Font")));
            const double size = node.attribute(QStringLiteral("Size")).toDouble(&ok);
            if (ok && size > 0 && std::isfinite(size)) item.size = size;
            item.fill = param.fill.value_or(QColor(Qt::black));
            if (const XmlNode* fill = node.child(QStringLiteral("FillColor"))) item.fill = parse_color(fill);
            // Multiplied, not replaced: a colour at half opacity in an object at half opacity is
            // painted at a quarter. Paths treat their stroke and fill colours the same way.
            item.fill.setAlphaF(float(item.fill.alphaF() * object_alpha));
            QString characters;
            double x = 0;
            double y = 0;
            for (const XmlNode* code : node.children_named(QStringLiteral("TextCode"))) {
                OfdTextRun run;
                // A missing X or Y takes the start of the previous TextCode, not the point where
                // its text ended; the first one starts from 0. The test for presence is needed
                // because a missing attribute would otherwise read as 0.
                run.x = code->has_attribute(QStringLiteral("X")) ? code->attribute(QStringLiteral("X")).toDouble() : x;
                run.y = code->has_attribute(QStringLiteral("Y")) ? code->attribute(QStringLiteral("Y")).toDouble() : y;
                // UTF-32 gives one element per character, so a character outside the basic plane
                // counts once, both for the limit and when deltas are matched to characters.
                run.text = code->text.toStdU32String();
                if (run.text.size() > size_t(OfdReader::MAX_GLYPHS_PER_RUN))
                    throw ServiceError(QStringLiteral("OFD 文件的页面内容过多，已停止读取"));
                run.delta_x = OfdReader::parse_deltas(code->attribute(QStringLiteral("DeltaX")));
                run.delta_y = OfdReader::parse_deltas(code->attribute(QStringLiteral("DeltaY")));
                x = run.x;
                y = run.y;
                characters += code->text;
                // Every full 16 characters of a run cost one more unit, so a run of 40 adds 2.
                // Shorter runs are covered by the unit already counted for the object. Paths are
                // charged the same way by element.
                count(int(run.text.size() / 16));
                item.runs.push_back(std::move(run));
            }
            // Recorded before the Fill test, so text that is not painted can still be reached by a
            // tag. Appending matters because an ID can occur more than once on a page, for
            // instance when a template and the page both use it.
            if (const QString id = node.attribute(QStringLiteral("ID")); !id.isEmpty())
                out.object_text[id] += characters;
            if (!item.runs.empty() && flag(node, QStringLiteral("Fill"), true)) out.items.emplace_back(std::move(item));
        } else if (path) {
            OfdPath item;
            item.to_page = to_page;
            item.clips = clips;
            const XmlNode* data = node.child(QStringLiteral("AbbreviatedData"));
            if (!data) continue;
            item.path = OfdReader::parse_path_data(data->text);
            count(int(item.path.elementCount() / 16));
            // The defaults differ: a path that says nothing is stroked and not filled.
            item.stroke = flag(node, QStringLiteral("Stroke"), true);
            item.fill = flag(node, QStringLiteral("Fill"), false);
            // The width on the object wins over the draw parameter's, which wins over the default
            // in OfdPath. An unusable width on the object leaves the lower choice in place.
            item.line_width = param.line_width.value_or(item.line_width);
            const double width = node.attribute(QStringLiteral("LineWidth")).toDouble(&ok);
            if (ok && width >= 0 && std::isfinite(width)) item.line_width = width;
            item.stroke_color = param.stroke.value_or(QColor(Qt::black));
            // A path without a fill colour of its own or its draw parameter is filled with nothing.
            item.fill_color = param.fill.value_or(QColor(Qt::transparent));
            if (const XmlNode* color = node.child(QStringLiteral("StrokeColor")))
                item.stroke_color = parse_color(color);
            if (const XmlNode* color = node.child(QStringLiteral("FillColor"))) item.fill_color = parse_color(color);
            item.stroke_color.setAlphaF(float(item.stroke_color.alphaF() * object_alpha));
            item.fill_color.setAlphaF(float(item.fill_color.alphaF() * object_alpha));
            item.even_odd = node.attribute(QStringLiteral("Rule")) == QLatin1String("Even-Odd");
            // Works on a copy so that the path's own attributes cover the draw parameter's one at
            // a time. With a parameter of Cap Round and Join Bevel and a path stating only Cap
            // Butt, the result is Butt and Bevel.
            DrawParam style = param;
            read_line_style(node, style);
            item.cap = style.cap.value_or(item.cap);
            item.join = style.join.value_or(item.join);
            item.miter_limit = style.miter_limit.value_or(item.miter_limit);
            item.dash = style.dash.value_or(item.dash);
            item.dash_offset = style.dash_offset.value_or(item.dash_offset);
            out.items.emplace_back(std::move(item));
        } else {
            auto media = m_media.constFind(node.attribute(QStringLiteral("ResourceID")));
            // An image whose resource is unknown is skipped, though it has already been counted.
            if (media == m_media.constEnd()) continue;
            OfdImage item;
            item.to_page = to_page;
            item.clips = clips;
            item.alpha = object_alpha;
            try {
                item.data = m_package.read(*media);
            } catch (const ServiceError&) {
                // A damaged picture leaves a gap; the rest of the page is still worth drawing.
                continue;
            }
            out.items.emplace_back(std::move(item));
        }
    }
}

// Adds the content of a page, or of a template that is read like a page, to `out`. Its own
// resources are loaded first because the objects refer to them by ID. Background templates come
// next, then the content, then foreground templates, and that order puts each layer over the one
// before.
void Reading::read_page_content(const XmlNode& page, const QString& entry, OfdPage& out, int template_depth,
                                QSet<QString>& templates_seen) {
    if (const XmlNode* page_res = page.child(QStringLiteral("PageRes")))
        load_resources(page_res->text, OfdPackage::folder_of(entry));
    std::vector<QString> background;
    std::vector<QString> foreground;
    for (const XmlNode* use : page.children_named(QStringLiteral("Template"))) {
        const QString template_entry = m_templates.value(use->attribute(QStringLiteral("TemplateID")));
        // A template naming itself, directly or through others, is drawn once.
        if (template_entry.isEmpty() || templates_seen.contains(template_entry) ||
            template_depth >= OfdReader::MAX_TEMPLATE_DEPTH)
            continue;
        // Only "Foreground" puts a template above the content; a missing ZOrder or another value
        // puts it below.
        const bool above =
            use->attribute(QStringLiteral("ZOrder")).compare(QLatin1String("Foreground"), Qt::CaseInsensitive) == 0;
        (above ? foreground : background).push_back(template_entry);
    }
    auto draw_templates = [&](const std::vector<QString>& entries) {
        for (const QString& template_entry : entries) {
            // A damaged template leaves the page's own content to be drawn.
            const std::optional<XmlNode> node = try_parse_xml(m_package.read(template_entry));
            if (!node) continue;
            // Holds the templates being drawn at this moment. Because the entry is removed
            // afterwards, two templates may share a third one, while a cycle is still stopped.
            templates_seen.insert(template_entry);
            read_page_content(*node, template_entry, out, template_depth + 1, templates_seen);
            templates_seen.remove(template_entry);
        }
    };
    draw_templates(background);
    if (const XmlNode* content = page.child(QStringLiteral("Content"))) read_objects(*content, {}, {}, out);
    draw_templates(foreground);
}

// Follows the annotation list to one file per page and adds each visible appearance to that page.
// It must run after the pages are indexed; a PageID that is not known is passed over. Since the
// items are appended, annotations lie over the page's content.
void Reading::read_annotations(const XmlNode& document, const QString& document_entry) {
    const XmlNode* list_ref = document.child(QStringLiteral("Annotations"));
    if (!list_ref) return;
    const QString list_entry = m_package.resolve(list_ref->text, OfdPackage::folder_of(document_entry));
    if (list_entry.isEmpty()) return;
    const std::optional<XmlNode> list = try_parse_xml(m_package.read(list_entry));
    if (!list) return;
    for (const XmlNode* page_node : list->children_named(QStringLiteral("Page"))) {
        auto index = m_page_index.constFind(page_node->attribute(QStringLiteral("PageID")));
        const XmlNode* file = page_node->child(QStringLiteral("FileLoc"));
        if (index == m_page_index.constEnd() || !file) continue;
        const QString entry = m_package.resolve(file->text, OfdPackage::folder_of(list_entry));
        if (entry.isEmpty()) continue;
        const std::optional<XmlNode> annots = try_parse_xml(m_package.read(entry));
        if (!annots) continue;
        // The reference holds because no page is added to the vector any more once annotations are
        // read.
        OfdPage& page = m_document.pages[*index];
        for (const XmlNode* annot : annots->children_named(QStringLiteral("Annot"))) {
            if (!flag(*annot, QStringLiteral("Visible"), true)) continue;
            for (const XmlNode* appearance : annot->children_named(QStringLiteral("Appearance"))) {
                const QRectF box = parse_box(appearance->attribute(QStringLiteral("Boundary"))).value_or(QRectF());
                // The appearance's corner becomes the parent transform, so the objects inside are
                // placed relative to it. No draw parameter is inherited here.
                read_objects(*appearance, QTransform::fromTranslate(box.x(), box.y()), {}, page);
            }
        }
    }
}

// Places one seal on a page. The first bytes tell a nested package from a plain picture. Of a
// nested package only the first page's items are used; its other pages and its fields are ignored.
void Reading::add_seal(const QByteArray& picture, const QRectF& boundary, OfdPage& page) {
    if (picture.startsWith("PK\x03\x04")) {
        // A seal inside a seal that is again a package is dropped here, which ends the recursion.
        // A plain picture is still drawn at that depth.
        if (m_nesting >= MAX_PACKAGE_NESTING) return;
        OfdDocument nested;
        try {
            nested = read_package(picture, m_nesting + 1);
        } catch (const ServiceError&) {
            return;  // an unreadable seal leaves the invoice itself readable
        }
        if (nested.pages.empty()) return;
        OfdPage& seal = nested.pages.front();
        // Scales the seal's page to the stamp box, then moves it there. A seal page 20 mm square
        // in a box 40 mm square at (100, 50) is scaled by 2, so its point (10, 10) lands at (120,
        // 70). The lower bound on the size guards the division.
        const QTransform place = QTransform::fromScale(boundary.width() / std::max(seal.width_mm, 1e-3),
                                                       boundary.height() / std::max(seal.height_mm, 1e-3)) *
                                 QTransform::fromTranslate(boundary.x(), boundary.y());
        // The nested Reading counted against its own budget, so its items are charged to this
        // package as well.
        count(int(seal.items.size()));
        for (OfdItem& item : seal.items) {
            // Placement is multiplied on the right so that it applies after the item's own
            // transform. The visit relies on every kind of item having a to_page member.
            std::visit([&](auto& drawn) { drawn.to_page = drawn.to_page * place; }, item);
            page.items.push_back(std::move(item));
        }
        return;
    }
    OfdImage image;
    // Stretches the unit square over the stamp box: for a box 30 by 20 at (90, 10), the corner (0,
    // 0) goes to (90, 10) and (1, 1) to (120, 30).
    image.to_page = QTransform(boundary.width(), 0, 0, boundary.height(), boundary.x(), boundary.y());
    image.data = picture;
    count();
    page.items.emplace_back(std::move(image));
}

// Goes from the signature list to each signature file and on to its signed value, where the seal's
// picture is embedded. Each reference is resolved against the folder of the file that contains it.
// A signature lacking any link in that chain adds no seal.
void Reading::read_signatures(const XmlNode& ofd) {
    const XmlNode* body = ofd.child(QStringLiteral("DocBody"));
    const XmlNode* list_ref = body ? body->child(QStringLiteral("Signatures")) : nullptr;
    if (!list_ref) return;
    const QString list_entry = m_package.resolve(list_ref->text);
    if (list_entry.isEmpty()) return;
    const std::optional<XmlNode> list = try_parse_xml(m_package.read(list_entry));
    if (!list) return;
    for (const XmlNode* signature : list->children_named(QStringLiteral("Signature"))) {
        const QString entry =
            m_package.resolve(signature->attribute(QStringLiteral("BaseLoc")), OfdPackage::folder_of(list_entry));
        if (entry.isEmpty()) continue;
        const std::optional<XmlNode> sign = try_parse_xml(m_package.read(entry));
        if (!sign) continue;
        const XmlNode* info = sign->child(QStringLiteral("SignedInfo"));
        const XmlNode* value_ref = sign->child(QStringLiteral("SignedValue"));
        if (!info || !value_ref) continue;
        const QString value_entry = m_package.resolve(value_ref->text, OfdPackage::folder_of(entry));
        if (value_entry.isEmpty()) continue;
        const QByteArray picture = seal_picture(m_package.read(value_entry));
        if (picture.isEmpty()) continue;
        // One signature may stamp several pages; the same picture is placed once for each stamp.
        for (const XmlNode* stamp : info->children_named(QStringLiteral("StampAnnot"))) {
            // PageRef names a page ID, not a position in the page list.
            auto index = m_page_index.constFind(stamp->attribute(QStringLiteral("PageRef")).trimmed());
            const std::optional<QRectF> box = parse_box(stamp->attribute(QStringLiteral("Boundary")));
            if (index == m_page_index.constEnd() || !box) continue;
            add_seal(picture, *box, m_document.pages[*index]);
        }
    }
}

// A tag holds either its value directly or references to text objects, whose texts are joined in
// the order of the references. Objects reading "2024" and "001" give "2024001".
QString Reading::object_text(const XmlNode* field) const {
    if (!field) return {};
    const std::vector<const XmlNode*> refs = field->children_named(QStringLiteral("ObjectRef"));
    if (refs.empty()) return field->text.trimmed();
    QString text;
    for (const XmlNode* ref : refs) {
        const QString id = ref->text.trimmed();
        auto index = m_page_index.constFind(ref->attribute(QStringLiteral("PageRef")).trimmed());
        if (index != m_page_index.constEnd()) {
            // With a known page the search ends there, even if the page lacks that ID. Only a
            // missing or unknown PageRef leads to searching all pages, where the first page
            // holding the ID wins.
            text += m_document.pages[*index].object_text.value(id);
            continue;
        }
        for (const OfdPage& page : m_document.pages)
            if (page.object_text.contains(id)) {
                text += page.object_text.value(id);
                break;
            }
    }
    return text.trimmed();
}

// Reads the tag files in list order and fills only fields that are still empty, so the first file
// with a value for a field supplies it and later files can add the others.
OfdStructuredFields Reading::read_tags(const XmlNode& document, const QString& document_entry) const {
    OfdStructuredFields fields;
    const XmlNode* list_ref = document.child(QStringLiteral("CustomTags"));
    if (!list_ref) return fields;
    const QString list_entry = m_package.resolve(list_ref->text, OfdPackage::folder_of(document_entry));
    if (list_entry.isEmpty()) return fields;
    const std::optional<XmlNode> list = try_parse_xml(m_package.read(list_entry));
    if (!list) return fields;
    for (const XmlNode* tag : list->children_named(QStringLiteral("CustomTag"))) {
        const XmlNode* file = tag->child(QStringLiteral("FileLoc"));
        if (!file) continue;
        const QString entry = m_package.resolve(file->text, OfdPackage::folder_of(list_entry));
        if (entry.isEmpty()) continue;
        // A tag file that is not well formed says nothing.
        const std::optional<XmlNode> tags = try_parse_xml(m_package.read(entry));
        if (!tags) continue;
        // A field may be tagged more than once (the total in words, then in figures): the
        // first value with digits counts.
        auto value = [&](const QString& name) {
            std::vector<const XmlNode*> nodes;
            tags->find_all(name, nodes);
            for (const XmlNode* node : nodes)
                if (QString text = object_text(node); text.contains(QRegularExpression(QStringLiteral("[0-9]"))))
                    return text;
            // No tag with a digit was found, so the field stays empty and the next tag file gets a
            // chance.
            return QString();
        };
        if (fields.invoice_number.isEmpty()) fields.invoice_number = value(QStringLiteral("InvoiceNo"));
        if (fields.issue_date.isEmpty()) fields.issue_date = value(QStringLiteral("IssueDate"));
        if (fields.total_amount.isEmpty()) fields.total_amount = value(QStringLiteral("TaxInclusiveTotalAmount"));
    }
    return fields;
}

// Reads the same three fields from attached XML files, again taking each from the first file that
// has it. Values stand directly in the elements here, so no page text is consulted.
OfdStructuredFields Reading::read_attachments(const XmlNode& document, const QString& document_entry) const {
    OfdStructuredFields fields;
    const XmlNode* list_ref = document.child(QStringLiteral("Attachments"));
    if (!list_ref) return fields;
    const QString list_entry = m_package.resolve(list_ref->text, OfdPackage::folder_of(document_entry));
    if (list_entry.isEmpty()) return fields;
    const std::optional<XmlNode> list = try_parse_xml(m_package.read(list_entry));
    if (!list) return fields;
    for (const XmlNode* attachment : list->children_named(QStringLiteral("Attachment"))) {
        const XmlNode* file = attachment->child(QStringLiteral("FileLoc"));
        if (!file || !file->text.trimmed().endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)) continue;
        const QString entry = m_package.resolve(file->text, OfdPackage::folder_of(list_entry));
        if (entry.isEmpty()) continue;
        const std::optional<XmlNode> data = try_parse_xml(m_package.read(entry));
        if (!data) continue;
        auto value = [&](const QStringList& names) {
            // Takes the first element in document order that bears any of the names; the order of
            // the names gives no preference. If that element is empty, this file yields nothing
            // for the field.
            const XmlNode* node = data->find(names);
            return node ? node->text.trimmed() : QString();
        };
        // The invoice's own XML, or the XBRL instance of railway e-tickets.
        if (fields.invoice_number.isEmpty())
            fields.invoice_number = value({QStringLiteral("InvoiceNo"), QStringLiteral("NumberOfInvoice")});
        if (fields.issue_date.isEmpty())
            fields.issue_date = value({QStringLiteral("IssueDate"), QStringLiteral("DateOfIssue")});
        if (fields.total_amount.isEmpty())
            fields.total_amount =
                value({QStringLiteral("TaxInclusiveTotalAmount"), QStringLiteral("TaxIncludedAmountInFigures")});
    }
    return fields;
}

// The order of steps is fixed: resources and templates before pages, all pages before annotations,
// stamps and tags. It can run only once per Reading, since the result is moved out at the end.
OfdDocument Reading::run() {
    const QString root_entry = m_package.resolve(QStringLiteral("OFD.xml"));
    if (root_entry.isEmpty()) throw ServiceError(QStringLiteral("OFD 文件缺少 OFD.xml，不是有效的 OFD 文档"));
    const XmlNode ofd = part(root_entry);
    const XmlNode* body = ofd.child(QStringLiteral("DocBody"));
    const XmlNode* doc_root = body ? body->child(QStringLiteral("DocRoot")) : nullptr;
    const QString document_entry = doc_root ? m_package.resolve(doc_root->text) : QString();
    if (document_entry.isEmpty()) throw ServiceError(QStringLiteral("OFD 文件缺少文档描述 (Document.xml)"));
    const XmlNode document = part(document_entry);
    const QString document_folder = OfdPackage::folder_of(document_entry);

    QRectF default_area(0, 0, A4_WIDTH_MM, A4_HEIGHT_MM);
    for (const XmlNode* common : document.children_named(QStringLiteral("CommonData"))) {
        // An unreadable box keeps the previous default. With several CommonData elements the last
        // readable box counts.
        if (const XmlNode* area = common->child(QStringLiteral("PageArea")))
            if (const XmlNode* box = area->child(QStringLiteral("PhysicalBox")))
                default_area = parse_box(box->text).value_or(default_area);
        for (const XmlNode& node : common->children) {
            if (node.name == QLatin1String("PublicRes") || node.name == QLatin1String("DocumentRes"))
                load_resources(node.text, document_folder);
            else if (node.name == QLatin1String("TemplatePage"))
                m_templates.insert(node.attribute(QStringLiteral("ID")),
                                   m_package.resolve(node.attribute(QStringLiteral("BaseLoc")), document_folder));
        }
    }

    const XmlNode* pages = document.child(QStringLiteral("Pages"));
    const std::vector<const XmlNode*> page_refs =
        pages ? pages->children_named(QStringLiteral("Page")) : std::vector<const XmlNode*>{};
    if (page_refs.empty()) throw ServiceError(QStringLiteral("OFD 文件不包含任何页面"));
    if (page_refs.size() > size_t(OfdReader::MAX_PAGES))
        throw ServiceError(QStringLiteral("OFD 文件的页数过多，无法读取"));
    for (const XmlNode* ref : page_refs) {
        const QString entry = m_package.resolve(ref->attribute(QStringLiteral("BaseLoc")), document_folder);
        // A missing page is an error rather than a gap, so a document is never returned with fewer
        // pages than it lists.
        if (entry.isEmpty())
            throw ServiceError(QStringLiteral("OFD 文件缺少第 %1 页的内容").arg(m_document.pages.size() + 1));
        const XmlNode page = part(entry);
        OfdPage out;
        out.id = ref->attribute(QStringLiteral("ID")).trimmed();
        QRectF area = default_area;
        if (const XmlNode* page_area = page.child(QStringLiteral("Area")))
            if (const XmlNode* box = page_area->child(QStringLiteral("PhysicalBox")))
                area = parse_box(box->text).value_or(area);
        // A box without a positive width and height, or with a side of 5000 mm or more, falls back
        // to the document's default. A box of "0 0 0 297" is refused for its width, for example.
        if (!(area.width() > 0 && area.height() > 0 && area.width() < 5000 && area.height() < 5000))
            area = default_area;
        out.width_mm = area.width();
        out.height_mm = area.height();
        QSet<QString> seen;
        read_page_content(page, entry, out, 0, seen);
        // The size before the push is the index the page is about to get, so this line must stay
        // ahead of the push.
        m_page_index.insert(out.id, m_document.pages.size());
        m_document.pages.push_back(std::move(out));
    }
    // Annotations go first so that seals lie over them, and because their text objects can be the
    // target of tags too.
    read_annotations(document, document_entry);
    read_signatures(ofd);
    m_document.tag_fields = read_tags(document, document_entry);
    m_document.attachment_fields = read_attachments(document, document_entry);
    return std::move(m_document);
}

}  // namespace

// Returns a null string when the attribute is absent, which read_line_style relies on. Names are
// compared without their namespace prefix, because parse_xml stores only local names.
QString OfdReader::XmlNode::attribute(const QString& local_name) const {
    for (const auto& [key, value] : attributes)
        if (key == local_name) return value;
    return {};
}

bool OfdReader::XmlNode::has_attribute(const QString& local_name) const {
    return std::any_of(attributes.begin(), attributes.end(),
                       [&](const auto& entry) { return entry.first == local_name; });
}

// Looks at direct children only and returns the first match. The pointer leads into this node's
// own list, so it is good only while the node lives and its children do not change.
const XmlNode* OfdReader::XmlNode::child(const QString& local_name) const {
    for (const XmlNode& node : children)
        if (node.name == local_name) return &node;
    return nullptr;
}

// Collects matches in document order, including this node itself and matches nested inside other
// matches.
void OfdReader::XmlNode::find_all(const QString& local_name, std::vector<const XmlNode*>& found) const {
    if (name == local_name) found.push_back(this);
    for (const XmlNode& node : children) node.find_all(local_name, found);
}

std::vector<const XmlNode*> OfdReader::XmlNode::children_named(const QString& local_name) const {
    std::vector<const XmlNode*> found;
    for (const XmlNode& node : children)
        if (node.name == local_name) found.push_back(&node);
    return found;
}

// Depth first from this node, so an earlier branch is searched to its end before a later sibling
// is looked at.
const XmlNode* OfdReader::XmlNode::find(const QStringList& local_names) const {
    if (local_names.contains(name)) return this;
    for (const XmlNode& node : children)
        if (const XmlNode* found = node.find(local_names)) return found;
    return nullptr;
}

namespace {

// Exceeded limits count as failure just like malformed XML. Only parsing is covered: a caller that
// reads the bytes in the argument does so before this call, so an error from that read passes
// through.
std::optional<XmlNode> try_parse_xml(const QByteArray& bytes) {
    try {
        return parse_xml(bytes, QString());
    } catch (const ServiceError&) {
        return std::nullopt;
    }
}

// Builds the tree in one pass without recursion. The limit on elements bounds memory, and the
// limit on depth bounds the recursive walks made over the tree later.
XmlNode parse_xml(const QByteArray& bytes, const QString& part) {
    QXmlStreamReader reader(bytes);
    XmlNode root;
    // Names repeat thousands of times in a page; one shared copy of each keeps a large
    // part small.
    QSet<QString> names;
    // insert returns the entry already in the set if the name is known, so each copy handed out
    // shares one string buffer.
    auto shared = [&](QStringView name) { return *names.insert(name.toString()); };
    // The chain of open elements. Raw pointers into the child lists hold because a list grows only
    // while its owner is on top of the stack, when all earlier children are closed. Growth can
    // therefore move finished siblings but never a node that is still on the stack.
    std::vector<XmlNode*> stack;
    int elements = 0;
    bool has_root = false;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (++elements > OfdReader::MAX_XML_ELEMENTS)
                throw ServiceError(QStringLiteral("OFD 文件的部件 %1 内容过多，已停止读取").arg(part));
            if (stack.size() >= size_t(OfdReader::MAX_XML_DEPTH))
                throw ServiceError(QStringLiteral("OFD 文件的部件 %1 嵌套过深，已停止读取").arg(part));
            XmlNode* node = nullptr;
            if (stack.empty()) {
                if (has_root) break;
                has_root = true;
                node = &root;
            } else {
                node = &stack.back()->children.emplace_back();
            }
            node->name = shared(reader.name());
            for (const QXmlStreamAttribute& attribute : reader.attributes())
                node->attributes.emplace_back(shared(attribute.name()), attribute.value().toString());
            stack.push_back(node);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!stack.empty()) stack.pop_back();
        } else if (token == QXmlStreamReader::Characters && !stack.empty()) {
            // The reader may deliver text in pieces, and child elements split it further; all
            // pieces lying directly in an element are joined. The text of children is not
            // included.
            stack.back()->text += reader.text();
        }
    }
    // Input that ends early also sets the reader's error, so a truncated part is refused rather
    // than returned as half a tree.
    if (reader.hasError() || !has_root)
        throw ServiceError(QStringLiteral("OFD 文件的部件 %1 不是有效的 XML: %2").arg(part, reader.errorString()));
    return root;
}

// Splits at spaces and commas alike, so "10,20 30" gives three values. Parts that are not finite
// numbers are left out, so callers must check the size before using an index.
std::vector<double> numbers(const QString& text) {
    std::vector<double> values;
    for (const QString& part : text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double value = part.toDouble(&ok);
        if (ok && std::isfinite(value)) values.push_back(value);
        if (values.size() > size_t(OfdReader::MAX_GLYPHS_PER_RUN)) break;
    }
    return values;
}

}  // namespace

// Expands the short form "g count value": "2 g 3 5 4" becomes 2, 5, 5, 5, 4. The count is clamped
// to the room left under the limit, so a huge count in a short text cannot allocate more than
// that. An unreadable or infinite value becomes 0 instead of being dropped, which keeps later
// values at their places.
std::vector<double> OfdReader::parse_deltas(const QString& text, int limit) {
    std::vector<double> values;
    const QStringList tokens = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < tokens.size() && int(values.size()) < limit; ++i) {
        if (tokens[i] == QLatin1String("g") && i + 2 < tokens.size()) {
            const int repeat = std::clamp(tokens[i + 1].toInt(), 0, limit - int(values.size()));
            const double value = tokens[i + 2].toDouble();
            values.insert(values.end(), size_t(repeat), std::isfinite(value) ? value : 0.0);
            i += 2;
            continue;
        }
        const double value = tokens[i].toDouble();
        values.push_back(std::isfinite(value) ? value : 0.0);
    }
    return values;
}

namespace {

// An elliptical arc from `from` to `to` as SVG describes it, in cubic pieces.
void arc_to(QPainterPath& path, QPointF from, double rx, double ry, double angle_degrees, bool large, bool sweep,
            QPointF to) {
    rx = std::abs(rx);
    ry = std::abs(ry);
    // With a radius of nearly zero, or both ends at one point, no ellipse can be determined and
    // the divisions below would fail, so a straight line is drawn.
    if (rx < 1e-9 || ry < 1e-9 || from == to) {
        path.lineTo(to);
        return;
    }
    const double phi = angle_degrees * std::numbers::pi / 180.0;
    const double cos_phi = std::cos(phi);
    const double sin_phi = std::sin(phi);
    const double dx = (from.x() - to.x()) / 2;
    const double dy = (from.y() - to.y()) / 2;
    // Half the chord, turned into the ellipse's own axes. There the ellipse is upright and its
    // centre can be found without the rotation.
    const double x1 = cos_phi * dx + sin_phi * dy;
    const double y1 = -sin_phi * dx + cos_phi * dy;
    // Above 1 the radii are too short to reach both ends, so both grow by the same factor until
    // they just do. From (0, 0) to (10, 0) with radii of 3, x1 is -5 and lambda is 25/9, so both
    // radii become 5.
    const double lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const double numerator = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double denominator = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // When the radii only just reach, rounding can push the numerator below zero, hence the lower
    // bound before the root.
    double factor = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
    // Two ellipses with these radii pass through both ends, with centres on opposite sides of the
    // chord. Comparing the two flags picks the side.
    if (large == sweep) factor = -factor;
    const double cx1 = factor * rx * y1 / ry;
    const double cy1 = -factor * ry * x1 / rx;
    const double cx = cos_phi * cx1 - sin_phi * cy1 + (from.x() + to.x()) / 2;
    const double cy = sin_phi * cx1 + cos_phi * cy1 + (from.y() + to.y()) / 2;
    auto angle_of = [](double ux, double uy) { return std::atan2(uy, ux); };
    const double start = angle_of((x1 - cx1) / rx, (y1 - cy1) / ry);
    double sweep_angle = angle_of((-x1 - cx1) / rx, (-y1 - cy1) / ry) - start;
    // atan2 gives angles between -pi and pi, so the raw difference may go the wrong way round. A
    // full turn is added or taken off until its sign agrees with the sweep flag.
    if (sweep && sweep_angle < 0) sweep_angle += 2 * std::numbers::pi;
    if (!sweep && sweep_angle > 0) sweep_angle -= 2 * std::numbers::pi;
    // A single cubic follows an ellipse closely only over a short angle, so each piece spans a
    // quarter turn at most: 200 degrees are cut into 3 pieces of about 67.
    const int pieces = std::max(1, int(std::ceil(std::abs(sweep_angle) / (std::numbers::pi / 2))));
    const double step = sweep_angle / pieces;
    // Length of the control arms relative to the radius; for a quarter turn it is 4/3 * tan(pi/8),
    // about 0.5523. It has the sign of the step, so arcs in either direction work.
    const double k = 4.0 / 3.0 * std::tan(step / 4);
    auto point = [&](double t) {
        const double ex = rx * std::cos(t);
        const double ey = ry * std::sin(t);
        return QPointF(cos_phi * ex - sin_phi * ey + cx, sin_phi * ex + cos_phi * ey + cy);
    };
    for (int i = 0; i < pieces; ++i) {
        const double a = start + i * step;
        const double b = a + step;
        // Moves from the point at angle t along the tangent: forward (sign 1) from the start of a
        // piece, backward (-1) from its end.
        const auto control = [&](double t, double sign) {
            const double ex = rx * std::cos(t) - sign * k * rx * std::sin(t);
            const double ey = ry * std::sin(t) + sign * k * ry * std::cos(t);
            return QPointF(cos_phi * ex - sin_phi * ey + cx, sin_phi * ex + cos_phi * ey + cy);
        };
        // The last piece ends exactly at `to` instead of at a computed point, so rounding does not
        // open a gap before the next segment.
        path.cubicTo(control(a, 1), control(b, -1), i == pieces - 1 ? to : point(b));
    }
}

}  // namespace

// Reads letters and numbers into a path in the object's own space. If a command has too few
// numbers, or a letter stands where a number should, reading stops and the path built so far is
// returned. A limit on elements bounds the result.
QPainterPath OfdReader::parse_path_data(const QString& text) {
    QPainterPath path;
    const QStringList tokens = text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    qsizetype i = 0;
    // Reads exactly n numbers into `out` and advances past them; false means they were not all
    // there. Infinite values become 0.
    auto take = [&](int n, std::vector<double>& out) {
        out.clear();
        while (int(out.size()) < n && i < tokens.size()) {
            bool ok = false;
            const double value = tokens[i].toDouble(&ok);
            if (!ok) return false;
            out.push_back(std::isfinite(value) ? value : 0.0);
            ++i;
        }
        return int(out.size()) == n;
    };
    std::vector<double> v;
    QString command;
    while (i < tokens.size() && path.elementCount() < MAX_GLYPHS_PER_RUN) {
        bool is_number = false;
        tokens[i].toDouble(&is_number);
        // Numbers after a command without a new letter repeat it.
        if (!is_number) command = tokens[i++].toUpper();
        if (command == QLatin1String("S") || command == QLatin1String("M")) {
            if (!take(2, v)) break;
            path.moveTo(v[0], v[1]);
        } else if (command == QLatin1String("L")) {
            if (!take(2, v)) break;
            path.lineTo(v[0], v[1]);
        } else if (command == QLatin1String("B")) {
            if (!take(6, v)) break;
            path.cubicTo(v[0], v[1], v[2], v[3], v[4], v[5]);
        } else if (command == QLatin1String("Q")) {
            if (!take(4, v)) break;
            path.quadTo(v[0], v[1], v[2], v[3]);
        } else if (command == QLatin1String("A")) {
            if (!take(7, v)) break;
            // The arc's start is not in the data; it is wherever the previous command ended.
            arc_to(path, path.currentPosition(), v[0], v[1], v[2], v[3] != 0, v[4] != 0, QPointF(v[5], v[6]));
        } else if (command == QLatin1String("C")) {
            path.closeSubpath();
            // Closing takes no numbers, so a number that follows would be met again on every
            // round. Stepping over it keeps the loop moving.
            if (is_number) ++i;
        } else {
            ++i;  // unknown letters and stray numbers are skipped
        }
    }
    return path;
}

namespace {

// Takes the signature that occurs first: with a PNG at byte 120 and JPEG bytes at 400, the result
// starts at 120. Everything up to the end is returned, including whatever follows the picture.
// Starting exactly at the signature is what lets add_seal recognise a package by its first bytes.
// Without a match the result is empty.
QByteArray seal_picture(const QByteArray& signed_value) {
    qsizetype best = -1;
    for (const QByteArray& magic :
         {QByteArray("\x89PNG\r\n\x1a\n"), QByteArray("\xff\xd8\xff"), QByteArray("PK\x03\x04")}) {
        const qsizetype at = signed_value.indexOf(magic);
        if (at >= 0 && (best < 0 || at < best)) best = at;
    }
    return best < 0 ? QByteArray() : signed_value.mid(best);
}

// Each package, nested ones included, gets its own context, resource maps and object budget. The
// order of declaration matters: the package is destroyed before the context it was opened with,
// and both outlast the Reading that refers to them.
OfdDocument read_package(const QByteArray& bytes, int nesting) {
    MuPdfContext ctx(size_t(1) << 30);
    const OfdPackage package(ctx, bytes);
    return Reading(package, nesting).run();
}

}  // namespace

// Nesting 0 marks the outermost package, whose seals may themselves be packages.
OfdDocument OfdReader::read(const QByteArray& bytes) { return read_package(bytes, 0); }

OfdDocument OfdReader::read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw ServiceError(QStringLiteral("OFD 文件无法打开: %1").arg(file.errorString()));
    // Checked before readAll so that an oversized file is never loaded into memory.
    if (file.size() > OfdPackage::MAX_FILE_BYTES) throw ServiceError(QStringLiteral("OFD 文件过大，无法读取"));
    return read(file.readAll());
}

}  // namespace velumo
