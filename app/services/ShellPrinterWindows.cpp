/*
 * Hands the PDF to the Windows shell with the requested verb and returns the shell's code
 * unchanged. The path is made absolute with native separators, and its folder becomes the working
 * directory.
 */
#include "ShellPrinterWindows.h"

#ifdef Q_OS_WIN
#include <QDir>
#include <QFileInfo>

#include <shellapi.h>
#include <windows.h>

namespace velumo {

long long ShellPrinterWindows::execute(const QString& pdf_path, const QString& verb,
                                       const std::optional<QString>& parameters) {
    const QString file = QDir::toNativeSeparators(QFileInfo(pdf_path).absoluteFilePath());
    const QString folder = QDir::toNativeSeparators(QFileInfo(pdf_path).absolutePath());
    const std::wstring w_verb = verb.toStdWString();
    const std::wstring w_file = file.toStdWString();
    const std::wstring w_folder = folder.toStdWString();
    const std::wstring w_parameters = parameters ? parameters->toStdWString() : std::wstring();
    // Absent parameters go in as null, not as an empty string. The final 0 is SW_HIDE, asking the
    // application to show no window. The returned HINSTANCE is really an integer code, hence the
    // cast below.
    HINSTANCE result = ShellExecuteW(nullptr, w_verb.c_str(), w_file.c_str(),
                                     parameters ? w_parameters.c_str() : nullptr, w_folder.c_str(), 0);
    return static_cast<long long>(reinterpret_cast<INT_PTR>(result));
}

}  // namespace velumo
#endif
