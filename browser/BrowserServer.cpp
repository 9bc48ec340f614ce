#include "browser/BrowserServer.h"

#include "browser/BrowserCrypto.h"
#include "browser/BrowserPrompts.h"
#include "browser/BrowserUrlMatch.h"
#include "browser/BrowserVault.h"
#include "common/BrowserChannel.h"
#include "crypto/MRVPassword.h"
#include "crypto/OneTimeCode.h"
#include "vault/OtpAuthUri.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>
#include <algorithm>

const QString BrowserServer::kVersion = QStringLiteral("2.7.0");

namespace {

/// More connections than this are refused: one relay per browser profile is the rule.
constexpr int kMaxConnections = 16;
/// Sessions (client ids) one relay may hold.
constexpr int kMaxSessions = 32;
/// Nonces remembered per session; a session that used this many must exchange keys again.
constexpr int kMaxNonces = 100000;
/// The unlock window is shown at most once in this many milliseconds.
constexpr qint64 kUnlockInterval = 5000;
/// Length of the passwords generate-password makes.
constexpr int kGeneratedLength = 24;

const QString kAction = QStringLiteral("action");
const QString kMessage = QStringLiteral("message");
const QString kNonce = QStringLiteral("nonce");
const QString kClientId = QStringLiteral("clientID");
const QString kSuccess = QStringLiteral("success");
const QString kTrue = QStringLiteral("true");

QString ErrorText(int code)
{
    switch (code) {
    case BrowserServer::DatabaseNotOpened:
        return QStringLiteral("Database not opened");
    case BrowserServer::ClientPublicKeyNotReceived:
        return QStringLiteral("Client public key not received");
    case BrowserServer::CannotDecryptMessage:
        return QStringLiteral("Cannot decrypt message");
    case BrowserServer::ActionCancelledOrDenied:
        return QStringLiteral("Action cancelled or denied");
    case BrowserServer::AssociationFailed:
        return QStringLiteral("Association failed");
    case BrowserServer::KeyChangeFailed:
        return QStringLiteral("Key change was not successful");
    case BrowserServer::IncorrectAction:
        return QStringLiteral("Incorrect action");
    case BrowserServer::EmptyMessageReceived:
        return QStringLiteral("Empty message received");
    case BrowserServer::NoUrlProvided:
        return QStringLiteral("No URL provided");
    case BrowserServer::NoLoginsFound:
        return QStringLiteral("No logins found");
    case BrowserServer::NoGroupsFound:
        return QStringLiteral("No groups found");
    case BrowserServer::CannotCreateNewGroup:
        return QStringLiteral("Cannot create new group");
    case BrowserServer::NoValidUuidProvided:
        return QStringLiteral("No valid UUID provided");
    case BrowserServer::AccessToAllEntriesDenied:
        return QStringLiteral("Access to all entries is denied");
    default:
        return QStringLiteral("Unknown error");
    }
}

QByteArray FromBase64(const QJsonValue& value)
{
    const QByteArray text = value.toString().toLatin1();
    if (text.isEmpty())
        return QByteArray();
    QByteArray::FromBase64Result result = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    return result ? *result : QByteArray();
}

QString ToBase64(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toBase64());
}

QString LabelUuid(const QString& labelId)
{
    return labelId.rightJustified(32, QLatin1Char('0'));
}

QString LabelIdOfUuid(const QString& uuid)
{
    QString id = uuid;
    while (id.startsWith(QLatin1Char('0')))
        id.remove(0, 1);
    return id;
}

} // namespace

BrowserServer::BrowserServer(BrowserVault* vault, BrowserPrompts* prompts, QObject* parent)
    : QObject(parent), m_vault(vault), m_prompts(prompts)
{
    BrowserCrypto::Init();
    // The code of a record's one-time-code field (an otpauth URI or a bare Base32 secret) now;
    // empty when the field holds no usable code.
    m_totp = [](const QString& text) {
        OtpAuthUri::Error error = OtpAuthUri::Error::None;
        const OtpAuthUri uri = OtpAuthUri::Parse(text, &error);
        if (error != OtpAuthUri::Error::None || !uri.isValid())
            return QString();
        return OneTimeCode::Totp(uri.parameters, QDateTime::currentSecsSinceEpoch());
    };
}

