/*
 * Splits a command's arguments into options, which are handed to registered handlers, and
 * positional arguments, which are collected in order. A command registers its options first, then
 * parses, then reads the positionals and the quiet flag. Handlers run during parsing in command
 * line order, and errors leave as CliUsageError.
 */
#include "CliCommandLine.h"

#include "CliApp.h"
#include "CliUsageError.h"

namespace velumo {

void CliCommandLine::add_flag(const QStringList& names, std::function<void()> on_set) {
    m_options.push_back(Option{names, false, std::move(on_set), {}});
}

void CliCommandLine::add_value(const QStringList& names, ValueHandler on_value) {
    m_options.push_back(Option{names, true, {}, std::move(on_value)});
}

// Returns null for an unregistered name. The pointer refers into the option list, so adding an
// option may invalidate it.
const CliCommandLine::Option* CliCommandLine::find(const QString& name) const {
    for (const Option& option : m_options)
        if (option.names.contains(name)) return &option;
    return nullptr;
}

bool CliCommandLine::parse(const QStringList& args) {
    bool options_ended = false;
    for (qsizetype at = 0; at < args.size(); ++at) {
        QString arg = args.at(at);
        if (options_ended || !arg.startsWith(QLatin1Char('-')) || arg == QLatin1String("-")) {
            m_positionals << arg;
            continue;
        }
        if (arg == QLatin1String("--")) {
            options_ended = true;
            continue;
        }
        // Stops at once: later arguments are not checked, though handlers of earlier options have
        // already run.
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            CliApp::writeOut(m_help);
            return false;
        }
        if (arg == QLatin1String("--quiet")) {
            m_quiet = true;
            continue;
        }
        QString inline_value;
        bool has_inline_value = false;
        // Splits at the first '=', so "--output=a=b.pdf" gives the value "a=b.pdf". The bound of 2
        // requires a name after the dashes: "--=x" stays whole and ends as an unknown option, as
        // does "-o=x".
        if (const qsizetype eq = arg.indexOf(u'='); arg.startsWith(QLatin1String("--")) && eq > 2) {
            inline_value = arg.mid(eq + 1);
            arg = arg.left(eq);
            has_inline_value = true;
        }
        const Option* option = find(arg);
        if (!option) throw CliUsageError(QStringLiteral("未知选项: %1").arg(arg));
        if (!option->takes_value) {
            if (has_inline_value) throw CliUsageError(QStringLiteral("选项 %1 不接受取值").arg(arg));
            option->on_set();
            continue;
        }
        if (!has_inline_value) {
            if (at + 1 >= args.size()) throw CliUsageError(QStringLiteral("选项 %1 缺少取值").arg(arg));
            // Takes the next argument whatever it looks like, so "--margin -5" passes "-5" to the
            // handler. The increment keeps the loop from reading it again as an argument of its
            // own.
            inline_value = args.at(++at);
        }
        option->on_value(arg, inline_value);
    }
    return true;
}

QString CliCommandLine::single_positional(const QString& command, const QString& kind) const {
    if (m_positionals.size() > 1)
        throw CliUsageError(
            QStringLiteral("多余的参数: \"%1\"（%2 只接受一个 %3 文件）").arg(m_positionals.at(1), command, kind));
    // value(0) yields an empty string on an empty list, where at(0) would be out of range.
    return m_positionals.value(0);
}

}  // namespace velumo
