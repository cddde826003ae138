#pragma once

#include "core/PageObject.h"

#include <QString>

namespace velumo {

// One page waiting to be placed. The file and index travel with it because
// flattening and cropping reopen the page from its file.
struct SourcePage {
    PageObject page;
    QString file_path;   // the PDF, or the image file itself
    int page_index = 0;  // always 0 for an image
};

}  // namespace velumo
