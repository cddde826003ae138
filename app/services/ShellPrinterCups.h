#pragma once

#include "ShellPrinter.h"

#include <QtGlobal>

#ifdef Q_OS_UNIX
namespace velumo {

// The print verbs on CUPS: "printto" submits the PDF to the named destination,
// "print" to the default destination. A submitted job maps to 32 plus its job id,
// a refusal to a shell-style error code (2 file not found, 31 no destination, 0 otherwise).
class ShellPrinterCups : public ShellPrinter {
public:
    static constexpr long long FILE_NOT_FOUND = 2;
    static constexpr long long NO_DESTINATION = 31;
    static constexpr long long REFUSED = 0;

    long long execute(const QString& pdf_path, const QString& verb, const std::optional<QString>& parameters) override;

    // "printto" parameters carry the printer name in double quotation marks.
    static QString unquote_printer_name(const QString& parameters);
};

}  // namespace velumo
#endif
