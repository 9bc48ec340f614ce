#include "cli/CliArguments.h"

namespace {

QStringList Words(const char* text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

CliArguments::CommandSpec Spec(const char* name, const char* valueOptions, const char* repeatOptions, const char* flags,
                               int minPositional, int maxPositional)
{
    CliArguments::CommandSpec spec;
    spec.name = QLatin1String(name);
    spec.valueOptions = Words(valueOptions);
    spec.repeatOptions = Words(repeatOptions);
    spec.flags = Words(flags);
    spec.minPositional = minPositional;
    spec.maxPositional = maxPositional;
    return spec;
}

} // namespace

const QList<CliArguments::CommandSpec>& CliArguments::Commands()
{
    static const QList<CommandSpec> commands{
        Spec("ls", "label", "", "trash starred", 0, 0),
        Spec("search", "", "", "trash", 1, 1),
        Spec("show", "field", "", "reveal", 1, 1),
        Spec("add", "password-field generate note", "field label", "", 1, 1),
        Spec("edit", "title password-field generate note", "field remove-field label unlabel", "star unstar restore", 1,
             1),
        Spec("rm", "", "", "purge", 0, 1),
        Spec("labels", "", "", "", 0, 0),
        Spec("generate", "length passphrase separator", "", "no-upper no-lower no-special no-digits", 0, 0),
        Spec("export", "format", "", "", 1, 1),
        Spec("import", "format", "", "", 1, 1),
        Spec("backup", "", "", "", 1, 1),
        Spec("passwd", "", "", "", 0, 0),
        Spec("sync", "", "", "force", 1, 1),
        Spec("info", "", "", "", 0, 0),
        Spec("help", "", "", "", 0, 1),
    };
    return commands;
}

const CliArguments::CommandSpec* CliArguments::FindCommand(const QString& name)
{
    for (const CommandSpec& spec : Commands()) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}

bool CliArguments::parse(const QStringList& args, QString* error)
{
    *this = CliArguments();
    const CommandSpec* spec = nullptr;
    QStringList rest;
    bool onlyPositional = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString arg = args.at(i);
        if (onlyPositional || !arg.startsWith(QLatin1String("-")) || arg == QLatin1String("-")) {
            if (command.isEmpty()) {
                command = arg;
                spec = FindCommand(arg);
                if (!spec) {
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
        } else if (spec && (spec->valueOptions.contains(name) || spec->repeatOptions.contains(name))) {
            QString value;
            if (!takeValue(&value))
                return false;
            if (spec->valueOptions.contains(name) && m_values.contains(name)) {
                *error = QStringLiteral("option --%1 given twice").arg(name);
                return false;
            }
            m_values[name] << value;
        } else if (spec && spec->flags.contains(name)) {
            if (!noValue())
                return false;
            m_flags.insert(name);
        } else {
            *error = spec ? QStringLiteral("%1: unknown option --%2").arg(spec->name, name)
                          : QStringLiteral("unknown option --%1 (options of a command follow the command)").arg(name);
            return false;
        }
    }
    if (help || version)
        return true;
    if (!spec) {
        *error = QStringLiteral("no command given (see morvane-cli --help)");
        return false;
    }
    if (positional.size() < spec->minPositional) {
        *error = QStringLiteral("%1: missing argument (see morvane-cli %1 --help)").arg(spec->name);
        return false;
    }
    if (positional.size() > spec->maxPositional) {
        *error = QStringLiteral("%1: unexpected argument \"%2\"").arg(spec->name, positional.at(spec->maxPositional));
        return false;
    }
    return true;
}
