#pragma once

#include <QString>
#include <QStringList>

namespace velumo {

// velumo-cli: the command-line front of the same services the window uses.
class CliApp {
public:
    static constexpr int EXIT_OK = 0;
    static constexpr int EXIT_FAILED = 1;
    static constexpr int EXIT_USAGE = 2;

    static int run(int argc, char** argv);
    // Dispatch on an argument list without the program name (testable without a process).
    static int dispatch(const QStringList& args);

    static QString help();
    static void writeOut(const QString& text);  // standard output, UTF-8
    static void writeErr(const QString& text);  // standard error, UTF-8
};

}  // namespace velumo
