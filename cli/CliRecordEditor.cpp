#include "cli/CliRecordEditor.h"

#include "cli/CliExitCode.h"
#include "cli/CliSession.h"
#include "cli/CliValues.h"
#include "crypto/MRVPassword.h"

#include "vault/MRVData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using CliValues::ParseCount;

namespace {

const QString kDefaultPasswordField = QStringLiteral("Password");
const QString kDefaultIconColor = QStringLiteral("#2D8CF0");

} // namespace

CliRecordEditor::CliRecordEditor(CliSession& session) : m_session(session) {}

int CliRecordEditor::checkGenerate(CliSession& session)
{
    int length = 0;
    if (session.args().hasValue(QStringLiteral("generate")) &&
        !ParseCount(session.args().value(QStringLiteral("generate")), 1, 1000, &length))
        return session.fail(ExitUsage, QStringLiteral("--generate needs a length"));
    return ExitOk;
}

int CliRecordEditor::generatedPassword(const QString& lengthText, QString* password)
{
    int length = 0;
    if (!ParseCount(lengthText, 1, 1000, &length))
        return m_session.fail(ExitUsage, QStringLiteral("the password length must be a number"));
    *password = MRVPassword::Instance()->GenerateRandomPassword(length, true, true, true, true);
    if (password->size() != length)
        m_session.err() << "morvane-cli: note: the generator made " << password->size() << " characters, not " << length
                        << '\n';
    return ExitOk;
}

int CliRecordEditor::applyChanges(Record* record, bool isNew)
{
    const CliArguments& args = m_session.args();
    if (args.hasValue(QStringLiteral("title"))) {
        record->setTitle(args.value(QStringLiteral("title")).trimmed());
        if (record->title().isEmpty())
            return m_session.fail(ExitUsage, QStringLiteral("the title must not be empty"));
    }
    // A field named again gets the new value (and becomes a password field when set as one).
    auto setField = [record](const QString& name, FieldKind kind, const QString& value) {
        const int i = record->fieldIndex(name);
        if (i < 0) {
            record->fields() << Field(name, kind, value);
            return;
        }
        record->fields()[i].setValue(value);
        if (kind == FieldKind::Password)
            record->fields()[i].setKind(kind);
    };

    for (const QString& name : args.values(QStringLiteral("remove-field"))) {
        const int i = record->fieldIndex(name);
        if (i < 0)
            return m_session.fail(ExitNotFound,
                                  QStringLiteral("record \"%1\" has no field \"%2\"").arg(record->title(), name));
        record->fields().removeAt(i);
    }
    for (const QString& assignment : args.values(QStringLiteral("field"))) {
        const int equals = assignment.indexOf(QLatin1Char('='));
        if (equals <= 0)
            return m_session.fail(ExitUsage, QStringLiteral("--field takes NAME=VALUE, not \"%1\"").arg(assignment));
        const QString name = assignment.left(equals).trimmed();
        // Every user of the machine can read a command line: no secret is taken from there.
        const int existing = record->fieldIndex(name);
        const bool secret = (existing >= 0 && IsSecret(record->fields().at(existing))) ||
                            IsSecret(Field(name, FieldKind::Imported, QString()));
        if (secret)
            return m_session.fail(ExitUsage,
                                  QStringLiteral("the value of the hidden field \"%1\" is not taken from the command "
                                                 "line, where other users can read it: give --password-field \"%1\" "
                                                 "to type it, or --field-stdin \"%1\" to read it from standard input")
                                      .arg(name));
        setField(name, FieldKind::Imported, assignment.mid(equals + 1));
    }
    for (const QString& name : args.values(QStringLiteral("field-stdin"))) {
        if (name.trimmed().isEmpty())
            return m_session.fail(ExitUsage, QStringLiteral("--field-stdin needs a name"));
        QString value;
        if (!m_session.readInputLine(&value))
            return m_session.fail(ExitUsage, QStringLiteral("standard input ended before the value of %1").arg(name));
        setField(name.trimmed(), FieldKind::Password, value);
        value.fill(QLatin1Char('\0'));
    }
    const bool generate = args.hasValue(QStringLiteral("generate"));
    if (generate || args.hasValue(QStringLiteral("password-field"))) {
        const QString name = args.hasValue(QStringLiteral("password-field"))
                                 ? args.value(QStringLiteral("password-field")).trimmed()
                                 : kDefaultPasswordField;
        if (name.isEmpty())
            return m_session.fail(ExitUsage, QStringLiteral("--password-field needs a name"));
        QString secret;
        const int got = generate ? generatedPassword(args.value(QStringLiteral("generate")), &secret)
                                 : m_session.readSecret(QStringLiteral("Value of %1: ").arg(name), true, &secret);
        if (got != ExitOk)
            return got;
        setField(name, FieldKind::Password, secret);
        secret.fill(QLatin1Char('\0'));
    }

    if (args.hasValue(QStringLiteral("label")) || args.hasValue(QStringLiteral("unlabel"))) {
        QList<CliRecords::Label> labels = CliRecords(m_session).labels();
        QStringList ids = record->labelIds();
        for (const QString& name : args.values(QStringLiteral("unlabel"))) {
            const QString id = CliRecords::findLabelId(labels, name);
            if (id.isEmpty() || !ids.contains(id))
                return m_session.fail(ExitNotFound,
                                      QStringLiteral("record \"%1\" has no label \"%2\"").arg(record->title(), name));
            ids.removeAll(id);
        }
        for (const QString& name : args.values(QStringLiteral("label"))) {
            if (name.trimmed().isEmpty())
                return m_session.fail(ExitUsage, QStringLiteral("--label needs a name"));
            QString id = CliRecords::findLabelId(labels, name.trimmed());
            if (id.isEmpty()) {
                const int made = m_session.vault()->addNewLabel(name.trimmed());
                if (made < 0)
                    return m_session.fail(ExitFailed, QStringLiteral("could not add the label \"%1\"").arg(name));
                id = QString::number(made);
                labels << CliRecords::Label(id, name.trimmed());
            }
            if (!ids.contains(id))
                ids << id;
        }
        record->setLabelIds(ids);
    }
    if (args.hasValue(QStringLiteral("note")))
        record->setNote(args.value(QStringLiteral("note")));
    if (!isNew) {
        if (args.has(QStringLiteral("star")) && args.has(QStringLiteral("unstar")))
            return m_session.fail(ExitUsage, QStringLiteral("--star and --unstar together"));
        if (args.has(QStringLiteral("star")))
            record->setStarred(true);
        if (args.has(QStringLiteral("unstar")))
            record->setStarred(false);
        if (args.has(QStringLiteral("restore")))
            record->setDeleted(false);
    }
    return ExitOk;
}

bool CliRecordEditor::save(const Record& record, bool isNew, QString* newId)
{
    Record saved = record;
    if (saved.iconBgColor().isEmpty())
        saved.setIconBgColor(kDefaultIconColor);
    // The store stamps the change with the current time.
    saved.setTimeStamp(QString());
    QJsonObject object = saved.toStored();
    if (!isNew)
        return m_session.vault()->updatePasswordData(
            QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    object.remove(QStringLiteral("ID"));
    const int id = m_session.vault()->addPasswordData(
        QString::fromUtf8(QJsonDocument(QJsonArray{object}).toJson(QJsonDocument::Compact)));
    if (id < 0)
        return false;
    *newId = QString::number(id);
    return true;
}