BrowserServer::~BrowserServer()
{
    close();
}

bool BrowserServer::listen(const QString& socketPath)
{
    close();
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &BrowserServer::acceptConnections);
    if (m_server->listen(socketPath))
        return true;
    // A socket file no program answers on was left by one that died; one that answers is not ours
    // to take over.
    QLocalSocket probe;
    probe.connectToServer(socketPath);
    if (probe.waitForConnected(200)) {
        probe.abort();
    } else if (QFile::exists(socketPath) && QLocalServer::removeServer(socketPath) && m_server->listen(socketPath)) {
        return true;
    }
    delete m_server;
    m_server = nullptr;
    return false;
}

void BrowserServer::close()
{
    const QList<QLocalSocket*> sockets = m_connections.keys();
    for (QLocalSocket* socket : sockets)
        dropSocket(socket);
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
}

bool BrowserServer::isListening() const
{
    return m_server && m_server->isListening();
}

void BrowserServer::acceptConnections()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (m_connections.size() >= kMaxConnections) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_connections.insert(socket, Connection());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket]() { readSocket(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket]() { dropSocket(socket); });
    }
}

void BrowserServer::dropSocket(QLocalSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    for (Session& session : it->sessions)
        BrowserCrypto::Wipe(&session.hostSecret);
    m_connections.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void BrowserServer::readSocket(QLocalSocket* socket)
{
    auto it = m_connections.find(socket);
    if (it == m_connections.end())
        return;
    it->buffer.append(socket->readAll());
    for (;;) {
        it = m_connections.find(socket);
        if (it == m_connections.end())
            return;
        QByteArray message;
        const BrowserChannel::Take take = BrowserChannel::TakeMessage(&it->buffer, &message);
        if (take == BrowserChannel::Take::NeedMore)
            return;
        if (take == BrowserChannel::Take::TooLarge) {
            dropSocket(socket);
            return;
        }
        handleMessage(socket, message);
    }
}

void BrowserServer::handleMessage(QLocalSocket* socket, const QByteArray& text)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        sendError(socket, QString(), EmptyMessageReceived);
        return;
    }
    const QJsonObject request = document.object();
    const QString action = request.value(kAction).toString();
    if (action.isEmpty()) {
        sendError(socket, QString(), IncorrectAction);
        return;
    }
    if (action == QLatin1String("change-public-keys")) {
        changePublicKeys(socket, request);
        return;
    }

    ReplyTo to{socket, request.value(kClientId).toString(), action, QByteArray()};
    Session* current = session(to);
    if (!current) {
        sendError(socket, action, ClientPublicKeyNotReceived);
        return;
    }
    const QByteArray nonce = FromBase64(request.value(kNonce));
    if (nonce.size() != BrowserCrypto::kNonceBytes || current->nonces.contains(nonce)) {
        sendError(socket, action, CannotDecryptMessage);
        return;
    }
    QJsonObject message;
    const QJsonValue sealed = request.value(kMessage);
    if (sealed.isString() && !sealed.toString().isEmpty()) {
        QByteArray plain;
        if (!BrowserCrypto::Open(FromBase64(sealed), nonce, current->clientPublic, current->hostSecret, &plain)) {
            sendError(socket, action, CannotDecryptMessage);
            return;
        }
        const QJsonDocument inner = QJsonDocument::fromJson(plain);
        if (!inner.isObject()) {
            sendError(socket, action, EmptyMessageReceived);
            return;
        }
        message = inner.object();
        if (message.value(kAction).toString() != action) {
            sendError(socket, action, IncorrectAction);
            return;
        }
    } else if (action != QLatin1String("generate-password") && action != QLatin1String("get-totp")) {
        sendError(socket, action, EmptyMessageReceived);
        return;
    } else {
        // These two may come without a sealed part; their few fields stand in the request.
        message = request;
    }
    if (current->nonces.size() + 2 > kMaxNonces) {
        current->nonces.clear();
        m_connections[socket].sessions.remove(to.clientId);
        sendError(socket, action, KeyChangeFailed);
        return;
    }
    current->nonces.insert(nonce);
    to.nonce = nonce;
    dispatch(to, message);
}

