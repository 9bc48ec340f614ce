#include "keyring/SecretServiceProvider.h"

#include "keyring/KeyringRecords.h"
#include "keyring/KeyringSettings.h"
#include "keyring/SecretSession.h"
#include "keyring/SecretTypes.h"
#include "vault/EventPump.h"
#include "vault/RecordChanges.h"

#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QDateTime>
#include <QFileInfo>
#include <QTimer>

namespace {

const QString kRoot = QStringLiteral("/org/freedesktop/secrets");
const QString kServiceInterface = QStringLiteral("org.freedesktop.Secret.Service");
const QString kCollectionInterface = QStringLiteral("org.freedesktop.Secret.Collection");
const QString kItemInterface = QStringLiteral("org.freedesktop.Secret.Item");
const QString kSessionInterface = QStringLiteral("org.freedesktop.Secret.Session");
const QString kPromptInterface = QStringLiteral("org.freedesktop.Secret.Prompt");
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kIntrospectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");
const QString kCollectionName = QStringLiteral("morvane");
const QString kCollectionLabel = QStringLiteral("Morvane");
const QString kSessionPrefix = QStringLiteral("/org/freedesktop/secrets/session/");
const QString kPromptPrefix = QStringLiteral("/org/freedesktop/secrets/prompt/");
const QString kNoPrompt = QStringLiteral("/");

const QString kErrorIsLocked = QStringLiteral("org.freedesktop.Secret.Error.IsLocked");
const QString kErrorNoSession = QStringLiteral("org.freedesktop.Secret.Error.NoSession");
const QString kErrorNoSuchObject = QStringLiteral("org.freedesktop.Secret.Error.NoSuchObject");
const QString kErrorInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
const QString kErrorNotSupported = QStringLiteral("org.freedesktop.DBus.Error.NotSupported");
const QString kErrorAccessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
const QString kErrorUnknownMethod = QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod");
const QString kErrorUnknownProperty = QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty");
const QString kErrorReadOnly = QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly");
const QString kErrorFailed = QStringLiteral("org.freedesktop.DBus.Error.Failed");

const QString kLabelProperty = QStringLiteral("org.freedesktop.Secret.Item.Label");
const QString kAttributesProperty = QStringLiteral("org.freedesktop.Secret.Item.Attributes");

const char kServiceXml[] = R"xml(  <interface name="org.freedesktop.Secret.Service">
    <method name="OpenSession"><arg name="algorithm" type="s" direction="in"/><arg name="input" type="v" direction="in"/><arg name="output" type="v" direction="out"/><arg name="result" type="o" direction="out"/></method>
    <method name="CreateCollection"><arg name="properties" type="a{sv}" direction="in"/><arg name="alias" type="s" direction="in"/><arg name="collection" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/></method>
    <method name="SearchItems"><arg name="attributes" type="a{ss}" direction="in"/><arg name="unlocked" type="ao" direction="out"/><arg name="locked" type="ao" direction="out"/></method>
    <method name="Unlock"><arg name="objects" type="ao" direction="in"/><arg name="unlocked" type="ao" direction="out"/><arg name="prompt" type="o" direction="out"/></method>
    <method name="Lock"><arg name="objects" type="ao" direction="in"/><arg name="locked" type="ao" direction="out"/><arg name="Prompt" type="o" direction="out"/></method>
    <method name="GetSecrets"><arg name="items" type="ao" direction="in"/><arg name="session" type="o" direction="in"/><arg name="secrets" type="a{o(oayays)}" direction="out"/></method>
    <method name="ReadAlias"><arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="out"/></method>
    <method name="SetAlias"><arg name="name" type="s" direction="in"/><arg name="collection" type="o" direction="in"/></method>
    <signal name="CollectionCreated"><arg name="collection" type="o"/></signal>
    <signal name="CollectionDeleted"><arg name="collection" type="o"/></signal>
    <signal name="CollectionChanged"><arg name="collection" type="o"/></signal>
    <property name="Collections" type="ao" access="read"/>
  </interface>
)xml";
const char kCollectionXml[] = R"xml(  <interface name="org.freedesktop.Secret.Collection">
    <method name="Delete"><arg name="prompt" type="o" direction="out"/></method>
    <method name="SearchItems"><arg name="attributes" type="a{ss}" direction="in"/><arg name="results" type="ao" direction="out"/></method>
    <method name="CreateItem"><arg name="properties" type="a{sv}" direction="in"/><arg name="secret" type="(oayays)" direction="in"/><arg name="replace" type="b" direction="in"/><arg name="item" type="o" direction="out"/><arg name="prompt" type="o" direction="out"/></method>
    <signal name="ItemCreated"><arg name="item" type="o"/></signal>
    <signal name="ItemDeleted"><arg name="item" type="o"/></signal>
    <signal name="ItemChanged"><arg name="item" type="o"/></signal>
    <property name="Items" type="ao" access="read"/>
    <property name="Label" type="s" access="readwrite"/>
    <property name="Locked" type="b" access="read"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
)xml";
const char kItemXml[] = R"xml(  <interface name="org.freedesktop.Secret.Item">
    <method name="Delete"><arg name="Prompt" type="o" direction="out"/></method>
    <method name="GetSecret"><arg name="session" type="o" direction="in"/><arg name="secret" type="(oayays)" direction="out"/></method>
    <method name="SetSecret"><arg name="secret" type="(oayays)" direction="in"/></method>
    <property name="Locked" type="b" access="read"/>
    <property name="Attributes" type="a{ss}" access="readwrite"/>
    <property name="Label" type="s" access="readwrite"/>
    <property name="Created" type="t" access="read"/>
    <property name="Modified" type="t" access="read"/>
  </interface>
)xml";
const char kSessionXml[] = R"xml(  <interface name="org.freedesktop.Secret.Session">
    <method name="Close"/>
  </interface>
)xml";
const char kPromptXml[] = R"xml(  <interface name="org.freedesktop.Secret.Prompt">
    <method name="Prompt"><arg name="window-id" type="s" direction="in"/></method>
    <method name="Dismiss"/>
    <signal name="Completed"><arg name="dismissed" type="b"/><arg name="result" type="v"/></signal>
  </interface>
)xml";
const char kPropertiesXml[] = R"xml(  <interface name="org.freedesktop.DBus.Properties">
    <method name="Get"><arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/><arg name="value" type="v" direction="out"/></method>
    <method name="GetAll"><arg name="interface" type="s" direction="in"/><arg name="properties" type="a{sv}" direction="out"/></method>
    <method name="Set"><arg name="interface" type="s" direction="in"/><arg name="name" type="s" direction="in"/><arg name="value" type="v" direction="in"/></method>
    <signal name="PropertiesChanged"><arg name="interface" type="s"/><arg name="changed" type="a{sv}"/><arg name="invalidated" type="as"/></signal>
  </interface>
)xml";

