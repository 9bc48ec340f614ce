#include "cli/CliRecordEditor.h"

#include "cli/CliExitCode.h"
#include "cli/CliSession.h"
#include "cli/CliValues.h"
#include "crypto/MRVPassword.h"

#include <QJsonDocument>

using CliValues::ParseCount;
using CliValues::Text;

namespace {

const QString kHiddenType = QStringLiteral("2");
const QString kTextType = QStringLiteral("6");
const QString kDefaultPasswordField = QStringLiteral("Password");
const QString kDefaultIconColor = QStringLiteral("#2D8CF0");

QJsonObject FieldEntry(const QString& name, const QString& type, const QString& value)
{
    return QJsonObject{{QStringLiteral("Title"), name},
                       {QStringLiteral("Type"), type},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("expiredatas"), QStringLiteral("0")}};
}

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

int CliRecordEditor::applyChanges(CliRecords::Record* record, bool isNew)
{
    if (m_session.args().hasValue(QStringLiteral("title"))) {
        record->title = m_session.args().value(QStringLiteral("title")).trimmed();
        if (record->title.isEmpty())
            return m_session.fail(ExitUsage, QStringLiteral("the title must not be empty"));
    }
    auto fieldIndex = [record](const QString& name) {
        for (int i = 0; i < record->fields.size(); ++i) {
            if (Text(record->fields.at(i).toObject().value(QStringLiteral("Title")))
                    .compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    };
    auto setField = [&](const QString& name, const QString& type, const QString& value) {
        const int i = fieldIndex(name);
        if (i < 0) {
            record->fields.append(FieldEntry(name, type, value));
            return;
        }
        QJsonObject field = record->fields.at(i).toObject();
        field.insert(QStringLiteral("value"), value);
        if (type == kHiddenType)
            field.insert(QStringLiteral("Type"), kHiddenType);
        record->fields.replace(i, field);
    };

    for (const QString& name : m_session.args().values(QStringLiteral("remove-field"))) {
        const int i = fieldIndex(name);
        if (i < 0)
            return m_session.fail(ExitNotFound,
                                  QStringLiteral("record \"%1\" has no field \"%2\"").arg(record->title, name));
        record->fields.removeAt(i);
    }
    for (const QString& assignment : m_session.args().values(QStringLiteral("field"))) {
        const int equals = assignment.indexOf(QLatin1Char('='));
        if (equals <= 0)
            return m_session.fail(ExitUsage, QStringLiteral("--field takes NAME=VALUE, not \"%1\"").arg(assignment));
        setField(assignment.left(equals).trimmed(), kTextType, assignment.mid(equals + 1));
    }
    const bool generate = m_session.args().hasValue(QStringLiteral("generate"));
    if (generate || m_session.args().hasValue(QStringLiteral("password-field"))) {
        const QString name = m_session.args().hasValue(QStringLiteral("password-field"))
                                 ? m_session.args().value(QStringLiteral("password-field")).trimmed()
                                 : kDefaultPasswordField;
        if (name.isEmpty())
            return m_session.fail(ExitUsage, QStringLiteral("--password-field needs a name"));
        QString secret;
        const int got = generate ? generatedPassword(m_session.args().value(QStringLiteral("generate")), &secret)
                                 : m_session.readSecret(QStringLiteral("Value of %1: ").arg(name), true, &secret);
        if (got != ExitOk)
            return got;
        setField(name, kHiddenType, secret);
        secret.fill(QLatin1Char('\0'));
    }

    if (m_session.args().hasValue(QStringLiteral("label")) || m_session.args().hasValue(QStringLiteral("unlabel"))) {
        QList<CliRecords::Label> labels = CliRecords(m_session).labels();
        for (const QString& name : m_session.args().values(QStringLiteral("unlabel"))) {
            const QString id = CliRecords::findLabelId(labels, name);
            if (id.isEmpty() || !record->labelIds.contains(id))
                return m_session.fail(ExitNotFound,
                                      QStringLiteral("record \"%1\" has no label \"%2\"").arg(record->title, name));
            record->labelIds.removeAll(id);
        }
        for (const QString& name : m_session.args().values(QStringLiteral("label"))) {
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
            if (!record->labelIds.contains(id))
                record->labelIds << id;
        }
    }
    if (m_session.args().hasValue(QStringLiteral("note"))) {
        const QString note = m_session.args().value(QStringLiteral("note"));
        record->notes = QJsonArray();
        if (!note.isEmpty())
            record->notes.append(QJsonObject{{QStringLiteral("Text"), QString::fromLatin1(note.toUtf8().toBase64())}});
    }
    if (!isNew) {
        if (m_session.args().has(QStringLiteral("star")) && m_session.args().has(QStringLiteral("unstar")))
            return m_session.fail(ExitUsage, QStringLiteral("--star and --unstar together"));
        if (m_session.args().has(QStringLiteral("star")))
            record->star = true;
        if (m_session.args().has(QStringLiteral("unstar")))
            record->star = false;
        if (m_session.args().has(QStringLiteral("restore")))
            record->deleted = false;
    }
    return ExitOk;
}

bool CliRecordEditor::save(const CliRecords::Record& record, bool isNew, QString* newId)
{
    QJsonObject object = record.object;
    auto keep = [&object](const char* key, const QString& fallback) {
        const QString value = Text(object.value(QLatin1String(key)));
        object.insert(QLatin1String(key), value.isEmpty() ? fallback : value);
    };
    object.insert(QStringLiteral("ID"), record.id);
    object.insert(QStringLiteral("Title"), record.title);
    object.insert(QStringLiteral("Deleted"), record.deleted ? QStringLiteral("1") : QStringLiteral("0"));
    object.insert(QStringLiteral("Star"), record.star ? QStringLiteral("1") : QStringLiteral("0"));
    object.insert(QStringLiteral("Labels"),
                  record.labelIds.isEmpty()
                      ? QString()
                      : QLatin1Char(',') + record.labelIds.join(QLatin1Char(',')) + QLatin1Char(','));
    keep("IconBGColor", kDefaultIconColor);
    keep("Icon", QString());
    keep("ExternSeting", QString());
    object.insert(QStringLiteral("TimeStamp"), QString());
    object.insert(QStringLiteral("Fields"),
                  QJsonObject{{QStringLiteral("Fields"), record.fields}, {QStringLiteral("Note"), record.notes}});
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
