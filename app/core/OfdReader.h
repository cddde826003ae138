#pragma once

#include "OfdDocument.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

namespace velumo {

class OfdPackage;

// Reads an OFD package (GB/T 33190) into what its pages draw and what its structured
// parts state. Pages come from Document.xml only; references that dangle are left out
// and the rest is drawn. Every part is read within limits (entry sizes, XML depth and
// element count, drawn objects, template nesting) and a package that passes one fails
// with a ServiceError whose message starts with "OFD 文件".
class OfdReader {
public:
    static constexpr int MAX_XML_DEPTH = 64;
    static constexpr int MAX_XML_ELEMENTS = 200000;
    static constexpr int MAX_DRAWN_OBJECTS = 200000;
    static constexpr int MAX_PAGES = 2000;
    static constexpr int MAX_TEMPLATE_DEPTH = 4;
    static constexpr int MAX_GLYPHS_PER_RUN = 100000;

    static OfdDocument read(const QByteArray& bytes);
    // Throws ServiceError when the file cannot be read.
    static OfdDocument read_file(const QString& path);

    // A parsed XML element: local names, attributes by local name, its own text.
    struct XmlNode {
        QString name;
        std::vector<std::pair<QString, QString>> attributes;  // few per element: a list is smallest
        QString text;
        std::vector<XmlNode> children;

        const XmlNode* child(const QString& local_name) const;
        std::vector<const XmlNode*> children_named(const QString& local_name) const;
        QString attribute(const QString& local_name) const;
        bool has_attribute(const QString& local_name) const;
        // The first element below (or this one) with one of the names, depth first.
        const XmlNode* find(const QStringList& local_names) const;
        // Every element below (and this one) with the name, in document order.
        void find_all(const QString& local_name, std::vector<const XmlNode*>& found) const;
    };

    // Glyph advances of a DeltaX or DeltaY attribute: "g 3 1.5 2" -> 1.5 1.5 1.5 2; at most
    // `limit` values.
    static std::vector<double> parse_deltas(const QString& text, int limit = MAX_GLYPHS_PER_RUN);
    // The path commands of AbbreviatedData (S/M, L, B, Q, A, C) as a path; stops at the
    // first malformed command.
    static QPainterPath parse_path_data(const QString& text);
};

}  // namespace velumo