QList<QDBusObjectPath> Paths(const QStringList& paths)
{
    QList<QDBusObjectPath> list;
    for (const QString& path : paths)
        list << QDBusObjectPath(path);
    return list;
}

QVariant PathList(const QStringList& paths)
{
    return QVariant::fromValue(Paths(paths));
}

QStringList PathTexts(const QVariant& argument)
{
    QStringList texts;
    for (const QDBusObjectPath& path : qdbus_cast<QList<QDBusObjectPath>>(argument))
        texts << path.path();
    return texts;
}

bool TextFits(const QString& text)
{
    return text.size() <= SecretServiceProvider::kMaxTextLength;
}

/// An attribute map of a call, or false when it is not a{ss} or is over the limits.
bool ReadAttributes(const QVariant& argument, QMap<QString, QString>* attributes)
{
    if (!argument.canConvert<QDBusArgument>())
        return false;
    const QDBusArgument dbusArgument = argument.value<QDBusArgument>();
    if (dbusArgument.currentSignature() != QLatin1String("a{ss}"))
        return false;
    *attributes = qdbus_cast<SecretStringMap>(dbusArgument);
    if (attributes->size() > SecretServiceProvider::kMaxAttributes)
        return false;
    for (auto it = attributes->begin(); it != attributes->end(); ++it) {
        if (!TextFits(it.key()) || !TextFits(it.value()))
            return false;
    }
    return true;
}

qint64 NowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace

const QString SecretServiceProvider::kServiceName = QStringLiteral("org.freedesktop.secrets");
const QString SecretServiceProvider::kCollectionPath = QStringLiteral("/org/freedesktop/secrets/collection/morvane");
const QString SecretServiceProvider::kDefaultAliasPath = QStringLiteral("/org/freedesktop/secrets/aliases/default");

SecretServiceProvider::SecretServiceProvider(const QDBusConnection& bus, KeyringRecords* records, KeyringHost* host,
                                             QObject* parent)
    : QDBusVirtualObject(parent), m_bus(bus), m_records(records), m_host(host),
      m_watcher(new QDBusServiceWatcher(this)), m_created(NowSeconds())
{
    RegisterSecretTypes();
    m_watcher->setConnection(m_bus);
    m_watcher->setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, &SecretServiceProvider::clientGone);
    connect(RecordChanges::instance(), &RecordChanges::changed, this, &SecretServiceProvider::onRecordChanged);
}

SecretServiceProvider::~SecretServiceProvider()
{
    stop();
}

QString SecretServiceProvider::ownerOfName(const QDBusConnection& bus)
{
    QDBusConnectionInterface* bridge = bus.interface();
    if (!bridge)
        return QString();
    const QDBusReply<QString> owner = bridge->serviceOwner(kServiceName);
    if (!owner.isValid() || owner.value().isEmpty())
        return QString();
    const QDBusReply<uint> pid = bridge->servicePid(owner.value());
    const QString executable =
        pid.isValid() ? QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid.value())).symLinkTarget() : QString();
    const QString file = QFileInfo(executable).fileName();
    if (file.startsWith(QLatin1String("gnome-keyring")))
        return QStringLiteral("GNOME Keyring");
    if (file.startsWith(QLatin1String("kwalletd")) || file == QLatin1String("ksecretd"))
        return QStringLiteral("KWallet");
    if (file.startsWith(QLatin1String("keepassxc")))
        return QStringLiteral("KeePassXC");
    return file.isEmpty() ? owner.value() : file;
}

bool SecretServiceProvider::start(bool takeOver, QString* otherOwner)
{
    otherOwner->clear();
    if (m_running)
        return true;
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    if (!m_registered) {
        if (!m_bus.registerVirtualObject(kRoot, this, QDBusConnection::SubPath))
            return false;
        m_registered = true;
    }
    const QString owner = ownerOfName(m_bus);
    if (!owner.isEmpty() && !takeOver) {
        *otherOwner = owner;
        return false;
    }
    const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> taken = m_bus.interface()->registerService(
        kServiceName, QDBusConnectionInterface::DontQueueService,
        takeOver ? QDBusConnectionInterface::AllowReplacement : QDBusConnectionInterface::DontAllowReplacement);
    if (!taken.isValid() || taken.value() != QDBusConnectionInterface::ServiceRegistered) {
        *otherOwner = ownerOfName(m_bus);
        return false;
    }
    m_running = true;
    if (!m_host->isLocked())
        loadItems();
    return true;
}

void SecretServiceProvider::stop()
{
    if (m_running && m_bus.isConnected() && m_bus.interface())
        m_bus.interface()->unregisterService(kServiceName);
    if (m_registered)
        m_bus.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
    m_registered = false;
    m_running = false;
    m_sessions.clear();
    m_prompts.clear();
    if (m_question >= 0)
        m_host->withdrawAccess(m_question);
    m_question = -1;
    m_waiting.clear();
    m_queue.clear();
    m_connectionAnswers.clear();
    for (const QString& watched : m_watcher->watchedServices())
        m_watcher->removeWatchedService(watched);
}

