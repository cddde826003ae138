#pragma once

#include <QString>

namespace velumo {

// The one temporary cache folder of the system ("pramble_mvp" in the system
// temporary directory) and the places inside it. Both programs use these, so
// they always agree on where the merged PDF, preview pages, job files and the
// print log live. Nothing here creates folders.
QString cache_root();
QString cache_path(const QString& relative);

}  // namespace velumo
