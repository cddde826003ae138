/*
 * Creates blank pages and draws one page on another by wrapping the source page as a form XObject.
 * Placing registers the form in the target's resources under an unused name, then appends a
 * content stream that sets the matrix and draws that name. Sizes and origins come from one
 * normalised media box, so they agree with each other.
 */
#include "PageObject.h"

#include <QString>

#include <algorithm>

namespace velumo {

namespace {

// A PDF rectangle may name any two opposite corners, so they are sorted here and sizes are not
// negative: [595 842 0 0] becomes 0, 0, 595, 842. A missing or malformed box gives a size of 0 x
// 0.
QPDFObjectHandle::Rectangle media_box(const QPDFPageObjectHelper& page) {
    QPDFObjectHandle box = const_cast<QPDFPageObjectHelper&>(page).getMediaBox();
    if (!box.isRectangle()) return {0, 0, 0, 0};
    const QPDFObjectHandle::Rectangle r = box.getArrayAsRectangle();
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

// PDF numbers have no exponent form, so fixed notation is required: 0.00001 is written as
// 0.000010.
std::string number(double value) { return QString::number(value, 'f', 6).toStdString(); }

}  // namespace

PageObject PageObject::blank(std::shared_ptr<QPDF> document, double width, double height) {
    QPDFObjectHandle dict = QPDFObjectHandle::newDictionary();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    dict.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle({0, 0, width, height}));
    dict.replaceKey("/Resources", QPDFObjectHandle::newDictionary());
    dict.replaceKey("/Contents", QPDFObjectHandle::newArray());
    QPDFObjectHandle page = document->makeIndirectObject(dict);
    return {std::move(document), QPDFPageObjectHelper(page)};
}

std::pair<double, double> PageObject::media_box_size() const {
    const auto r = media_box(page);
    return {r.urx - r.llx, r.ury - r.lly};
}

std::pair<double, double> PageObject::media_box_origin() const {
    const auto r = media_box(page);
    return {r.llx, r.lly};
}

void PageObject::place(const PageObject& source, const QPDFMatrix& matrix) {
    QPDFObjectHandle form = const_cast<QPDFPageObjectHelper&>(source.page).getFormXObjectForPage(false);
    // An object can only be referenced inside its own document, so a form from elsewhere is copied
    // first.
    if (source.document.get() != document.get()) form = document->copyForeignObject(form);

    QPDFObjectHandle resources = page.getObjectHandle().getKey("/Resources");
    if (!resources.isDictionary()) {
        resources = QPDFObjectHandle::newDictionary();
        page.getObjectHandle().replaceKey("/Resources", resources);
    }
    QPDFObjectHandle xobjects = resources.getKey("/XObject");
    if (!xobjects.isDictionary()) {
        xobjects = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
    }
    // The search starts at /Fx0 and skips names already in the resources, so a second placement on
    // a blank page gets /Fx1.
    int suffix = 0;
    const std::string name = resources.getUniqueResourceName("/Fx", suffix);
    xobjects.replaceKey(name, form);

    const std::string content = "q " + number(matrix.a) + " " + number(matrix.b) + " " + number(matrix.c) + " " +
                                number(matrix.d) + " " + number(matrix.e) + " " + number(matrix.f) + " cm " + name +
                                " Do Q\n";
    // Appended rather than prepended, so later placements paint over earlier ones; the q and Q
    // pair keeps each matrix from affecting the next.
    page.addPageContents(document->newStream(content), false);
}

}  // namespace velumo