void BrowserServer::changePublicKeys(QLocalSocket* socket, const QJsonObject& request)
{
    const QString action = request.value(kAction).toString();
    const QByteArray clientPublic = FromBase64(request.value(QStringLiteral("publicKey")));
    const QByteArray nonce = FromBase64(request.value(kNonce));
    const QString clientId = request.value(kClientId).toString();
    Connection& connection = m_connections[socket];
    if (clientPublic.size() != BrowserCrypto::kKeyBytes || nonce.size() != BrowserCrypto::kNonceBytes ||
        clientId.isEmpty() || clientId.size() > 256 ||
        (!connection.sessions.contains(clientId) && connection.sessions.size() >= kMaxSessions)) {
        sendError(socket, action, KeyChangeFailed);
        return;
    }
    Session fresh;
    if (!BrowserCrypto::MakeKeyPair(&fresh.hostPublic, &fresh.hostSecret)) {
        sendError(socket, action, KeyChangeFailed);
        return;
    }
    fresh.clientPublic = clientPublic;
    auto old = connection.sessions.find(clientId);
    if (old != connection.sessions.end()) {
        BrowserCrypto::Wipe(&old->hostSecret);
        fresh.promptPending = old->promptPending;
    }
    fresh.nonces.insert(nonce);
    fresh.nonces.insert(BrowserCrypto::Increment(nonce));
    const QString hostPublic = ToBase64(fresh.hostPublic);
    connection.sessions.insert(clientId, fresh);
    sendPlain(socket, QJsonObject{{kAction, action},
                                  {QStringLiteral("version"), kVersion},
                                  {QStringLiteral("publicKey"), hostPublic},
                                  {kNonce, ToBase64(BrowserCrypto::Increment(nonce))},
                                  {kSuccess, kTrue}});
}

BrowserServer::Session* BrowserServer::session(const ReplyTo& to)
{
    auto connection = m_connections.find(to.socket.data());
    if (connection == m_connections.end() || to.clientId.isEmpty())
        return nullptr;
    auto found = connection->sessions.find(to.clientId);
    return found == connection->sessions.end() ? nullptr : &found.value();
}

void BrowserServer::dispatch(const ReplyTo& to, const QJsonObject& message)
{
    const QString& action = to.action;
    if (action == QLatin1String("get-databasehash")) {
        if (requireUnlocked(to))
            sendEncrypted(to, QJsonObject{{kAction, QStringLiteral("hash")},
                                          {QStringLiteral("hash"), m_vault->databaseHash()},
                                          {kSuccess, kTrue}});
    } else if (action == QLatin1String("associate")) {
        associate(to, message);
    } else if (action == QLatin1String("test-associate")) {
        testAssociate(to, message);
    } else if (action == QLatin1String("get-logins")) {
        getLogins(to, message);
    } else if (action == QLatin1String("set-login")) {
        setLogin(to, message);
    } else if (action == QLatin1String("generate-password")) {
        generatePassword(to);
    } else if (action == QLatin1String("get-totp")) {
        getTotp(to, message);
    } else if (action == QLatin1String("lock-database")) {
        lockDatabase(to);
    } else if (action == QLatin1String("get-database-groups")) {
        getGroups(to);
    } else if (action == QLatin1String("create-new-group")) {
        createGroup(to, message);
    } else {
        sendError(to, IncorrectAction);
    }
}

bool BrowserServer::requireUnlocked(const ReplyTo& to)
{
    if (m_vault->isUnlocked())
        return true;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_showUnlock && m_prompts && now - m_lastUnlockShown >= kUnlockInterval) {
        m_lastUnlockShown = now;
        m_prompts->showUnlock();
    }
    sendError(to, DatabaseNotOpened);
    return false;
}

bool BrowserServer::knownClient(const QString& name, const QString& idKey)
{
    if (name.isEmpty() || idKey.isEmpty())
        return false;
    const QVector<BrowserClient> clients = m_vault->clients();
    return std::any_of(clients.begin(), clients.end(),
                       [&](const BrowserClient& client) { return client.name == name && client.idKey == idKey; });
}

