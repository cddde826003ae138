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

    // Walks an argument list: options with values ("--x v" or "--x=v"), flags and positionals.
    class Reader {
    public:
        explicit Reader(QStringList args) : m_args(std::move(args)) {}
        bool atEnd() const { return m_index >= m_args.size(); }
        // The next raw argument; for "--x=v" the option part "--x".
        QString next();
        // The value of the option just read by next(); a usage error when missing.
        QString value();
        bool isOption(const QString& arg) const { return arg.startsWith(QLatin1String("--")) && arg.size() > 2; }
        // A usage error when arg looks like an option the command did not recognise ("-" alone is a file).
        static void rejectUnknownOption(const QString& arg);

    private:
        QStringList m_args;
        qsizetype m_index = 0;
        QString m_current;
        QString m_inlineValue;
        bool m_hasInlineValue = false;
    };

private:
    static QString choose(const QString& option, const QString& value, const QStringList& own,
                          const QStringList& aliases);
};

}  // namespace velumo
