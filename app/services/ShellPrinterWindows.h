#pragma once

#include "ShellPrinter.h"

#include <QtGlobal>

#ifdef Q_OS_WIN
namespace velumo {

// ShellExecuteW with the verb: the registered PDF application prints the file.
class ShellPrinterWindows : public ShellPrinter {
public:
    long long execute(const QString& pdf_path, const QString& verb, const std::optional<QString>& parameters) override;
};

}  // namespace velumo
#endif