bool BrowserServer::knownKey(const QJsonArray& keys)
{
    for (const QJsonValue& key : keys) {
        const QJsonObject pair = key.toObject();
        if (knownClient(pair.value(QStringLiteral("id")).toString(), pair.value(QStringLiteral("key")).toString()))
            return true;
    }
    return false;
}

bool BrowserServer::beginPrompt(const ReplyTo& to, const QString& site)
{
    Session* current = session(to);
    if (!m_prompts || !current || current->promptPending || m_pendingSites.contains(site)) {
        sendError(to, ActionCancelledOrDenied);
        return false;
    }
    current->promptPending = true;
    m_pendingSites.insert(site);
    return true;
}

void BrowserServer::endPrompt(const ReplyTo& to, const QString& site)
{
    m_pendingSites.remove(site);
    if (Session* current = session(to))
        current->promptPending = false;
}

void BrowserServer::associate(const ReplyTo& to, const QJsonObject& message)
{
    if (!requireUnlocked(to))
        return;
    Session* current = session(to);
    const QByteArray key = FromBase64(message.value(QStringLiteral("key")));
    const QByteArray idKey = FromBase64(message.value(QStringLiteral("idKey")));
    if (!current || key != current->clientPublic || idKey.size() != BrowserCrypto::kKeyBytes) {
        sendError(to, AssociationFailed);
        return;
    }
    const QString site = QStringLiteral("associate:") + ToBase64(idKey);
    if (!beginPrompt(to, site))
        return;
    QStringList taken;
    for (const BrowserClient& client : m_vault->clients())
        taken << client.name;
    int number = taken.size() + 1;
    while (taken.contains(QStringLiteral("Browser %1").arg(number)))
        ++number;
    const QString idKeyText = ToBase64(idKey);
    m_prompts->askAssociate(
        QStringLiteral("Browser %1").arg(number), [this, to, site, idKeyText](const QString& chosen) {
            endPrompt(to, site);
            if (!to.socket)
                return;
            QString name = chosen.trimmed();
            if (name.isEmpty() || !m_vault->isUnlocked()) {
                sendError(to, ActionCancelledOrDenied);
                return;
            }
            QStringList names;
            for (const BrowserClient& client : m_vault->clients())
                names << client.name;
            const QString base = name;
            for (int n = 2; names.contains(name); ++n)
                name = QStringLiteral("%1 (%2)").arg(base).arg(n);
            if (!m_vault->addClient({name, idKeyText, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)})) {
                sendError(to, AssociationFailed);
                return;
            }
            emit clientsChanged();
            sendEncrypted(to, QJsonObject{{QStringLiteral("hash"), m_vault->databaseHash()},
                                          {QStringLiteral("id"), name},
                                          {kSuccess, kTrue}});
        });
}

void BrowserServer::testAssociate(const ReplyTo& to, const QJsonObject& message)
{
    if (!requireUnlocked(to))
        return;
    const QString id = message.value(QStringLiteral("id")).toString();
    if (!knownClient(id, message.value(QStringLiteral("key")).toString())) {
        sendError(to, AssociationFailed);
        return;
    }
    sendEncrypted(
        to,
        QJsonObject{{QStringLiteral("hash"), m_vault->databaseHash()}, {QStringLiteral("id"), id}, {kSuccess, kTrue}});
}

