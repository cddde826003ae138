#pragma once

#include <QString>
#include <QStringList>

namespace velumo {

// Reads the option values of the command line: the system's own vocabulary
// exactly, or the ASCII aliases. Anything else is a usage error.
class CliOptions {
public:
    static QString layout(const QString& value);       // sequence|2up|3up|4up
    static QString paper(const QString& value);        // a4|a5
    static QString orientation(const QString& value);  // portrait|landscape
    static QString scale(const QString& value);        // keep|fit
    static QString quality(const QString& value);      // draft|standard|high
    static QString mode(const QString& value);         // compatible|fast
    static int integer(const QString& option, const QString& value, int minimum, int maximum);

private:
    static QString choose(const QString& option, const QString& value, const QStringList& own,
                          const QStringList& aliases);
};

}  // namespace velumo