// ---- paths ----

SecretServiceProvider::Kind SecretServiceProvider::kindOf(const QString& path, QString* id) const
{
    id->clear();
    if (path == kRoot)
        return Kind::Service;
    if (path == kCollectionPath || path == kDefaultAliasPath)
        return Kind::Collection;
    for (const QString& base : {kCollectionPath, kDefaultAliasPath}) {
        if (path.startsWith(base + QLatin1Char('/'))) {
            const QString rest = path.mid(base.size() + 1);
            if (m_items.contains(rest)) {
                *id = rest;
                return Kind::Item;
            }
            return Kind::None;
        }
    }
    if (path.startsWith(kSessionPrefix) && m_sessions.count(path))
        return Kind::Session;
    if (path.startsWith(kPromptPrefix) && m_prompts.contains(path))
        return Kind::Prompt;
    return Kind::None;
}

QString SecretServiceProvider::itemPath(const QString& id) const
{
    return kCollectionPath + QLatin1Char('/') + id;
}

QString SecretServiceProvider::introspect(const QString& path) const
{
    QString id;
    switch (kindOf(path, &id)) {
    case Kind::Service:
        return QLatin1String(kServiceXml) + QLatin1String(kPropertiesXml);
    case Kind::Collection:
        return QLatin1String(kCollectionXml) + QLatin1String(kPropertiesXml);
    case Kind::Item:
        return QLatin1String(kItemXml) + QLatin1String(kPropertiesXml);
    case Kind::Session:
        return QLatin1String(kSessionXml);
    case Kind::Prompt:
        return QLatin1String(kPromptXml);
    case Kind::None:
        break;
    }
    return QString();
}

// ---- messages ----

bool SecretServiceProvider::handleMessage(const QDBusMessage& message, const QDBusConnection& connection)
{
    Q_UNUSED(connection);
    if (message.type() != QDBusMessage::MethodCallMessage || !m_running)
        return false;
    m_queue.append(message);
    processQueue();
    return true;
}

void SecretServiceProvider::processQueue()
{
    // The store lets events run inside its operations; a call that arrives meanwhile waits until
    // the operation below it is over.
    if (m_processing || EventPump::pumping()) {
        if (!m_processing)
            QTimer::singleShot(5, this, &SecretServiceProvider::processQueue);
        return;
    }
    m_processing = true;
    while (!m_queue.isEmpty())
        dispatch(m_queue.takeFirst());
    m_processing = false;
}

void SecretServiceProvider::process(const QDBusMessage& message)
{
    m_queue.append(message);
    QTimer::singleShot(0, this, &SecretServiceProvider::processQueue);
}

void SecretServiceProvider::reply(const QDBusMessage& message, const QVariantList& values)
{
    m_bus.send(message.createReply(values));
}

void SecretServiceProvider::replyError(const QDBusMessage& message, const QString& name, const QString& text)
{
    m_bus.send(message.createErrorReply(name, text));
}

void SecretServiceProvider::emitSignal(const QString& path, const QString& interface, const QString& name,
                                       const QVariantList& values)
{
    QDBusMessage signal = QDBusMessage::createSignal(path, interface, name);
    signal.setArguments(values);
    m_bus.send(signal);
}

void SecretServiceProvider::itemSignal(const QString& name, const QString& id)
{
    emitSignal(kCollectionPath, kCollectionInterface, name, {QVariant::fromValue(QDBusObjectPath(itemPath(id)))});
    propertiesChanged(kCollectionPath, kCollectionInterface, {QStringLiteral("Items"), QStringLiteral("Modified")});
    emitSignal(kRoot, kServiceInterface, QStringLiteral("CollectionChanged"),
               {QVariant::fromValue(QDBusObjectPath(kCollectionPath))});
}

void SecretServiceProvider::propertiesChanged(const QString& path, const QString& interface, const QStringList& names)
{
    emitSignal(path, kPropertiesInterface, QStringLiteral("PropertiesChanged"), {interface, QVariantMap(), names});
}

void SecretServiceProvider::dispatch(const QDBusMessage& message)
{
    QString id;
    const Kind kind = kindOf(message.path(), &id);
    if (message.interface() == kIntrospectableInterface && message.member() == QLatin1String("Introspect")) {
        reply(message, {QStringLiteral("<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection "
                                       "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/"
                                       "introspect.dtd\">\n<node>\n") +
                        introspect(message.path()) + QStringLiteral("</node>\n")});
        return;
    }
    if (kind == Kind::None) {
        replyError(message, kErrorNoSuchObject, QStringLiteral("No such object: ") + message.path());
        return;
    }
    if (message.interface() == kPropertiesInterface) {
        propertiesCall(message, kind, id);
        return;
    }
    switch (kind) {
    case Kind::Service:
        serviceCall(message);
        return;
    case Kind::Collection:
        collectionCall(message);
        return;
    case Kind::Item:
        itemCall(message, id);
        return;
    case Kind::Session:
        sessionCall(message);
        return;
    case Kind::Prompt:
        promptCall(message);
        return;
    case Kind::None:
        break;
    }
}

namespace {
bool Is(const QDBusMessage& message, const QString& interface, const char* member, const char* signature)
{
    return (message.interface().isEmpty() || message.interface() == interface) &&
           message.member() == QLatin1String(member) && message.signature() == QLatin1String(signature);
}
} // namespace

