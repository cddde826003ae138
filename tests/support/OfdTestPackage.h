#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace velumo::test {

// Small OFD packages written in the test: a zip of named parts, and a one-page document
// around a page content that only the test's case differs in.
class OfdTestPackage {
public:
    OfdTestPackage& add(const QString& name, const QByteArray& data, bool compress = true);
    QByteArray zip() const;
    bool write(const QString& path) const;

    // OFD.xml, Doc_0/Document.xml (A4 default) and one page of `page_content` (the
    // children of <ofd:Page>), with one font (ID 1, 宋体) in Doc_0/PublicRes.xml.
    static OfdTestPackage single_page(const QByteArray& page_content, const QByteArray& document_extra = {},
                                      const QByteArray& ofd_extra = {});

private:
    QList<QPair<QString, QPair<QByteArray, bool>>> m_parts;
};

}  // namespace velumo::test
