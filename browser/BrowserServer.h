#pragma once

#include "browser/BrowserVault.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>

class BrowserPrompts;
class QLocalServer;
#include <QLocalSocket>

/// The program's side of the KeePassXC-Browser protocol, listening on the local socket that
/// morvane-proxy connects to. Every message after the key exchange is a crypto_box under the
/// session's keys; a nonce is accepted once and the reply goes under the nonce plus one. The
/// browser must be associated (allowed by the user, its identification key kept in the vault)
/// before it reads or writes logins, and the first time a site asks for a record the user allows
/// or denies it. Errors are answered with the protocol's error numbers and change nothing.
/// Nothing of a message is logged.
class BrowserServer : public QObject
{
    Q_OBJECT
public:
    /// The protocol's error numbers this server answers with.
    enum Error
    {
        DatabaseNotOpened = 1,
        ClientPublicKeyNotReceived = 3,
        CannotDecryptMessage = 4,
        ActionCancelledOrDenied = 6,
        AssociationFailed = 8,
        KeyChangeFailed = 9,
        IncorrectAction = 12,
        EmptyMessageReceived = 13,
        NoUrlProvided = 14,
        NoLoginsFound = 15,
        NoGroupsFound = 16,
        CannotCreateNewGroup = 17,
        NoValidUuidProvided = 18,
        AccessToAllEntriesDenied = 19
    };

    /// The protocol version the replies name.
    static const QString kVersion;

    BrowserServer(BrowserVault* vault, BrowserPrompts* prompts, QObject* parent = nullptr);
    ~BrowserServer() override;

    /// Listens at socketPath, owner-only; a stale socket file left by a dead program is replaced.
    bool listen(const QString& socketPath);
    /// Stops listening and drops every browser connection and session.
    void close();
    bool isListening() const;

    /// Whether a request while the vault is locked shows the unlock window.
    void setShowUnlockWhenLocked(bool show) { m_showUnlock = show; }
    /// Replaces how a record's one-time-code field (otpauth URI or Base32 secret) becomes its code;
    /// by default the code at the system time.
    void setTotpSource(std::function<QString(const QString& otpauthUri)> source) { m_totp = std::move(source); }

    /// Tells every connected browser that the vault was locked or unlocked.
    void notifyLocked();
    void notifyUnlocked();

    /// Number of connected browser relays (for the options and tests).
    int connectionCount() const { return m_connections.size(); }

signals:
    /// A browser was associated (the options list changed).
    void clientsChanged();

private:
    struct Session
    {
        QByteArray clientPublic;
        QByteArray hostPublic;
        QByteArray hostSecret;
        /// Nonces this session has used in either direction.
        QSet<QByteArray> nonces;
        bool promptPending = false;
    };
    struct Connection
    {
        QByteArray buffer;
        QHash<QString, Session> sessions;
    };
    /// Where a reply goes once an answer is known.
    struct ReplyTo
    {
        QPointer<QLocalSocket> socket;
        QString clientId;
        QString action;
        QByteArray nonce;
    };

    void acceptConnections();
    void readSocket(QLocalSocket* socket);
    void dropSocket(QLocalSocket* socket);
    void handleMessage(QLocalSocket* socket, const QByteArray& text);
    void changePublicKeys(QLocalSocket* socket, const QJsonObject& request);
    void dispatch(const ReplyTo& to, const QJsonObject& message);

    void associate(const ReplyTo& to, const QJsonObject& message);
    void testAssociate(const ReplyTo& to, const QJsonObject& message);
    void getLogins(const ReplyTo& to, const QJsonObject& message);
    void setLogin(const ReplyTo& to, const QJsonObject& message);
    void generatePassword(const ReplyTo& to);
    void getTotp(const ReplyTo& to, const QJsonObject& message);
    void lockDatabase(const ReplyTo& to);
    void getGroups(const ReplyTo& to);
    void createGroup(const ReplyTo& to, const QJsonObject& message);

    /// Whether one of keys ({id, key} objects) names an associated browser.
    bool knownKey(const QJsonArray& keys);
    bool knownClient(const QString& name, const QString& idKey);
    /// False (and the locked error sent) while the vault is locked.
    bool requireUnlocked(const ReplyTo& to);
    /// Marks a prompt as shown for the session and site; false (and the denied error sent) when
    /// one is already waiting for either.
    bool beginPrompt(const ReplyTo& to, const QString& site);
    void endPrompt(const ReplyTo& to, const QString& site);
    Session* session(const ReplyTo& to);

    void sendEncrypted(const ReplyTo& to, QJsonObject message);
    void sendError(QLocalSocket* socket, const QString& action, int code);
    void sendError(const ReplyTo& to, int code) { sendError(to.socket, to.action, code); }
    void sendPlain(QLocalSocket* socket, const QJsonObject& message);
    void replyLogins(const ReplyTo& to, const QVector<BrowserEntry>& offered);

    BrowserVault* m_vault;
    BrowserPrompts* m_prompts;
    QLocalServer* m_server = nullptr;
    QHash<QLocalSocket*, Connection> m_connections;
    QSet<QString> m_pendingSites;
    bool m_showUnlock = false;
    qint64 m_lastUnlockShown = 0;
    std::function<QString(const QString&)> m_totp;
};