void BrowserServer::getLogins(const ReplyTo& to, const QJsonObject& message)
{
    if (!requireUnlocked(to))
        return;
    if (!knownKey(message.value(QStringLiteral("keys")).toArray())) {
        sendError(to, AssociationFailed);
        return;
    }
    const QString url = message.value(QStringLiteral("url")).toString();
    const BrowserUrlMatch::Address page = BrowserUrlMatch::Parse(url);
    const QString host = page.host;
    if (url.isEmpty() || host.isEmpty()) {
        sendError(to, NoUrlProvided);
        return;
    }
    struct Scored
    {
        int score;
        BrowserEntry entry;
    };
    QVector<Scored> matched;
    for (const BrowserEntry& entry : m_vault->entries()) {
        int best = BrowserUrlMatch::kNoMatch;
        for (const BrowserUrlMatch::Address& address : entry.addresses)
            best = qMax(best, BrowserUrlMatch::Score(address, page, entry.allowHttp));
        if (best > BrowserUrlMatch::kNoMatch)
            matched.append({best, entry});
    }
    if (matched.isEmpty()) {
        sendError(to, NoLoginsFound);
        return;
    }
    std::stable_sort(matched.begin(), matched.end(), [](const Scored& a, const Scored& b) {
        if (a.score != b.score)
            return a.score > b.score;
        return a.entry.title.localeAwareCompare(b.entry.title) < 0;
    });
    QVector<BrowserEntry> allowed, undecided;
    for (const Scored& item : matched) {
        auto remembered = item.entry.sites.constFind(host);
        if (remembered == item.entry.sites.constEnd())
            undecided.append(item.entry);
        else if (remembered.value())
            allowed.append(item.entry);
    }
    if (undecided.isEmpty()) {
        if (allowed.isEmpty())
            sendError(to, AccessToAllEntriesDenied);
        else
            replyLogins(to, allowed);
        return;
    }
    if (!beginPrompt(to, host))
        return;
    QStringList titles;
    for (const BrowserEntry& entry : undecided)
        titles << entry.title;
    QVector<BrowserEntry> order;
    for (const Scored& item : matched)
        order.append(item.entry);
    m_prompts->askAccess(host, titles, [this, to, host, allowed, undecided, order](bool allow, bool remember) {
        endPrompt(to, host);
        if (!to.socket)
            return;
        if (!m_vault->isUnlocked()) {
            sendError(to, DatabaseNotOpened);
            return;
        }
        if (remember) {
            for (const BrowserEntry& entry : undecided)
                m_vault->rememberSite(entry.recordId, host, allow);
        }
        QSet<QString> granted;
        for (const BrowserEntry& entry : allowed)
            granted.insert(entry.recordId);
        if (allow) {
            for (const BrowserEntry& entry : undecided)
                granted.insert(entry.recordId);
        }
        QVector<BrowserEntry> offered;
        for (const BrowserEntry& entry : order) {
            if (granted.contains(entry.recordId))
                offered.append(entry);
        }
        if (offered.isEmpty()) {
            sendError(to, allow ? NoLoginsFound : AccessToAllEntriesDenied);
            return;
        }
        replyLogins(to, offered);
    });
}

void BrowserServer::replyLogins(const ReplyTo& to, const QVector<BrowserEntry>& offered)
{
    m_vault->keepUuids(offered);
    const QVector<QPair<QString, QString>> labels = m_vault->labels();
    QJsonArray list;
    for (const BrowserEntry& entry : offered) {
        BrowserSecret secret;
        if (!m_vault->secret(entry.recordId, &secret))
            continue;
        QString group;
        for (const auto& label : labels) {
            if (secret.labelIds.contains(label.first)) {
                group = label.second;
                break;
            }
        }
        QJsonObject item{{QStringLiteral("login"), secret.login},
                         {QStringLiteral("name"), entry.title},
                         {QStringLiteral("password"), secret.password},
                         {QStringLiteral("uuid"), entry.uuid},
                         {QStringLiteral("group"), group},
                         {QStringLiteral("stringFields"), QJsonArray()}};
        if (!secret.totpUri.isEmpty())
            item.insert(QStringLiteral("totp"), m_totp ? m_totp(secret.totpUri) : QString());
        list.append(item);
    }
    if (list.isEmpty()) {
        sendError(to, NoLoginsFound);
        return;
    }
    sendEncrypted(to, QJsonObject{{QStringLiteral("count"), QString::number(list.size())},
                                  {QStringLiteral("entries"), list},
                                  {QStringLiteral("hash"), m_vault->databaseHash()},
                                  {kSuccess, kTrue}});
}

