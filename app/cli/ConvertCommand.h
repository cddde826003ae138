#pragma once

#include <QStringList>

namespace velumo {

// velumo-cli convert
class ConvertCommand {
public:
    static QString help();
    // Arguments after the command name; returns the exit code.
    static int run(const QStringList& args);
};

}  // namespace velumo
