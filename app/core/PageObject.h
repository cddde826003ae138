#pragma once

#include "utils/ServiceError.h"

#ifndef POINTERHOLDER_TRANSITION
#define POINTERHOLDER_TRANSITION 4
#endif
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QString>

#include <exception>
#include <memory>
#include <utility>

namespace velumo {

// A page of the PDF object library together with the document that owns it.
// Page handles die with their document, and a page copied into another document
// keeps reading its stream data from the original until that one is written,
// so the owner travels with the page.
struct PageObject {
    std::shared_ptr<QPDF> document;
    QPDFPageObjectHelper page{QPDFObjectHandle::newNull()};

    // A blank page of width x height points inside document; it belongs to no
    // page tree until it is appended somewhere.
    static PageObject blank(std::shared_ptr<QPDF> document, double width, double height);

    // (width, height) of the media box in points.
    std::pair<double, double> media_box_size() const;
    // Lower-left corner of the media box.
    std::pair<double, double> media_box_origin() const;

    // Draws source's content on this page under the given matrix (source's own
    // coordinates to this page's). Annotations are not part of the content.
    void place(const PageObject& source, const QPDFMatrix& matrix);
};

// Runs f, which calls the PDF object library, and turns the library's
// exceptions (damaged files, for example) into ServiceError with its text.
template <typename F>
auto qpdf_call(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const ServiceError&) {
        throw;
    } catch (const std::exception& error) {
        throw ServiceError(QString::fromUtf8(error.what()));
    }
}

}  // namespace velumo