void BrowserServer::setLogin(const ReplyTo& to, const QJsonObject& message)
{
    if (!requireUnlocked(to))
        return;
    const QVector<BrowserClient> clients = m_vault->clients();
    const QString id = message.value(QStringLiteral("id")).toString();
    if (std::none_of(clients.begin(), clients.end(), [&](const BrowserClient& c) { return c.name == id; })) {
        sendError(to, AssociationFailed);
        return;
    }
    const QString url = message.value(QStringLiteral("url")).toString();
    const QString host = BrowserUrlMatch::Host(url);
    if (url.isEmpty() || host.isEmpty()) {
        sendError(to, NoUrlProvided);
        return;
    }
    const QString login = message.value(QStringLiteral("login")).toString();
    const QString password = message.value(QStringLiteral("password")).toString();
    const QString uuid = message.value(QStringLiteral("uuid")).toString();

    BrowserEntry target;
    bool found = false;
    const QVector<BrowserEntry> entries = m_vault->entries();
    if (!uuid.isEmpty()) {
        for (const BrowserEntry& entry : entries) {
            if (entry.uuid == uuid) {
                target = entry;
                found = true;
                break;
            }
        }
        if (!found) {
            sendError(to, NoValidUuidProvided);
            return;
        }
    } else {
        const BrowserUrlMatch::Address page = BrowserUrlMatch::Parse(url);
        int best = BrowserUrlMatch::kNoMatch;
        for (const BrowserEntry& entry : entries) {
            int score = BrowserUrlMatch::kNoMatch;
            for (const BrowserUrlMatch::Address& address : entry.addresses)
                score = qMax(score, BrowserUrlMatch::Score(address, page, entry.allowHttp));
            if (score <= best)
                continue;
            BrowserSecret secret;
            if (m_vault->secret(entry.recordId, &secret) && secret.login == login) {
                best = score;
                target = entry;
                found = true;
            }
        }
    }

    const QJsonObject success{{QStringLiteral("count"), QJsonValue::Null},
                              {QStringLiteral("entries"), QJsonValue::Null},
                              {QStringLiteral("error"), QString()},
                              {QStringLiteral("hash"), m_vault->databaseHash()},
                              {kSuccess, kTrue}};
    if (!found) {
        QString labelId = LabelIdOfUuid(message.value(QStringLiteral("groupUuid")).toString());
        const QString group = message.value(QStringLiteral("group")).toString().trimmed();
        bool labelKnown = false;
        for (const auto& label : m_vault->labels())
            labelKnown = labelKnown || label.first == labelId;
        if (!labelKnown)
            labelId = group.isEmpty() ? QString() : m_vault->addLabel(group);
        if (m_vault->addLogin(url, login, password, labelId).isEmpty())
            sendError(to, ActionCancelledOrDenied);
        else
            sendEncrypted(to, success);
        return;
    }
    if (!beginPrompt(to, host))
        return;
    const QString recordId = target.recordId;
    m_prompts->askUpdate(host, target.title, login, [this, to, host, recordId, login, password, success](bool update) {
        endPrompt(to, host);
        if (!to.socket)
            return;
        if (!update || !m_vault->isUnlocked() || !m_vault->updateLogin(recordId, login, password)) {
            sendError(to, ActionCancelledOrDenied);
            return;
        }
        sendEncrypted(to, success);
    });
}

void BrowserServer::generatePassword(const ReplyTo& to)
{
    const QString password = MRVPassword::Instance()->GenerateRandomPassword(kGeneratedLength, true, true, true, true);
    sendEncrypted(
        to, QJsonObject{{QStringLiteral("password"), password},
                        {QStringLiteral("entries"), QJsonArray{QJsonObject{{QStringLiteral("login"), password.size()},
                                                                           {QStringLiteral("password"), password}}}},
                        {kSuccess, kTrue}});
}

void BrowserServer::getTotp(const ReplyTo& to, const QJsonObject& message)
{
    if (!requireUnlocked(to))
        return;
    const QString uuid = message.value(QStringLiteral("uuid")).toString();
    for (const BrowserEntry& entry : m_vault->entries()) {
        if (entry.uuid != uuid || uuid.isEmpty())
            continue;
        BrowserSecret secret;
        if (!m_totp || !m_vault->secret(entry.recordId, &secret) || secret.totpUri.isEmpty())
            break;
        // Only a browser that was offered this record's login may read its code.
        const QString code = m_totp(secret.totpUri);
        if (code.isEmpty())
            break;
        sendEncrypted(to, QJsonObject{{QStringLiteral("totp"), code}, {kSuccess, kTrue}});
        return;
    }
    sendError(to, NoValidUuidProvided);
}