void SecretServiceProvider::serviceCall(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    if (Is(message, kServiceInterface, "OpenSession", "sv")) {
        openSession(message);
    } else if (Is(message, kServiceInterface, "CreateCollection", "a{sv}s")) {
        // The vault has one collection: a request for a new one is answered with it.
        reply(message,
              {QVariant::fromValue(QDBusObjectPath(kCollectionPath)), QVariant::fromValue(QDBusObjectPath(kNoPrompt))});
    } else if (Is(message, kServiceInterface, "SearchItems", "a{ss}")) {
        QMap<QString, QString> attributes;
        if (!ReadAttributes(args.at(0), &attributes)) {
            replyError(message, kErrorInvalidArgs, QStringLiteral("Too many or too long attributes"));
            return;
        }
        const QStringList found = matching(attributes);
        const bool locked = m_host->isLocked();
        reply(message, {PathList(locked ? QStringList() : found), PathList(locked ? found : QStringList())});
    } else if (Is(message, kServiceInterface, "Unlock", "ao")) {
        unlock(message);
    } else if (Is(message, kServiceInterface, "Lock", "ao")) {
        QStringList locked;
        QString id;
        for (const QString& path : PathTexts(args.at(0))) {
            const Kind kind = kindOf(path, &id);
            if (kind == Kind::Collection || kind == Kind::Item)
                locked << path;
        }
        if (!locked.isEmpty() && !m_host->isLocked())
            m_host->lockVault();
        reply(message, {PathList(locked), QVariant::fromValue(QDBusObjectPath(kNoPrompt))});
    } else if (Is(message, kServiceInterface, "GetSecrets", "aoo")) {
        getSecrets(message);
    } else if (Is(message, kServiceInterface, "ReadAlias", "s")) {
        const bool known = args.at(0).toString() == QLatin1String("default");
        reply(message, {QVariant::fromValue(QDBusObjectPath(known ? kCollectionPath : kNoPrompt))});
    } else if (Is(message, kServiceInterface, "SetAlias", "so")) {
        const QString path = args.at(1).value<QDBusObjectPath>().path();
        if (args.at(0).toString() == QLatin1String("default") && (path == kCollectionPath || path == kDefaultAliasPath))
            reply(message, {});
        else
            replyError(message, kErrorNotSupported, QStringLiteral("Only the default alias of the one collection"));
    } else {
        replyError(message, kErrorUnknownMethod, QStringLiteral("Unknown method ") + message.member());
    }
}

void SecretServiceProvider::openSession(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    const QString algorithm = args.at(0).toString();
    const QVariant input = args.at(1).value<QDBusVariant>().variant();
    QByteArray inputBytes;
    if (algorithm == SecretSession::kDh) {
        if (input.userType() != QMetaType::QByteArray) {
            replyError(message, kErrorInvalidArgs, QStringLiteral("The input is not a public key"));
            return;
        }
        inputBytes = input.toByteArray();
    }
    QByteArray output;
    bool unsupported = false;
    std::unique_ptr<SecretSession> session = SecretSession::open(algorithm, inputBytes, &output, &unsupported);
    if (!session) {
        replyError(message, unsupported ? kErrorNotSupported : kErrorInvalidArgs,
                   unsupported ? QStringLiteral("Unsupported algorithm ") + algorithm
                               : QStringLiteral("The public key is not acceptable"));
        return;
    }
    const QString path = kSessionPrefix + QString::number(m_nextObject++);
    const bool plain = session->isPlain();
    m_sessions[path] = Session{std::move(session), message.service()};
    watch(message.service());
    const QVariant outputValue = plain ? QVariant(QString()) : QVariant(output);
    reply(message, {QVariant::fromValue(QDBusVariant(outputValue)), QVariant::fromValue(QDBusObjectPath(path))});
}

void SecretServiceProvider::unlock(const QDBusMessage& message)
{
    QStringList objects;
    QString id;
    for (const QString& path : PathTexts(message.arguments().at(0))) {
        const Kind kind = kindOf(path, &id);
        if (kind == Kind::Collection || kind == Kind::Item)
            objects << path;
    }
    if (!m_host->isLocked() || objects.isEmpty()) {
        reply(message, {PathList(m_host->isLocked() ? QStringList() : objects),
                        QVariant::fromValue(QDBusObjectPath(kNoPrompt))});
        return;
    }
    const QString path = kPromptPrefix + QString::number(m_nextObject++);
    m_prompts.insert(path, Prompt{message.service(), objects, false});
    watch(message.service());
    reply(message, {PathList(QStringList()), QVariant::fromValue(QDBusObjectPath(path))});
}

void SecretServiceProvider::promptCall(const QDBusMessage& message)
{
    const QString path = message.path();
    if (Is(message, kPromptInterface, "Prompt", "s")) {
        Prompt& prompt = m_prompts[path];
        if (prompt.shown) {
            replyError(message, kErrorFailed, QStringLiteral("The prompt was already shown"));
            return;
        }
        prompt.shown = true;
        reply(message, {});
        if (!m_host->isLocked()) {
            QTimer::singleShot(0, this, [this] { finishUnlock(true); });
            return;
        }
        // One unlock window at a time: every prompt shown meanwhile completes with it.
        if (m_unlockShowing)
            return;
        m_unlockShowing = true;
        QPointer<SecretServiceProvider> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            self->m_host->requestUnlock([self](bool unlocked) {
                if (self)
                    self->finishUnlock(unlocked);
            });
        });
    } else if (Is(message, kPromptInterface, "Dismiss", "")) {
        reply(message, {});
        m_prompts.remove(path);
        emitSignal(path, kPromptInterface, QStringLiteral("Completed"),
                   {true, QVariant::fromValue(QDBusVariant(PathList(QStringList())))});
    } else {
        replyError(message, kErrorUnknownMethod, QStringLiteral("Unknown method ") + message.member());
    }
}

