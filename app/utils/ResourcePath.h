#pragma once

#include <QString>
#include <QStringList>

namespace velumo {

// The folder holding the running executable, joined with the given parts.
// Never checks that the result exists.
QString resource_path(const QStringList& parts);

}  // namespace velumo
