#pragma once

#include <QString>

namespace velumo {

// One rendered page of a merged document.
struct PreviewPage {
    int page_number = 0;  // counted from 1
    QString image_path;

    bool operator==(const PreviewPage& other) const = default;
};

}  // namespace velumo