void SecretServiceProvider::finishUnlock(bool unlocked)
{
    m_unlockShowing = false;
    if (unlocked && !m_host->isLocked())
        loadItems();
    const bool done = unlocked && !m_host->isLocked();
    const QStringList paths = m_prompts.keys();
    for (const QString& path : paths) {
        const Prompt prompt = m_prompts.value(path);
        if (!prompt.shown)
            continue;
        m_prompts.remove(path);
        emitSignal(path, kPromptInterface, QStringLiteral("Completed"),
                   {!done, QVariant::fromValue(QDBusVariant(PathList(done ? prompt.objects : QStringList())))});
    }
}

void SecretServiceProvider::sessionCall(const QDBusMessage& message)
{
    if (Is(message, kSessionInterface, "Close", "")) {
        auto it = m_sessions.find(message.path());
        if (it != m_sessions.end() && it->second.owner != message.service()) {
            replyError(message, kErrorNoSession, QStringLiteral("Not a session of this client"));
            return;
        }
        m_sessions.erase(message.path());
        reply(message, {});
    } else {
        replyError(message, kErrorUnknownMethod, QStringLiteral("Unknown method ") + message.member());
    }
}

SecretSession* SecretServiceProvider::sessionOf(const QDBusObjectPath& path, const QString& sender) const
{
    const auto it = m_sessions.find(path.path());
    if (it == m_sessions.end() || it->second.owner != sender)
        return nullptr;
    return it->second.crypto.get();
}

bool SecretServiceProvider::decodeSecret(const QDBusMessage& message, const QVariant& argument, QByteArray* secret,
                                         QString* contentType)
{
    const SecretStruct sent = qdbus_cast<SecretStruct>(argument);
    SecretSession* session = sessionOf(sent.session, message.service());
    if (!session) {
        replyError(message, kErrorNoSession, QStringLiteral("No such session"));
        return false;
    }
    if (sent.value.size() > kMaxSecretBytes + 64 || !TextFits(sent.contentType)) {
        replyError(message, kErrorInvalidArgs, QStringLiteral("The secret is too large"));
        return false;
    }
    if (!session->decrypt(sent.parameters, sent.value, secret)) {
        replyError(message, kErrorInvalidArgs, QStringLiteral("The secret does not decrypt"));
        return false;
    }
    if (secret->size() > kMaxSecretBytes) {
        replyError(message, kErrorInvalidArgs, QStringLiteral("The secret is too large"));
        return false;
    }
    *contentType = sent.contentType;
    return true;
}

bool SecretServiceProvider::encodeSecret(const QString& sessionPath, const QString& sender, const QByteArray& secret,
                                         const QString& contentType, SecretStruct* out) const
{
    SecretSession* session = sessionOf(QDBusObjectPath(sessionPath), sender);
    if (!session)
        return false;
    out->session = QDBusObjectPath(sessionPath);
    out->contentType = contentType;
    return session->encrypt(secret, &out->parameters, &out->value);
}

void SecretServiceProvider::getSecrets(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    const QString sessionPath = args.at(1).value<QDBusObjectPath>().path();
    if (!sessionOf(QDBusObjectPath(sessionPath), message.service())) {
        replyError(message, kErrorNoSession, QStringLiteral("No such session"));
        return;
    }
    QStringList ids;
    QString id;
    for (const QString& path : PathTexts(args.at(0))) {
        if (kindOf(path, &id) == Kind::Item && !ids.contains(id))
            ids << id;
    }
    SecretsByPath secrets;
    // Locked items are left out of the answer.
    if (!ids.isEmpty() && !m_host->isLocked()) {
        const QString what = ids.size() == 1 ? m_items.value(ids.first()).label : QString::number(ids.size());
        if (!mayAccess(message, what, false))
            return;
        for (const QString& itemId : ids) {
            KeyringItem item;
            QByteArray secret;
            QString contentType;
            SecretStruct out;
            if (m_records->readItem(itemId, &item, &secret, &contentType) &&
                encodeSecret(sessionPath, message.service(), secret, contentType, &out))
                secrets.insert(QDBusObjectPath(itemPath(itemId)), out);
        }
    }
    reply(message, {QVariant::fromValue(secrets)});
}

void SecretServiceProvider::collectionCall(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    if (Is(message, kCollectionInterface, "SearchItems", "a{ss}")) {
        QMap<QString, QString> attributes;
        if (!ReadAttributes(args.at(0), &attributes)) {
            replyError(message, kErrorInvalidArgs, QStringLiteral("Too many or too long attributes"));
            return;
        }
        reply(message, {PathList(matching(attributes))});
    } else if (Is(message, kCollectionInterface, "CreateItem", "a{sv}(oayays)b")) {
        createItem(message);
    } else if (Is(message, kCollectionInterface, "Delete", "")) {
        replyError(message, kErrorNotSupported, QStringLiteral("The vault's collection cannot be deleted"));
    } else {
        replyError(message, kErrorUnknownMethod, QStringLiteral("Unknown method ") + message.member());
    }
}

