#include "cli/CliCommand.h"

#include "cli/CliExitCode.h"

#include <algorithm>

namespace {

struct Entry
{
    int rank;
    std::unique_ptr<CliCommand> command;
};

// Function-local, so that registrations from any file's static initialisation find it built.
std::vector<Entry>& Entries()
{
    static std::vector<Entry> entries;
    return entries;
}

QStringList Words(const char* text)
{
    return QString::fromLatin1(text).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

CliCommand::Registration::Registration(int rank, Factory factory)
{
    std::vector<Entry>& entries = Entries();
    Entry entry{rank, factory()};
    const auto at = std::upper_bound(entries.begin(), entries.end(), entry, [](const Entry& a, const Entry& b) {
        return a.rank != b.rank ? a.rank < b.rank : a.command->name() < b.command->name();
    });
    entries.insert(at, std::move(entry));
}

CliCommand::CliCommand(CliArguments::CommandRule rule, const char* summary, const char* help)
    : m_rule(std::move(rule)), m_summary(QString::fromUtf8(summary)), m_help(QString::fromUtf8(help))
{
}

CliCommand::~CliCommand() = default;

const std::vector<CliCommand*>& CliCommand::All()
{
    // Built on first use, after every registration has run.
    static const std::vector<CliCommand*> all = [] {
        std::vector<CliCommand*> list;
        for (const Entry& entry : Entries())
            list.push_back(entry.command.get());
        return list;
    }();
    return all;
}

CliCommand* CliCommand::Find(const QString& name)
{
    for (CliCommand* command : All()) {
        if (command->name() == name)
            return command;
    }
    return nullptr;
}

int CliCommand::check(CliSession&)
{
    return ExitOk;
}

CliArguments::CommandRule CliCommand::Rule(const char* name, const char* valueOptions, const char* repeatOptions,
                                           const char* flags, int minPositional, int maxPositional)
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
