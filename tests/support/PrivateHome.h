#pragma once

#include <QString>
#include <QTemporaryDir>

namespace velumo::test {

// A settings store and a cache (print log, merged PDF, job files) of the test's own, so a
// test never reads another's settings or leaves files in the user's.
class PrivateHome {
public:
    PrivateHome();
    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
};

}  // namespace velumo::test
