#include "cli/CliArguments.h"

namespace {

QStringList Words(const char* text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

CliArguments::CommandRule Rule(const char* name, const char* valueOptions, const char* repeatOptions, const char* flags,
                               int minPositional, int maxPositional)
{
    CliArguments::CommandRule rule;
    rule.name = QLatin1String(name);
    rule.valueOptions = Words(valueOptions);
    rule.repeatOptions = Words(repeatOptions);
    rule.flags = Words(flags);
    rule.minPositional = minPositional;
    rule.maxPositional = maxPositional;
    return rule;
}

} // namespace

const QList<CliArguments::CommandRule>& CliArguments::Commands()
{
    static const QList<CommandRule> commands{
        Rule("ls", "label", "", "trash starred", 0, 0),
        Rule("search", "", "", "trash", 1, 1),
        Rule("show", "field", "", "reveal", 1, 1),
        Rule("add", "password-field generate note", "field field-stdin label", "", 1, 1),
        Rule("edit", "title password-field generate note", "field field-stdin remove-field label unlabel",
             "star unstar restore", 1, 1),
        Rule("rm", "", "", "purge", 0, 1),
        Rule("labels", "", "", "", 0, 0),
        Rule("generate", "length passphrase separator", "", "no-upper no-lower no-special no-digits", 0, 0),
        Rule("export", "format", "", "", 1, 1),
        Rule("import", "format", "", "", 1, 1),
        Rule("backup", "", "", "", 1, 1),
        Rule("passwd", "", "", "", 0, 0),
        Rule("sync", "", "", "force", 1, 1),
        Rule("info", "", "", "", 0, 0),
        Rule("restore", "", "", "", 1, 1),
        Rule("help", "", "", "", 0, 1),
    };
    return commands;
}

const CliArguments::CommandRule* CliArguments::FindCommand(const QString& name)
{
    for (const CommandRule& rule : Commands()) {
        if (rule.name == name)
            return &rule;
    }
    return nullptr;
}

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
                rule = FindCommand(arg);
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
