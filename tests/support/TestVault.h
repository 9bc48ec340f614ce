#pragma once

// A vault of its own for a test case: a store in a temporary folder (in memory where the
// system has a memory file system), with the test environment, the samples of the test data
// and the label names Web and Bank; created for an account when the case asks for one.

#include "tests/vault/VaultTestEnvironment.h"
#include "vault/MRVData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QString>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>

namespace testsupport {

struct TestVault
{
    QTemporaryDir dir{VaultTestFolderTemplate()};
    std::shared_ptr<VaultTestEnvironment> env = std::make_shared<VaultTestEnvironment>();
    std::unique_ptr<MRVData> store;
    bool ok = false; ///< whether the account of the constructor was created

    /// The store, no account created yet.
    TestVault()
    {
        env->samplesFolder = QStringLiteral(MORVANE_TEST_DATA "/vault/");
        env->texts.insert(QStringLiteral("SampleLabelType"), QStringLiteral("Web;Bank"));
        store = std::make_unique<MRVData>(path());
        store->setEnvironment(env);
    }
    /// The store with a new account, logged in; ok tells whether it was made.
    TestVault(const QString& email, const QString& password) : TestVault()
    {
        ok = store->createNewMRVData(email, QString(), password);
    }
    TestVault(const TestVault&) = delete;
    TestVault& operator=(const TestVault&) = delete;

    QString path() const { return dir.filePath(QStringLiteral("Data.mrvd")); }
    QString file(const QString& name) const { return dir.filePath(name); }

    /// Runs a statement on the store's connection; values bound in order.
    bool exec(const QString& sql, const QVariantList& values = {})
    {
        QSqlQuery query(store->getDatabase());
        if (!query.prepare(sql))
            return false;
        for (const QVariant& value : values)
            query.addBindValue(value);
        return query.exec();
    }
    /// The first column of every row of a select.
    QVariantList values(const QString& sql)
    {
        QVariantList result;
        QSqlQuery query(store->getDatabase());
        if (query.exec(sql)) {
            while (query.next())
                result << query.value(0);
        }
        return result;
    }
    /// The first column of the first row of a select; invalid when there is none.
    QVariant value(const QString& sql)
    {
        const QVariantList all = values(sql);
        return all.isEmpty() ? QVariant() : all.first();
    }
    /// Every row of every table (the account's row only withUser), to tell whether the vault changed.
    QVariantList content(bool withUser = true)
    {
        QVariantList all;
        for (const char* table : {"tb_user", "tb_labels", "tb_fields", "tb_password"}) {
            if (!withUser && QLatin1String(table) == QLatin1String("tb_user"))
                continue;
            QSqlQuery query(store->getDatabase());
            if (!query.exec(QStringLiteral("SELECT * FROM %1 ORDER BY id").arg(QLatin1String(table))))
                return {};
            while (query.next()) {
                for (int i = 0; i < query.record().count(); ++i)
                    all << query.value(i);
            }
        }
        return all;
    }
    QJsonArray records() { return QJsonDocument::fromJson(store->getAllPasswordData().toUtf8()).array(); }
    /// Adds record through addPasswordData; what that returns.
    int add(const QJsonObject& record)
    {
        return store->addPasswordData(
            QString::fromUtf8(QJsonDocument(QJsonArray{record}).toJson(QJsonDocument::Compact)));
    }
};

} // namespace testsupport
