#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace velumo {

// One command's arguments, read the same way for every command: "--x value", "--x=value",
// "-o value", flags, and the rest as positional arguments ("-" alone is one; after "--"
// every argument is). --help (-h) and --quiet belong to every command. Anything else that
// looks like an option, or an option without its value, is a usage error.
class CliCommandLine {
public:
    using ValueHandler = std::function<void(const QString& option, const QString& value)>;

    explicit CliCommandLine(QString help_text) : m_help(std::move(help_text)) {}

    void add_flag(const QStringList& names, std::function<void()> on_set);
    void add_value(const QStringList& names, ValueHandler on_value);

    // False when --help was asked for: the help has been written and the command is done.
    bool parse(const QStringList& args);

    const QStringList& positionals() const { return m_positionals; }
    // The one file a command takes ("" when none was given); a second one is a usage error
    // naming the command and the kind of file it takes ("OFD", "PDF").
    QString single_positional(const QString& command, const QString& kind) const;
    bool quiet() const { return m_quiet; }

private:
    struct Option {
        QStringList names;
        bool takes_value = false;
        std::function<void()> on_set;
        ValueHandler on_value;
    };
    const Option* find(const QString& name) const;

    QString m_help;
    std::vector<Option> m_options;
    QStringList m_positionals;
    bool m_quiet = false;
};

}  // namespace velumo
