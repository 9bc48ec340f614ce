#include "vault/KeePassXcCsv.h"

#include "vault/CsvText.h"
#include "vault/MRVData.h"
#include "vault/MRVDataInternal.h"
#include "vault/OtpAuthUri.h"
#include "vault/Record.h"
#include "vault/VaultText.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace {

struct Columns
{
    QString userName, password, url, totp;
};

bool IsWebAddress(const QString& value)
{
    return value.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           value.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

// The first field of each kind fills its column: text and e-mail fields give the user name,
// password fields the password, web-address fields the URL, one-time-code fields the TOTP.
Columns ColumnsOf(const QJsonArray& fields, const QString& title)
{
    Columns columns;
    for (const QJsonValue& item : fields) {
        const QJsonObject field = item.toObject();
        const QString type = JsonValueText(field.value(QStringLiteral("Type")));
        const QString name = JsonValueText(field.value(QStringLiteral("Title")));
        const QString value = JsonValueText(field.value(QStringLiteral("value")));
        if (value.isEmpty())
            continue;
        if (Field::KindOf(type) == FieldKind::Totp || OtpAuthUri::IsOtpFieldName(name)) {
            const OtpAuthUri uri = OtpAuthUri::Parse(value);
            if (columns.totp.isEmpty() && uri.isValid()) {
                // A bare secret is written as the URI it stands for.
                OtpAuthUri named = uri;
                if (named.issuer.isEmpty() && !value.startsWith(QLatin1String("otpauth:"), Qt::CaseInsensitive))
                    named.issuer = title;
                columns.totp = value.startsWith(QLatin1String("otpauth:"), Qt::CaseInsensitive) ? value.trimmed()
                                                                                                : named.toString();
            }
            continue;
        }
        if (type == QLatin1String("2")) {
            if (columns.password.isEmpty())
                columns.password = value;
        } else if (type == QLatin1String("3") || (type == QLatin1String("6") && IsWebAddress(value))) {
            if (columns.url.isEmpty())
                columns.url = value;
        } else if (type == QLatin1String("1") || type == QLatin1String("4") || type == QLatin1String("6")) {
            if (columns.userName.isEmpty())
                columns.userName = value;
        }
    }
    return columns;
}

} // namespace

QString KeePassXcCsv::Text(MRVData* store)
{
    QHash<QString, QString> labelNames;
    for (const QJsonValue& item : QJsonDocument::fromJson(store->getAllLabelsData().toUtf8()).array()) {
        const QJsonObject label = item.toObject();
        for (auto it = label.begin(); it != label.end(); ++it)
            labelNames.insert(it.key(), it.value().toString());
    }
    QString text = QStringLiteral("\"Group\",\"Title\",\"Username\",\"Password\",\"URL\",\"Notes\",\"TOTP\",\"Icon\","
                                  "\"Last Modified\",\"Created\"\r\n");
    const QString comma = QStringLiteral(",");
    const bool read = store->readRecords([&](const MRVData::RecordRow& row) {
        if (row.labels == QLatin1String("-4") || row.deleted == QLatin1String("1"))
            return;
        const QJsonObject content = MRVDataInternal::LooksLikeJsonObject(row.fields)
                                        ? QJsonDocument::fromJson(row.fields.toUtf8()).object()
                                        : QJsonObject();
        const Columns columns = ColumnsOf(content.value(QStringLiteral("Fields")).toArray(), row.title);
        QStringList notes;
        for (const QJsonValue& note : content.value(QStringLiteral("Note")).toArray())
            notes << FromBase64Utf8(JsonValueText(note.toObject().value(QStringLiteral("Text"))));
        QString group;
        for (const QString& id : row.labels.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            group = labelNames.value(id);
            if (!group.isEmpty())
                break;
        }
        bool isNumber = false;
        const qint64 ms = row.timeStamp.toLongLong(&isNumber);
        const QString modified =
            isNumber ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODate) : QString();
        text += CsvQuoted(group) + comma + CsvQuoted(row.title) + comma + CsvQuoted(columns.userName) + comma +
                CsvQuoted(columns.password) + comma + CsvQuoted(columns.url) + comma +
                CsvQuoted(notes.join(QLatin1Char('\n'))) + comma + CsvQuoted(columns.totp) + comma +
                CsvQuoted(QStringLiteral("0")) + comma + CsvQuoted(modified) + comma + CsvQuoted(modified) +
                QStringLiteral("\r\n");
    });
    return read ? text : QString();
}

bool KeePassXcCsv::Write(MRVData* store, const QString& path)
{
    const QString text = Text(store);
    return !text.isEmpty() && store->writeTextFile(path, text);
}
