#pragma once

#include "browser/BrowserVault.h"

#include <QByteArray>
#include <functional>

class Record;

class MRVData;

/// The browser server's view of the vault store. Records are read through the store's record
/// reader and written through addPasswordData and updatePasswordData, the calls the editor
/// uses. The uuid, the remembered sites and the "http allowed" mark live in the record's
/// ExternSeting object (BrowserUuid, BrowserSites, BrowserHttp), which sync carries with the
/// record; the allowed browsers live in the table tb_browser of the vault.
class MRVBrowserVault : public BrowserVault
{
public:
    explicit MRVBrowserVault(MRVData* store);
    ~MRVBrowserVault() override;

    bool isUnlocked() override;
    QString databaseHash() override;
    QVector<BrowserEntry> entries() override;
    bool secret(const QString& recordId, BrowserSecret* out) override;
    void keepUuids(const QVector<BrowserEntry>& offered) override;
    bool rememberSite(const QString& recordId, const QString& host, bool allow) override;
    QString addLogin(const QString& url, const QString& login, const QString& password,
                     const QString& labelId) override;
    bool updateLogin(const QString& recordId, const QString& login, const QString& password) override;
    QVector<QPair<QString, QString>> labels() override;
    QString addLabel(const QString& name) override;
    QVector<BrowserClient> clients() override;
    bool addClient(const BrowserClient& client) override;
    bool removeClient(const QString& name) override;

    /// The uuid a record without a stored one is known by: derived from the vault and the row id.
    static QString DerivedUuid(const QString& databaseHash, const QString& recordId);

private:
    /// What tells whether the vault changed since the entries were read.
    QByteArray changeMark();
    bool ensureClientTable();
    /// Rewrites the record with id through the editor's store call after change edited it.
    bool rewriteRecord(const QString& recordId, const std::function<bool(Record& record)>& change);

    MRVData* m_store;
    QByteArray m_cachedMark;
    QVector<BrowserEntry> m_cache;
};
