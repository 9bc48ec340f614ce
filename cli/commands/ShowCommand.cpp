#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliRecords.h"
#include "cli/CliSession.h"
#include "cli/CliValues.h"

#include <QJsonArray>
#include <QJsonObject>

using CliValues::LocalTime;
using CliValues::UtcTime;

namespace {

const QString kMask = QStringLiteral("********");

const char* const kHelp = R"txt(NAME
    morvane-cli show - show one record

SYNOPSIS
    morvane-cli show TITLE|ID [--field NAME] [--reveal]

DESCRIPTION
    Shows a record: title, labels, star, trash, last change, fields and note. A number is
    taken as a record ID first, then as a title. Titles match exactly, then ignoring letter
    case; records outside the trash win over trashed ones. Hidden fields (passwords) show as
    ******** unless --reveal is given.

OPTIONS
    --field NAME   print only the value of the field NAME (letter case ignored), with a
                   line end; a hidden field's value is printed too, for scripts
    --reveal       show the values of hidden fields

EXAMPLES
    morvane-cli show GitHub
    export DB_PASS="$(morvane-cli show 'Database' --field Password)"
)txt";

class ShowCommand : public CliCommand
{
public:
    ShowCommand() : CliCommand(Rule("show", "field", "", "reveal", 1, 1), "show one record", kHelp) {}
    int run(CliSession& session) override;
};

int ShowCommand::run(CliSession& session)
{
    CliArguments& args = session.args();
    QTextStream& out = session.out();
    CliRecords records(session);
    Record record;
    const int found = records.resolve(args.positional.value(0), &record);
    if (found != ExitOk)
        return found;
    const bool reveal = args.has(QStringLiteral("reveal"));

    if (args.hasValue(QStringLiteral("field"))) {
        const QString name = args.value(QStringLiteral("field"));
        const int i = record.fieldIndex(name);
        if (i >= 0) {
            const Field& field = record.fields().at(i);
            if (args.json)
                session.printJson(
                    QJsonObject{{QStringLiteral("field"), field.name()}, {QStringLiteral("value"), field.value()}});
            else
                out << field.value() << '\n';
            return ExitOk;
        }
        return session.fail(ExitNotFound,
                            QStringLiteral("record \"%1\" has no field \"%2\"").arg(record.title(), name));
    }

    const QList<CliRecords::Label> labels = records.labels();
    QStringList names;
    CliRecords::labelNames(record, labels, &names);
    if (args.json) {
        QJsonArray fields;
        for (const Field& field : record.fields()) {
            QJsonObject entry{{QStringLiteral("name"), field.name()},
                              {QStringLiteral("type"), field.kindCode()},
                              {QStringLiteral("hidden"), IsSecret(field)}};
            if (!IsSecret(field) || reveal)
                entry.insert(QStringLiteral("value"), field.value());
            fields.append(entry);
        }
        session.printJson(QJsonObject{{QStringLiteral("id"), record.id().toLongLong()},
                                      {QStringLiteral("title"), record.title()},
                                      {QStringLiteral("labels"), QJsonArray::fromStringList(names)},
                                      {QStringLiteral("starred"), record.isStarred()},
                                      {QStringLiteral("trashed"), record.isDeleted()},
                                      {QStringLiteral("modified"), UtcTime(record.timeStamp().toLongLong())},
                                      {QStringLiteral("fields"), fields},
                                      {QStringLiteral("note"), record.note()}});
        return ExitOk;
    }
    out << "ID:        " << record.id() << '\n';
    out << "Title:     " << record.title() << '\n';
    out << "Labels:    " << names.join(QStringLiteral(", ")) << '\n';
    out << "Starred:   " << (record.isStarred() ? "yes" : "no") << '\n';
    out << "Trash:     " << (record.isDeleted() ? "yes" : "no") << '\n';
    out << "Modified:  " << LocalTime(record.timeStamp().toLongLong()) << '\n';
    if (!record.fields().isEmpty()) {
        out << "Fields:\n";
        for (const Field& field : record.fields())
            out << "  " << field.name() << ": "
                << (IsSecret(field) && !reveal && !field.value().isEmpty() ? kMask : field.value()) << '\n';
    }
    const QString note = record.note();
    if (!note.isEmpty()) {
        out << "Note:\n";
        for (const QString& line : note.split(QLatin1Char('\n')))
            out << "  " << line << '\n';
    }
    return ExitOk;
}

const CliCommand::Registration kRegistration(30, []() -> std::unique_ptr<CliCommand> {
    return std::make_unique<ShowCommand>();
});

} // namespace
