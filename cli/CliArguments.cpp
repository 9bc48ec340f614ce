#include "cli/CliArguments.h"

#include "cli/CliCommand.h"

bool CliArguments::parse(const QStringList& args, QString* error)
{
    *this = CliArguments();
    const CommandRule* rule = nullptr;
    QStringList rest;
    bool onlyPositional = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString arg = args.at(i);
        if (onlyPositional || !arg.startsWith(QLatin1String("-")) || arg == QLatin1String("-")) {
            if (command.isEmpty()) {
                command = arg;
                const CliCommand* found = CliCommand::Find(arg);
                rule = found ? &found->rule() : nullptr;
                if (!rule) {
                    *error = QStringLiteral("unknown command \"%1\" (see morvane-cli --help)").arg(arg);
                    return false;
                }
            } else {
                positional << arg;
            }
            continue;
        }
        if (arg == QLatin1String("--")) {
            onlyPositional = true;
            continue;
        }
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            help = true;
            continue;
        }
        if (!arg.startsWith(QLatin1String("--"))) {
            *error = QStringLiteral("unknown option \"%1\"").arg(arg);
            return false;
        }
        QString name = arg.mid(2);
        QString inlineValue;
        bool hasInline = false;
        const int equals = name.indexOf(QLatin1Char('='));
        if (equals >= 0) {
            inlineValue = name.mid(equals + 1);
            name = name.left(equals);
            hasInline = true;
        }
        auto takeValue = [&](QString* out) {
            if (hasInline) {
                *out = inlineValue;
                return true;
            }
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("option --%1 needs a value").arg(name);
                return false;
            }
            *out = args.at(++i);
            return true;
        };
        auto noValue = [&]() {
            if (hasInline)
                *error = QStringLiteral("option --%1 takes no value").arg(name);
            return !hasInline;
        };
        if (name == QLatin1String("vault")) {
            if (!takeValue(&vaultPath))
                return false;
        } else if (name == QLatin1String("email")) {
            if (!takeValue(&email))
                return false;
        } else if (name == QLatin1String("json")) {
            if (!noValue())
                return false;
            json = true;
        } else if (name == QLatin1String("password-stdin")) {
            if (!noValue())
                return false;
            passwordStdin = true;
        } else if (name == QLatin1String("version")) {
            if (!noValue())
                return false;
            version = true;
        } else if (rule && (rule->valueOptions.contains(name) || rule->repeatOptions.contains(name))) {
            QString value;
            if (!takeValue(&value))
                return false;
            if (rule->valueOptions.contains(name) && m_values.contains(name)) {
                *error = QStringLiteral("option --%1 given twice").arg(name);
                return false;
            }
            m_values[name] << value;
        } else if (rule && rule->flags.contains(name)) {
            if (!noValue())
                return false;
            m_flags.insert(name);
        } else {
            *error = rule ? QStringLiteral("%1: unknown option --%2").arg(rule->name, name)
                          : QStringLiteral("unknown option --%1 (options of a command follow the command)").arg(name);
            return false;
        }
    }
    if (help || version)
        return true;
    if (!rule) {
        *error = QStringLiteral("no command given (see morvane-cli --help)");
        return false;
    }
    if (positional.size() < rule->minPositional) {
        *error = QStringLiteral("%1: missing argument (see morvane-cli %1 --help)").arg(rule->name);
        return false;
    }
    if (positional.size() > rule->maxPositional) {
        *error = QStringLiteral("%1: unexpected argument \"%2\"").arg(rule->name, positional.at(rule->maxPositional));
        return false;
    }
    return true;
}
