/*
 * Picks the print channel at compile time; a platform that is neither Windows nor Unix gets a null
 * pointer, so callers must test the result.
 */
#include "ShellPrinter.h"

#if defined(Q_OS_WIN)
#include "ShellPrinterWindows.h"
#elif defined(Q_OS_UNIX)
#include "ShellPrinterCups.h"
#endif

namespace velumo {

std::unique_ptr<ShellPrinter> ShellPrinter::create_platform_channel() {
#if defined(Q_OS_WIN)
    return std::make_unique<ShellPrinterWindows>();
#elif defined(Q_OS_UNIX)
    return std::make_unique<ShellPrinterCups>();
#else
    return nullptr;
#endif
}

}  // namespace velumo
