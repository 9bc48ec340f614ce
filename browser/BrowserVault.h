#pragma once

#include "browser/BrowserUrlMatch.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

/// A record as the browser server sees it: the protocol's stable id and the web addresses that
/// decide whether it is offered to a page. Secrets are read separately, only for the records
/// that are offered.
struct BrowserEntry
{
    QString uuid;            ///< 32 lower-case hexadecimal digits, kept in the record
    bool uuidStored = false; ///< false while the uuid is only derived from the row id
    QString recordId;        ///< the row id in the vault
    QString title;
    QStringList urls;                            ///< the record's web-address fields
    QVector<BrowserUrlMatch::Address> addresses; ///< the same, taken apart
    bool allowHttp = false;
    /// Remembered answers per page host: true allowed, false denied.
    QHash<QString, bool> sites;
};

/// The secrets of one record.
struct BrowserSecret
{
    QString login;
    QString password;
    QString totpUri; ///< the one-time-code setting, when the record has one
    QStringList labelIds;
};

/// A browser the user allowed to connect: the name it was given and its identification key.
struct BrowserClient
{
    QString name;
    QString idKey;   ///< Base64 of the browser's identification public key
    QString created; ///< ISO date and time
};

/// Everything the browser server reads from and writes to the vault, behind one small seam.
class BrowserVault
{
public:
    virtual ~BrowserVault() = default;

    virtual bool isUnlocked() = 0;
    /// A hash that names this vault the same way on every machine (64 hexadecimal digits).
    virtual QString databaseHash() = 0;
    /// Every record outside the trash with a web address; cached between changes of the vault.
    virtual QVector<BrowserEntry> entries() = 0;
    /// The secrets of the record with that id; false when it is gone.
    virtual bool secret(const QString& recordId, BrowserSecret* out) = 0;
    /// Gives every entry in the list that has no stored uuid its uuid for good.
    virtual void keepUuids(const QVector<BrowserEntry>& offered) = 0;
    /// Remembers allow (or deny) for the page host on the record.
    virtual bool rememberSite(const QString& recordId, const QString& host, bool allow) = 0;
    /// A new record for a login from the browser; its uuid, or empty on failure.
    virtual QString addLogin(const QString& url, const QString& login, const QString& password,
                             const QString& labelId) = 0;
    /// Changes the user name and password of a record, as the editor saves it.
    virtual bool updateLogin(const QString& recordId, const QString& login, const QString& password) = 0;
    /// Label id -> name.
    virtual QVector<QPair<QString, QString>> labels() = 0;
    /// The id of the label of that name, made when there is none; empty on failure.
    virtual QString addLabel(const QString& name) = 0;
    virtual QVector<BrowserClient> clients() = 0;
    virtual bool addClient(const BrowserClient& client) = 0;
    virtual bool removeClient(const QString& name) = 0;
};
