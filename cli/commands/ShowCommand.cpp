#include "cli/CliCommand.h"
#include "cli/CliExitCode.h"
#include "cli/CliRecords.h"
#include "cli/CliSession.h"
#include "cli/CliValues.h"

#include <QJsonArray>
#include <QJsonObject>

using CliValues::LocalTime;
using CliValues::Text;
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
    CliRecords::Record record;
    const int found = records.resolve(args.positional.value(0), &record);
    if (found != ExitOk)
        return found;
    const bool reveal = args.has(QStringLiteral("reveal"));

    if (args.hasValue(QStringLiteral("field"))) {
        const QString name = args.value(QStringLiteral("field"));
        for (const QJsonValue& value : record.fields) {
            const QJsonObject field = value.toObject();
            if (Text(field.value(QStringLiteral("Title"))).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            const QString text = Text(field.value(QStringLiteral("value")));
            if (args.json)
                session.printJson(QJsonObject{{QStringLiteral("field"), Text(field.value(QStringLiteral("Title")))},
                                              {QStringLiteral("value"), text}});
            else
                out << text << '\n';
            return ExitOk;
        }
        return session.fail(ExitNotFound, QStringLiteral("record \"%1\" has no field \"%2\"").arg(record.title, name));
    }

    const QList<CliRecords::Label> labels = records.labels();
    QStringList names;
    CliRecords::labelNames(record, labels, &names);
    if (args.json) {
        QJsonArray fields;
        for (const QJsonValue& value : record.fields) {
            const QJsonObject field = value.toObject();
            QJsonObject entry{{QStringLiteral("name"), Text(field.value(QStringLiteral("Title")))},
                              {QStringLiteral("type"), Text(field.value(QStringLiteral("Type")))},
                              {QStringLiteral("hidden"), CliRecords::isHidden(field)}};
            if (!CliRecords::isHidden(field) || reveal)
                entry.insert(QStringLiteral("value"), Text(field.value(QStringLiteral("value"))));
            fields.append(entry);
        }
        session.printJson(QJsonObject{{QStringLiteral("id"), record.id.toLongLong()},
                                      {QStringLiteral("title"), record.title},
                                      {QStringLiteral("labels"), QJsonArray::fromStringList(names)},
                                      {QStringLiteral("starred"), record.star},
                                      {QStringLiteral("trashed"), record.deleted},
                                      {QStringLiteral("modified"), UtcTime(record.timeStamp)},
                                      {QStringLiteral("fields"), fields},
                                      {QStringLiteral("note"), CliRecords::noteText(record)}});
        return ExitOk;
    }
    out << "ID:        " << record.id << '\n';
    out << "Title:     " << record.title << '\n';
    out << "Labels:    " << names.join(QStringLiteral(", ")) << '\n';
    out << "Starred:   " << (record.star ? "yes" : "no") << '\n';
    out << "Trash:     " << (record.deleted ? "yes" : "no") << '\n';
    out << "Modified:  " << LocalTime(record.timeStamp) << '\n';
    if (!record.fields.isEmpty()) {
        out << "Fields:\n";
        for (const QJsonValue& value : record.fields) {
            const QJsonObject field = value.toObject();
            const QString text = Text(field.value(QStringLiteral("value")));
            out << "  " << Text(field.value(QStringLiteral("Title"))) << ": "
                << (CliRecords::isHidden(field) && !reveal && !text.isEmpty() ? kMask : text) << '\n';
        }
    }
    const QString note = CliRecords::noteText(record);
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
