#include "vault/MRVImport_MRVE.h"

#include "common/ZNTLog.h"
#include "vault/MRVData.h"
#include "vault/VaultText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

MRVImport_MRVE::MRVImport_MRVE(const QString& filePath, MRVData* store) : MRVImport(filePath, store) {}

MRVImport_MRVE::~MRVImport_MRVE() = default;

bool MRVImport_MRVE::Import()
{
    QString text;
    if (!readFile(text))
        return false;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonObject root = document.object();
    bool ok = true;
    const QString tag = QStringLiteral("MRVImport_MRVE::Import");

    ZNTLog::Instance()->LogDebug(tag, __LINE__, QStringLiteral("Start import labels."));
    const QJsonArray labels = root.value(QStringLiteral("Labels")).toArray();
    if (!labels.isEmpty()) {
        const bool began = !store()->inTransaction() && store()->transaction();
        for (const QJsonValue& label : labels) {
            const QJsonObject entry = label.toObject();
            const QString name = entry.isEmpty() ? QString() : JsonValueText(entry.begin().value());
            ok = store()->addNewLabel(name) != -1;
        }
        if (began)
            store()->commit();
    }
    ZNTLog::Instance()->LogDebug(tag, __LINE__, QStringLiteral("End import labels."));
    if (!ok)
        return false;

    ZNTLog::Instance()->LogDebug(tag, __LINE__, QStringLiteral("Start import Password."));
    const QJsonArray passwords = root.value(QStringLiteral("Passwords")).toArray();
    if (!passwords.isEmpty())
        ok = store()->addPasswordData(SerializeJsonValue(passwords)) != -1;
    ZNTLog::Instance()->LogDebug(tag, __LINE__, QStringLiteral("End import Password."));
    return ok;
}
