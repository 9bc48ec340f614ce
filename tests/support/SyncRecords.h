#pragma once

// Records and sync steps shared by the tests that sync vaults through a storage server: a
// one-field record to add, the value a record holds, and a check followed by the transfer the
// check asks for.

#include "sync/MRVSync.h"
#include "vault/MRVData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QTest>

namespace testsupport {

/// A record titled title whose one field, "Password", holds secret: the JSON array
/// addPasswordData takes.
inline QString RecordJson(const QString& title, const QString& secret)
{
    QJsonObject field{{QStringLiteral("Title"), QStringLiteral("Password")},
                      {QStringLiteral("Type"), QStringLiteral("1")},
                      {QStringLiteral("value"), secret},
                      {QStringLiteral("expiredatas"), QStringLiteral("0")}};
    QJsonObject fields{{QStringLiteral("Fields"), QJsonArray{field}}, {QStringLiteral("Note"), QJsonArray()}};
    QJsonObject record{{QStringLiteral("Title"), title},           {QStringLiteral("Labels"), QString()},
                       {QStringLiteral("IconBGColor"), "#008000"}, {QStringLiteral("Icon"), QString()},
                       {QStringLiteral("TimeStamp"), QString()},   {QStringLiteral("ExternSeting"), QString()},
                       {QStringLiteral("Fields"), fields}};
    return QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact));
}

/// The value of the first field of the record titled title; empty when there is no such record.
inline QString FirstFieldValue(MRVData& vault, const QString& title)
{
    const QJsonArray records = QJsonDocument::fromJson(vault.getAllPasswordData().toUtf8()).array();
    for (const QJsonValue& r : records) {
        const QJsonObject record = r.toObject();
        if (record.value(QStringLiteral("Title")).toString() == title) {
            const QJsonArray fields =
                record.value(QStringLiteral("Fields")).toObject().value(QStringLiteral("Fields")).toArray();
            return fields.first().toObject().value(QStringLiteral("value")).toString();
        }
    }
    return QString();
}

/// A sync of vault whose check finds the local copy newer (-1), then its upload. The caller
/// ends its case when this failed (QTest::currentTestFailed()).
inline void CheckAndUploadNewer(MRVData* vault)
{
    MRVSync sync(vault);
    sync.checkNewer();
    QCOMPARE(sync.checkResult(), -1);
    sync.uploadVault();
    QVERIFY(sync.uploadOk());
}

/// A sync of vault whose check finds the cloud copy newer (1), then its download. The caller
/// ends its case when this failed (QTest::currentTestFailed()).
inline void CheckAndDownloadNewer(MRVData* vault)
{
    MRVSync sync(vault);
    sync.checkNewer();
    QCOMPARE(sync.checkResult(), 1);
    sync.downloadVault();
    QVERIFY(sync.downloadOk());
}

} // namespace testsupport