void SecretServiceProvider::createItem(const QDBusMessage& message)
{
    const QVariantList args = message.arguments();
    if (m_host->isLocked()) {
        replyError(message, kErrorIsLocked, QStringLiteral("The collection is locked"));
        return;
    }
    const QVariantMap properties = qdbus_cast<QVariantMap>(args.at(0));
    KeyringItem item;
    item.label = properties.value(kLabelProperty).toString();
    if (properties.contains(kAttributesProperty)) {
        if (!ReadAttributes(properties.value(kAttributesProperty), &item.attributes)) {
            replyError(message, kErrorInvalidArgs, QStringLiteral("Too many or too long attributes"));
            return;
        }
    }
    if (!TextFits(item.label)) {
        replyError(message, kErrorInvalidArgs, QStringLiteral("The label is too long"));
        return;
    }
    QByteArray secret;
    QString contentType;
    if (!decodeSecret(message, args.at(1), &secret, &contentType))
        return;
    const bool replace = args.at(2).toBool();
    QString existing;
    if (replace) {
        for (auto it = m_items.begin(); it != m_items.end() && existing.isEmpty(); ++it) {
            if (it->attributes == item.attributes)
                existing = it.key();
        }
    }
    if (!mayAccess(message, item.label, true))
        return;
    m_writing = true;
    QString id = existing;
    bool ok;
    if (!existing.isEmpty())
        ok = m_records->updateItem(existing, &item, &secret, contentType);
    else
        ok = !(id = m_records->createItem(item, secret, contentType)).isEmpty();
    m_writing = false;
    if (!ok) {
        replyError(message, kErrorFailed, QStringLiteral("The item could not be stored"));
        return;
    }
    KeyringItem stored;
    if (m_records->readItem(id, &stored, nullptr, nullptr))
        m_items.insert(id, stored);
    m_indexStale = true;
    reply(message,
          {QVariant::fromValue(QDBusObjectPath(itemPath(id))), QVariant::fromValue(QDBusObjectPath(kNoPrompt))});
    itemSignal(existing.isEmpty() ? QStringLiteral("ItemCreated") : QStringLiteral("ItemChanged"), id);
}

void SecretServiceProvider::itemCall(const QDBusMessage& message, const QString& id)
{
    const QVariantList args = message.arguments();
    if (Is(message, kItemInterface, "GetSecret", "o")) {
        if (m_host->isLocked()) {
            replyError(message, kErrorIsLocked, QStringLiteral("The item is locked"));
            return;
        }
        const QString sessionPath = args.at(0).value<QDBusObjectPath>().path();
        if (!sessionOf(QDBusObjectPath(sessionPath), message.service())) {
            replyError(message, kErrorNoSession, QStringLiteral("No such session"));
            return;
        }
        if (!mayAccess(message, m_items.value(id).label, false))
            return;
        KeyringItem item;
        QByteArray secret;
        QString contentType;
        SecretStruct out;
        if (!m_records->readItem(id, &item, &secret, &contentType)) {
            replyError(message, kErrorNoSuchObject, QStringLiteral("No such item"));
            return;
        }
        if (!encodeSecret(sessionPath, message.service(), secret, contentType, &out)) {
            replyError(message, kErrorFailed, QStringLiteral("The secret could not be encrypted"));
            return;
        }
        reply(message, {QVariant::fromValue(out)});
    } else if (Is(message, kItemInterface, "SetSecret", "(oayays)")) {
        setSecret(message, id);
    } else if (Is(message, kItemInterface, "Delete", "")) {
        deleteItem(message, id);
    } else {
        replyError(message, kErrorUnknownMethod, QStringLiteral("Unknown method ") + message.member());
    }
}

void SecretServiceProvider::setSecret(const QDBusMessage& message, const QString& id)
{
    if (m_host->isLocked()) {
        replyError(message, kErrorIsLocked, QStringLiteral("The item is locked"));
        return;
    }
    QByteArray secret;
    QString contentType;
    if (!decodeSecret(message, message.arguments().at(0), &secret, &contentType))
        return;
    if (!mayAccess(message, m_items.value(id).label, true))
        return;
    m_writing = true;
    const bool ok = m_records->updateItem(id, nullptr, &secret, contentType);
    m_writing = false;
    if (!ok) {
        replyError(message, kErrorFailed, QStringLiteral("The secret could not be stored"));
        return;
    }
    refreshItem(id);
    reply(message, {});
    itemSignal(QStringLiteral("ItemChanged"), id);
}

void SecretServiceProvider::deleteItem(const QDBusMessage& message, const QString& id)
{
    if (m_host->isLocked()) {
        replyError(message, kErrorIsLocked, QStringLiteral("The item is locked"));
        return;
    }
    if (!mayAccess(message, m_items.value(id).label, true))
        return;
    m_writing = true;
    const bool ok = m_records->removeItem(id);
    m_writing = false;
    if (!ok) {
        replyError(message, kErrorFailed, QStringLiteral("The item could not be deleted"));
        return;
    }
    m_items.remove(id);
    m_indexStale = true;
    reply(message, {QVariant::fromValue(QDBusObjectPath(kNoPrompt))});
    itemSignal(QStringLiteral("ItemDeleted"), id);
}

// ---- properties ----

QVariantMap SecretServiceProvider::properties(Kind kind, const QString& id) const
{
    QVariantMap map;
    const bool locked = m_host->isLocked();
    if (kind == Kind::Service) {
        map.insert(QStringLiteral("Collections"), PathList({kCollectionPath}));
    } else if (kind == Kind::Collection) {
        QStringList items;
        for (auto it = m_items.begin(); it != m_items.end(); ++it)
            items << itemPath(it.key());
        qint64 modified = m_created;
        for (const KeyringItem& item : m_items)
            modified = qMax(modified, item.modified);
        map.insert(QStringLiteral("Items"), PathList(items));
        map.insert(QStringLiteral("Label"), kCollectionLabel);
        map.insert(QStringLiteral("Locked"), locked);
        map.insert(QStringLiteral("Created"), QVariant::fromValue(quint64(m_created)));
        map.insert(QStringLiteral("Modified"), QVariant::fromValue(quint64(modified)));
    } else if (kind == Kind::Item) {
        const KeyringItem item = m_items.value(id);
        map.insert(QStringLiteral("Locked"), locked);
        map.insert(QStringLiteral("Attributes"), QVariant::fromValue(SecretStringMap(item.attributes)));
        map.insert(QStringLiteral("Label"), item.label);
        map.insert(QStringLiteral("Created"), QVariant::fromValue(quint64(item.modified)));
        map.insert(QStringLiteral("Modified"), QVariant::fromValue(quint64(item.modified)));
    }
    return map;
}

