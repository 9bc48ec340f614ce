#pragma once

#include "keyring/KeyringHost.h"
#include "keyring/KeyringItem.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QHash>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QVector>
#include <map>
#include <memory>

class KeyringRecords;
class QDBusServiceWatcher;
class SecretSession;
struct SecretStruct;

/// The desktop's keyring: the freedesktop Secret Service (org.freedesktop.secrets) on a bus,
/// with one collection ("Morvane", also the "default" alias) whose items are records of the
/// vault. Sessions "plain" and "dh-ietf1024-sha256-aes128-cbc-pkcs7"; Unlock answers with a
/// prompt that shows the program's unlock window; the first read or change by a client asks the
/// user (KeyringHost::askAccess). Bad calls get the errors the API names and change nothing.
///
/// Every object lives under /org/freedesktop/secrets and is served from one virtual object, so
/// item and session paths need no registration of their own. Main thread only.
class SecretServiceProvider : public QDBusVirtualObject
{
    Q_OBJECT
public:
    static const QString kServiceName;
    static const QString kCollectionPath;
    static const QString kDefaultAliasPath;
    /// Limits of what a client may store.
    static constexpr int kMaxAttributes = 1000;
    static constexpr int kMaxTextLength = 4096;
    static constexpr int kMaxSecretBytes = 1024 * 1024;

    /// A service on bus over records, asking host. Nothing is published before start().
    SecretServiceProvider(const QDBusConnection& bus, KeyringRecords* records, KeyringHost* host,
                          QObject* parent = nullptr);
    ~SecretServiceProvider() override;

    /// Publishes the objects and takes the service name. When another program owns the name it
    /// is left alone unless takeOver is true; *otherOwner then names that program (empty when
    /// the name was free or could not be told). True when the service runs.
    bool start(bool takeOver, QString* otherOwner);
    /// Gives the name up and withdraws every object, session and pending question.
    void stop();
    bool isRunning() const { return m_running; }

    /// The program that owns the service name on bus, by name ("GNOME Keyring", "KWallet",
    /// "KeePassXC" or its executable's file name); empty when nobody owns it.
    static QString ownerOfName(const QDBusConnection& bus);

    /// Tells the service that the vault was locked or unlocked.
    void vaultLockChanged();

    QString introspect(const QString& path) const override;
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override;

private:
    enum class Kind
    {
        None,
        Service,
        Collection,
        Item,
        Session,
        Prompt
    };
    struct Session
    {
        std::unique_ptr<SecretSession> crypto;
        QString owner;
    };
    struct Prompt
    {
        QString owner;
        QStringList objects;
        bool shown = false;
    };
    struct Pending
    {
        QDBusMessage message;
        QString client;
        QString clientPath;
    };

    Kind kindOf(const QString& path, QString* id) const;
    void process(const QDBusMessage& message);
    void processQueue();
    void dispatch(const QDBusMessage& message);
    void serviceCall(const QDBusMessage& message);
    void collectionCall(const QDBusMessage& message);
    void itemCall(const QDBusMessage& message, const QString& id);
    void sessionCall(const QDBusMessage& message);
    void promptCall(const QDBusMessage& message);
    void propertiesCall(const QDBusMessage& message, Kind kind, const QString& id);

    QVariantMap properties(Kind kind, const QString& id) const;
    void openSession(const QDBusMessage& message);
    void unlock(const QDBusMessage& message);
    void getSecrets(const QDBusMessage& message);
    void createItem(const QDBusMessage& message);
    void setSecret(const QDBusMessage& message, const QString& id);
    void setItemProperty(const QDBusMessage& message, const QString& id, const QString& name, const QVariant& value);
    void deleteItem(const QDBusMessage& message, const QString& id);

    /// Whether the sender may use the keyring now. When the answer is not known yet, the call is
    /// kept, the user asked, and false returned: the call runs again once answered.
    bool mayAccess(const QDBusMessage& message, const QString& item, bool write);
    void askNext();
    void answer(bool allow, bool remember);
    QString clientPath(const QString& uniqueName);

    /// The session of a path if the sender owns it.
    SecretSession* sessionOf(const QDBusObjectPath& path, const QString& sender) const;
    /// The secret a client sent: false (and the error sent) when the session or value is bad.
    bool decodeSecret(const QDBusMessage& message, const QVariant& argument, QByteArray* secret, QString* contentType);
    bool encodeSecret(const QString& sessionPath, const QString& sender, const QByteArray& secret,
                      const QString& contentType, SecretStruct* out) const;

    QStringList matching(const QMap<QString, QString>& attributes) const;
    QString itemPath(const QString& id) const;
    void reply(const QDBusMessage& message, const QVariantList& values);
    void replyError(const QDBusMessage& message, const QString& name, const QString& text);
    void emitSignal(const QString& path, const QString& interface, const QString& name, const QVariantList& values);
    void itemSignal(const QString& name, const QString& id);
    void propertiesChanged(const QString& path, const QString& interface, const QStringList& names);

    void loadItems();
    void onRecordChanged(const QString& id);
    void announceChanges();
    void refreshItem(const QString& id);
    void watch(const QString& client);
    void clientGone(const QString& client);
    void finishUnlock(bool unlocked);

    QDBusConnection m_bus;
    KeyringRecords* m_records;
    KeyringHost* m_host;
    bool m_running = false;
    bool m_registered = false;
    bool m_processing = false;
    /// Set while the service changes records itself: its own changes are announced directly.
    bool m_writing = false;
    bool m_itemsLoaded = false;
    /// Record changes of the program waiting to be announced.
    QSet<QString> m_changedIds;
    bool m_changedAll = false;
    bool m_changeScheduled = false;
    QMap<QString, KeyringItem> m_items;
    /// (attribute name, value) -> ids of the items that have it; rebuilt when the items changed.
    mutable QHash<QPair<QString, QString>, QStringList> m_index;
    mutable bool m_indexStale = true;
    std::map<QString, Session> m_sessions;
    QMap<QString, Prompt> m_prompts;
    bool m_unlockShowing = false;
    quint64 m_nextObject = 1;
    QVector<QDBusMessage> m_queue;
    /// Calls waiting for the user's answer; the first one's question is showing.
    QVector<Pending> m_waiting;
    int m_question = -1;
    /// Answers given for one run of a client (its bus connection): unique name -> allowed.
    QHash<QString, bool> m_connectionAnswers;
    QHash<QString, QString> m_clientPaths;
    QDBusServiceWatcher* m_watcher;
    qint64 m_created;
};