void BrowserServer::lockDatabase(const ReplyTo& to)
{
    if (!requireUnlocked(to))
        return;
    if (m_prompts)
        m_prompts->lockVault();
    // The protocol answers a lock with the "not opened" error in the sealed reply.
    sendEncrypted(to, QJsonObject{{kAction, to.action},
                                  {QStringLiteral("errorCode"), int(DatabaseNotOpened)},
                                  {QStringLiteral("error"), ErrorText(DatabaseNotOpened)}});
}

void BrowserServer::getGroups(const ReplyTo& to)
{
    if (!requireUnlocked(to))
        return;
    QJsonArray children;
    for (const auto& label : m_vault->labels()) {
        children.append(QJsonObject{{QStringLiteral("name"), label.second},
                                    {QStringLiteral("uuid"), LabelUuid(label.first)},
                                    {QStringLiteral("children"), QJsonArray()}});
    }
    const QJsonObject root{{QStringLiteral("name"), QStringLiteral("Morvane")},
                           {QStringLiteral("uuid"), LabelUuid(QStringLiteral("0"))},
                           {QStringLiteral("children"), children}};
    sendEncrypted(to, QJsonObject{{QStringLiteral("defaultGroup"), QString()},
                                  {QStringLiteral("defaultGroupAlwaysAllow"), false},
                                  {QStringLiteral("groups"), QJsonArray{root}},
                                  {kSuccess, kTrue}});
}

void BrowserServer::createGroup(const ReplyTo& to, const QJsonObject& message)
{
    if (!requireUnlocked(to))
        return;
    // Labels do not nest: a path names the label of its last part.
    const QStringList parts =
        message.value(QStringLiteral("groupName")).toString().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString name = parts.isEmpty() ? QString() : parts.last().trimmed();
    const QString id = name.isEmpty() ? QString() : m_vault->addLabel(name);
    if (id.isEmpty()) {
        sendError(to, CannotCreateNewGroup);
        return;
    }
    sendEncrypted(
        to, QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("uuid"), LabelUuid(id)}, {kSuccess, kTrue}});
}

void BrowserServer::sendEncrypted(const ReplyTo& to, QJsonObject message)
{
    Session* current = session(to);
    if (!to.socket || !current)
        return;
    const QByteArray replyNonce = BrowserCrypto::Increment(to.nonce);
    current->nonces.insert(replyNonce);
    message.insert(kNonce, ToBase64(replyNonce));
    message.insert(QStringLiteral("version"), kVersion);
    const QByteArray plain = QJsonDocument(message).toJson(QJsonDocument::Compact);
    const QByteArray box = BrowserCrypto::Seal(plain, replyNonce, current->clientPublic, current->hostSecret);
    sendPlain(to.socket, QJsonObject{{kAction, to.action},
                                     {kMessage, ToBase64(box)},
                                     {kNonce, ToBase64(replyNonce)},
                                     {kClientId, to.clientId}});
}

void BrowserServer::sendError(QLocalSocket* socket, const QString& action, int code)
{
    sendPlain(socket, QJsonObject{{kAction, action},
                                  {QStringLiteral("errorCode"), code},
                                  {QStringLiteral("error"), ErrorText(code)},
                                  {kSuccess, QStringLiteral("false")}});
}

void BrowserServer::sendPlain(QLocalSocket* socket, const QJsonObject& message)
{
    if (!socket || !m_connections.contains(socket))
        return;
    socket->write(BrowserChannel::Frame(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    socket->flush();
}

void BrowserServer::notifyLocked()
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (!it->sessions.isEmpty())
            sendPlain(it.key(), QJsonObject{{kAction, QStringLiteral("database-locked")}});
    }
}

void BrowserServer::notifyUnlocked()
{
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        if (!it->sessions.isEmpty())
            sendPlain(it.key(), QJsonObject{{kAction, QStringLiteral("database-unlocked")}});
    }
}