void SecretServiceProvider::propertiesCall(const QDBusMessage& message, Kind kind, const QString& id)
{
    const QVariantList args = message.arguments();
    const QString interface = kind == Kind::Service      ? kServiceInterface
                              : kind == Kind::Collection ? kCollectionInterface
                              : kind == Kind::Item       ? kItemInterface
                                                         : QString();
    if (Is(message, kPropertiesInterface, "GetAll", "s")) {
        reply(message, {args.at(0).toString() == interface ? properties(kind, id) : QVariantMap()});
    } else if (Is(message, kPropertiesInterface, "Get", "ss")) {
        const QVariantMap all = args.at(0).toString() == interface ? properties(kind, id) : QVariantMap();
        if (!all.contains(args.at(1).toString())) {
            replyError(message, kErrorUnknownProperty, QStringLiteral("No such property"));
            return;
        }
        reply(message, {QVariant::fromValue(QDBusVariant(all.value(args.at(1).toString())))});
    } else if (Is(message, kPropertiesInterface, "Set", "ssv")) {
        const QString name = args.at(1).toString();
        if (kind == Kind::Item && args.at(0).toString() == interface &&
            (name == QLatin1String("Label") || name == QLatin1String("Attributes")))
            setItemProperty(message, id, name, args.at(2).value<QDBusVariant>().variant());
        else if (properties(kind, id).contains(name) && args.at(0).toString() == interface)
            replyError(message, kErrorReadOnly, QStringLiteral("The property cannot be changed"));
        else
            replyError(message, kErrorUnknownProperty, QStringLiteral("No such property"));
    } else {
        replyError(message, kErrorUnknownMethod, QStringLiteral("Unknown method ") + message.member());
    }
}

void SecretServiceProvider::setItemProperty(const QDBusMessage& message, const QString& id, const QString& name,
                                            const QVariant& value)
{
    if (m_host->isLocked()) {
        replyError(message, kErrorIsLocked, QStringLiteral("The item is locked"));
        return;
    }
    KeyringItem item = m_items.value(id);
    if (name == QLatin1String("Label")) {
        if (value.userType() != QMetaType::QString || !TextFits(value.toString())) {
            replyError(message, kErrorInvalidArgs, QStringLiteral("The label is not acceptable"));
            return;
        }
        item.label = value.toString();
    } else if (!ReadAttributes(value, &item.attributes)) {
        replyError(message, kErrorInvalidArgs, QStringLiteral("Too many or too long attributes"));
        return;
    }
    if (!mayAccess(message, m_items.value(id).label, true))
        return;
    m_writing = true;
    const bool ok = m_records->updateItem(id, &item, nullptr, QString());
    m_writing = false;
    if (!ok) {
        replyError(message, kErrorFailed, QStringLiteral("The item could not be changed"));
        return;
    }
    refreshItem(id);
    reply(message, {});
    propertiesChanged(itemPath(id), kItemInterface, {name, QStringLiteral("Modified")});
    itemSignal(QStringLiteral("ItemChanged"), id);
}

QStringList SecretServiceProvider::matching(const QMap<QString, QString>& attributes) const
{
    // Candidates come from the index of the first attribute asked for; the rest are checked.
    const QStringList* candidates = nullptr;
    QStringList all;
    if (attributes.isEmpty()) {
        all = m_items.keys();
        candidates = &all;
    } else {
        if (m_indexStale) {
            m_index.clear();
            for (auto it = m_items.begin(); it != m_items.end(); ++it) {
                for (auto attribute = it->attributes.begin(); attribute != it->attributes.end(); ++attribute)
                    m_index[qMakePair(attribute.key(), attribute.value())].append(it.key());
            }
            m_indexStale = false;
        }
        const auto indexed = m_index.constFind(qMakePair(attributes.firstKey(), attributes.first()));
        if (indexed == m_index.constEnd())
            return QStringList();
        candidates = &indexed.value();
    }
    QStringList found;
    for (const QString& id : *candidates) {
        const KeyringItem& item = *m_items.constFind(id);
        bool every = true;
        for (auto want = attributes.begin(); every && want != attributes.end(); ++want) {
            const auto have = item.attributes.constFind(want.key());
            every = have != item.attributes.constEnd() && *have == want.value();
        }
        if (every)
            found << itemPath(id);
    }
    return found;
}

// ---- access ----

QString SecretServiceProvider::clientPath(const QString& uniqueName)
{
    const auto known = m_clientPaths.constFind(uniqueName);
    if (known != m_clientPaths.constEnd())
        return *known;
    QString path;
    const QDBusReply<uint> pid = m_bus.interface()->servicePid(uniqueName);
    if (pid.isValid())
        path = QFileInfo(QStringLiteral("/proc/%1/exe").arg(pid.value())).symLinkTarget();
    if (path.isEmpty())
        path = uniqueName; // a client whose executable cannot be told is known by its connection only
    m_clientPaths.insert(uniqueName, path);
    watch(uniqueName);
    return path;
}

bool SecretServiceProvider::mayAccess(const QDBusMessage& message, const QString& item, bool write)
{
    const QString client = message.service();
    const auto answered = m_connectionAnswers.constFind(client);
    if (answered != m_connectionAnswers.constEnd()) {
        if (!*answered)
            replyError(message, kErrorAccessDenied, QStringLiteral("The user denied access to the keyring"));
        return *answered;
    }
    const QString path = clientPath(client);
    const QMap<QString, bool> remembered = KeyringSettings::rememberedClients();
    if (remembered.contains(path) && path != client) {
        if (!remembered.value(path))
            replyError(message, kErrorAccessDenied, QStringLiteral("The user denied access to the keyring"));
        return remembered.value(path);
    }
    Pending pending{message, client, path};
    Q_UNUSED(item);
    m_waiting.append(pending);
    if (m_waiting.size() == 1) {
        const QPointer<SecretServiceProvider> self(this);
        KeyringHost::AccessRequest request{path, item, write};
        m_question = m_host->askAccess(request, [self](bool allow, bool remember) {
            if (self)
                self->answer(allow, remember);
        });
    }
    return false;
}

