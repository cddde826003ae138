#pragma once

#include "models/PdfFileItem.h"

#include <QJsonObject>
#include <QStringList>

#include <vector>

namespace velumo {

// velumo-cli scan: imports the files, recognising images at once, and reports what
// was found in each.
class ScanCommand {
public:
    static QString help();
    // Arguments after the command name; returns the exit code.
    static int run(const QStringList& args);

private:
    // The stable JSON form of one item; `original` is the first item of the same invoice, if any.
    static QJsonObject _item_json(const PdfFileItem& item, const PdfFileItem* original);
    static QByteArray _report_json(const std::vector<PdfFileItem>& items, const QStringList& errors);
};

}  // namespace velumo
