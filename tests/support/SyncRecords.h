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

#include <functional>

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

/// A check of vault (null: the program's vault) and an upload, whatever the check found;
/// whether the upload succeeded.
inline bool CheckAndUpload(MRVData* vault = nullptr)
{
    MRVSync sync(vault);
    sync.checkNewer();
    sync.uploadVault();
    return sync.uploadOk();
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

/// Two machines share one account. Machine A (vault, logged in) adds the record "Shared" = one
/// and uploads it; machine B, a new vault at pathB, finds the account in the cloud, downloads
/// that copy, opens it with the master password, adds "From B" = two and uploads it; machine A
/// then downloads B's copy and holds both records. beforeDownload and afterDownload, when set,
/// run on machine B around its first download with the caller's own checks. The caller ends
/// its case when this failed (QTest::currentTestFailed()).
inline void ShareOneAccountOnTwoMachines(MRVData* vault, const QString& pathB, const QString& password,
                                         const std::function<void(MRVData& b)>& beforeDownload,
                                         const std::function<void(MRVData& b)>& afterDownload)
{
    const QString email = vault->getEmail();
    QVERIFY(vault->addPasswordData(RecordJson(QStringLiteral("Shared"), QStringLiteral("one"))) > 0);
    CheckAndUploadNewer(vault);
    if (QTest::currentTestFailed())
        return;
    vault->closeDatabase();
    {
        MRVData b(pathB);
        QCOMPARE(checkPasswordWithCloud(email, password), 0);
        if (beforeDownload)
            beforeDownload(b);
        if (QTest::currentTestFailed())
            return;
        MRVSync first(email, QStringLiteral("en-US"), QStringLiteral("aliyuncs"), &b);
        first.downloadVault();
        QVERIFY(first.downloadOk());
        if (afterDownload)
            afterDownload(b);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(b.checkPassword(email, password));
        QCOMPARE(FirstFieldValue(b, QStringLiteral("Shared")), QStringLiteral("one"));
        QVERIFY(b.addPasswordData(RecordJson(QStringLiteral("From B"), QStringLiteral("two"))) > 0);
        CheckAndUploadNewer(&b); // B's change is newer than the cloud copy
        if (QTest::currentTestFailed())
            return;
        b.closeDatabase();
    }
    // Back on machine A.
    QVERIFY(vault->checkPassword(email, password));
    CheckAndDownloadNewer(vault);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(FirstFieldValue(*vault, QStringLiteral("From B")), QStringLiteral("two"));
    QCOMPARE(FirstFieldValue(*vault, QStringLiteral("Shared")), QStringLiteral("one"));
}

} // namespace testsupport
