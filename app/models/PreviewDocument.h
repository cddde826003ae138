#pragma once

#include "PreviewPage.h"

#include <QList>
#include <QString>

namespace velumo {

// A merged PDF rendered into page images.
struct PreviewDocument {
    QString pdf_path;
    QList<PreviewPage> pages;

    int total_pages() const { return static_cast<int>(pages.size()); }

    bool operator==(const PreviewDocument& other) const = default;
};

}  // namespace velumo
