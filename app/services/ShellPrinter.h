#pragma once

#include <QString>

#include <memory>
#include <optional>

namespace velumo {

// The system's document print verbs ("printto" with a quoted printer name,
// "print" to the default printer). Results follow the shell's convention:
// greater than 32 means the request was accepted, 32 or less that it was refused.
class ShellPrinter {
public:
    static constexpr long long ACCEPTED_ABOVE = 32;

    virtual ~ShellPrinter() = default;
    virtual long long execute(const QString& pdf_path, const QString& verb,
                              const std::optional<QString>& parameters) = 0;

    // The channel of this platform, or nothing where there is none.
    static std::unique_ptr<ShellPrinter> create_platform_channel();
};

}  // namespace velumo