void SecretServiceProvider::answer(bool allow, bool remember)
{
    if (m_waiting.isEmpty())
        return;
    const Pending first = m_waiting.first();
    m_question = -1;
    m_connectionAnswers.insert(first.client, allow);
    if (remember && first.clientPath != first.client)
        KeyringSettings::rememberClient(first.clientPath, allow);
    // Calls of the same client (or, remembered, of the same program) run now; the rest wait for
    // their own question.
    QVector<Pending> still;
    for (const Pending& waiting : m_waiting) {
        if (waiting.client == first.client || (remember && waiting.clientPath == first.clientPath))
            process(waiting.message);
        else
            still.append(waiting);
    }
    m_waiting = still;
    askNext();
}

void SecretServiceProvider::askNext()
{
    if (m_waiting.isEmpty() || m_question >= 0)
        return;
    // Run the first waiting call again: it asks its own question (or finds an answer given meanwhile).
    const QVector<Pending> again = m_waiting;
    m_waiting.clear();
    for (const Pending& waiting : again)
        process(waiting.message);
}

void SecretServiceProvider::watch(const QString& client)
{
    if (!client.isEmpty() && !m_watcher->watchedServices().contains(client))
        m_watcher->addWatchedService(client);
}

void SecretServiceProvider::clientGone(const QString& client)
{
    m_watcher->removeWatchedService(client);
    for (auto it = m_sessions.begin(); it != m_sessions.end();) {
        if (it->second.owner == client)
            it = m_sessions.erase(it);
        else
            ++it;
    }
    for (const QString& path : m_prompts.keys()) {
        if (m_prompts.value(path).owner == client)
            m_prompts.remove(path);
    }
    // A question for a client that went away is withdrawn; nothing it asked for happens.
    const bool askingIt = !m_waiting.isEmpty() && m_waiting.first().client == client;
    QVector<Pending> still;
    for (const Pending& waiting : m_waiting) {
        if (waiting.client != client)
            still.append(waiting);
    }
    m_waiting = still;
    if (askingIt && m_question >= 0) {
        m_host->withdrawAccess(m_question);
        m_question = -1;
    }
    for (int i = m_queue.size() - 1; i >= 0; --i) {
        if (m_queue.at(i).service() == client)
            m_queue.remove(i);
    }
    m_connectionAnswers.remove(client);
    m_clientPaths.remove(client);
    askNext();
}

// ---- items ----

void SecretServiceProvider::loadItems()
{
    QVector<KeyringItem> items;
    if (!m_records->listItems(&items))
        return;
    const QMap<QString, KeyringItem> before = m_items;
    m_items.clear();
    for (const KeyringItem& item : items)
        m_items.insert(item.id, item);
    m_indexStale = true;
    const bool announce = m_itemsLoaded;
    m_itemsLoaded = true;
    if (!announce)
        return;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (!m_items.contains(it.key()))
            itemSignal(QStringLiteral("ItemDeleted"), it.key());
    }
    for (auto it = m_items.begin(); it != m_items.end(); ++it) {
        const auto old = before.constFind(it.key());
        if (old == before.constEnd())
            itemSignal(QStringLiteral("ItemCreated"), it.key());
        else if (old->label != it->label || old->attributes != it->attributes || old->modified != it->modified)
            itemSignal(QStringLiteral("ItemChanged"), it.key());
    }
}

void SecretServiceProvider::refreshItem(const QString& id)
{
    KeyringItem item;
    if (m_records->readItem(id, &item, nullptr, nullptr))
        m_items.insert(id, item);
    else
        m_items.remove(id);
    m_indexStale = true;
}

void SecretServiceProvider::onRecordChanged(const QString& id)
{
    if (m_writing || !m_running || m_host->isLocked())
        return;
    if (id.isEmpty())
        m_changedAll = true;
    else
        m_changedIds.insert(id);
    if (!m_changeScheduled) {
        m_changeScheduled = true;
        QTimer::singleShot(0, this, &SecretServiceProvider::announceChanges);
    }
}

void SecretServiceProvider::announceChanges()
{
    // The store may still be inside its operation: look once it is over. Changes seen together
    // are announced once.
    if (EventPump::pumping()) {
        QTimer::singleShot(5, this, &SecretServiceProvider::announceChanges);
        return;
    }
    m_changeScheduled = false;
    const bool all = m_changedAll;
    const QSet<QString> ids = m_changedIds;
    m_changedAll = false;
    m_changedIds.clear();
    if (!m_running || m_host->isLocked())
        return;
    if (all) {
        loadItems();
        return;
    }
    for (const QString& id : ids) {
        const bool had = m_items.contains(id);
        const KeyringItem old = m_items.value(id);
        refreshItem(id);
        const bool has = m_items.contains(id);
        if (had && !has)
            itemSignal(QStringLiteral("ItemDeleted"), id);
        else if (!had && has)
            itemSignal(QStringLiteral("ItemCreated"), id);
        else if (has)
            itemSignal(QStringLiteral("ItemChanged"), id);
    }
}

void SecretServiceProvider::vaultLockChanged()
{
    if (!m_running)
        return;
    // The item list stays while locked (attributes are not secret to the API); secrets do not.
    if (!m_host->isLocked())
        loadItems();
    propertiesChanged(kCollectionPath, kCollectionInterface, {QStringLiteral("Locked")});
    for (auto it = m_items.begin(); it != m_items.end(); ++it)
        propertiesChanged(itemPath(it.key()), kItemInterface, {QStringLiteral("Locked")});
    emitSignal(kRoot, kServiceInterface, QStringLiteral("CollectionChanged"),
               {QVariant::fromValue(QDBusObjectPath(kCollectionPath))});
}
