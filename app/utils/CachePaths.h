#pragma once

#include <QString>

namespace velumo {

// The one temporary cache folder of the system ("pramble_mvp") and the places
// inside it. Both programs use these, so they always agree on where the merged
// PDF, preview pages, job files and the print log live.
//
// On Windows the folder lies in the per-user temporary directory. Elsewhere the
// temporary directory is shared between users, so the folder lies inside a
// private per-user base: $XDG_RUNTIME_DIR when set, else a folder of ours in the
// temporary directory, created with mode 0700 and refused unless it is a real
// directory owned by us. Throws ServiceError when no safe base can be had.
// Only that base is created here; callers create the folders they write into.
QString cache_root();
QString cache_path(const QString& relative);

// The per-user base that holds "pramble_mvp" (the temporary directory itself on Windows).
QString cache_base();

}  // namespace velumo
