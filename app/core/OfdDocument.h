#pragma once

#include "models/Money.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QPainterPath>
#include <QString>
#include <QTransform>

#include <optional>
#include <variant>
#include <vector>

namespace velumo {

// What an OFD package draws, page by page, in millimetres with y pointing down, and the
// invoice fields its structured parts state. Read by OfdReader, drawn by OfdConverter.

// One TextCode: characters from (x, y) on, steps between them where the file gives them.
struct OfdTextRun {
    double x = 0;
    double y = 0;
    std::u32string text;
    std::vector<double> delta_x;  // delta_x[i] is the step from character i to i + 1
    std::vector<double> delta_y;
};

struct OfdText {
    QTransform to_page;
    std::vector<QPainterPath>
        clips;  // page millimetres: drawn only inside every one  // object space -> page millimetres
    QString font_name;
    QByteArray font_file;  // the font the package embeds for it, if any
    double size = 3.5;
    QColor fill = Qt::black;
    std::vector<OfdTextRun> runs;
};

struct OfdPath {
    QTransform to_page;
    std::vector<QPainterPath> clips;  // page millimetres: drawn only inside every one
    QPainterPath path;
    bool stroke = true;
    bool fill = false;
    QColor stroke_color = Qt::black;
    QColor fill_color = Qt::transparent;
    double line_width = 0.353;  // millimetres, in object space
    bool even_odd = false;      // fill rule
    int cap = 0;                // 0 butt, 1 round, 2 square
    int join = 0;               // 0 miter, 1 round, 2 bevel
    double miter_limit = 3.528;
    std::vector<double> dash;  // on and off lengths, millimetres; empty for a solid line
    double dash_offset = 0;
};

// An image fills the unit square of its transform.
struct OfdImage {
    QTransform to_page;
    std::vector<QPainterPath> clips;  // page millimetres: drawn only inside every one
    QByteArray data;
    double alpha = 1.0;
};

using OfdItem = std::variant<OfdText, OfdPath, OfdImage>;

struct OfdPage {
    QString id;
    double width_mm = 210;
    double height_mm = 297;
    std::vector<OfdItem> items;
    QHash<QString, QString> object_text;  // TextObject ID -> its characters
};

// Fields stated by the package itself; each may be missing.
struct OfdStructuredFields {
    QString invoice_number;
    QString issue_date;  // as written ("2020年10月10日", "2022-09-01")
    QString total_amount;
    bool empty() const { return invoice_number.isEmpty() && issue_date.isEmpty() && total_amount.isEmpty(); }
};

struct OfdDocument {
    std::vector<OfdPage> pages;
    OfdStructuredFields tag_fields;         // the custom tag file Document.xml names
    OfdStructuredFields attachment_fields;  // the invoice XML or XBRL attachment
};

}  // namespace velumo
