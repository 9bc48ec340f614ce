#include "proxy/NativeMessagingProxy.h"

#include "common/BrowserChannel.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

namespace {

/// Error numbers of the protocol this relay answers with.
constexpr int kNotConnected = 5;
constexpr int kTooLarge = 13;

} // namespace

NativeMessagingProxy::NativeMessagingProxy(int inputFd, int outputFd, const QString& socketPath, QObject* parent)
    : QObject(parent), m_inputFd(inputFd), m_outputFd(outputFd), m_socketPath(socketPath)
{
    m_notifier = new QSocketNotifier(m_inputFd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &NativeMessagingProxy::readInput);
    m_socket = new QLocalSocket(this);
    connect(m_socket, &QLocalSocket::readyRead, this, &NativeMessagingProxy::readSocket);
    connect(m_socket, &QLocalSocket::disconnected, this, [this]() { m_fromProgram.clear(); });
}

NativeMessagingProxy::~NativeMessagingProxy() = default;

QByteArray NativeMessagingProxy::ErrorReply(const QByteArray& request, int code, const QString& text)
{
    const QJsonObject asked = QJsonDocument::fromJson(request).object();
    QJsonObject reply;
    reply.insert(QStringLiteral("action"), asked.value(QStringLiteral("action")).toString());
    reply.insert(QStringLiteral("errorCode"), code);
    reply.insert(QStringLiteral("error"), text);
    reply.insert(QStringLiteral("success"), QStringLiteral("false"));
    return QJsonDocument(reply).toJson(QJsonDocument::Compact);
}

void NativeMessagingProxy::readInput()
{
    char chunk[65536];
    const ssize_t got = ::read(m_inputFd, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (got <= 0) {
        m_notifier->setEnabled(false);
        emit finished();
        return;
    }
    qint64 offset = 0;
    if (m_skip > 0) {
        offset = qMin<qint64>(m_skip, got);
        m_skip -= offset;
    }
    m_input.append(chunk + offset, int(got - offset));
    for (;;) {
        QByteArray message;
        const BrowserChannel::Take take = BrowserChannel::TakeMessage(&m_input, &message);
        if (take == BrowserChannel::Take::NeedMore)
            break;
        if (take == BrowserChannel::Take::TooLarge) {
            const quint32 length = qFromUnaligned<quint32>(m_input.constData());
            const qint64 have = m_input.size() - 4;
            m_skip = qint64(length) - qMin<qint64>(have, length);
            m_input.remove(0, int(4 + qMin<qint64>(have, length)));
            writeOutput(ErrorReply(QByteArray(), kTooLarge, QStringLiteral("Message too large")));
            continue;
        }
        handleMessage(message);
    }
}

bool NativeMessagingProxy::ensureConnected()
{
    if (m_socket->state() == QLocalSocket::ConnectedState)
        return true;
    m_socket->abort();
    m_fromProgram.clear();
    m_socket->connectToServer(m_socketPath);
    return m_socket->waitForConnected(1000);
}

void NativeMessagingProxy::handleMessage(const QByteArray& message)
{
    if (!ensureConnected()) {
        writeOutput(ErrorReply(message, kNotConnected, QStringLiteral("Morvane is not running")));
        return;
    }
    m_socket->write(BrowserChannel::Frame(message));
    m_socket->flush();
}

void NativeMessagingProxy::readSocket()
{
    m_fromProgram.append(m_socket->readAll());
    for (;;) {
        QByteArray message;
        const BrowserChannel::Take take = BrowserChannel::TakeMessage(&m_fromProgram, &message);
        if (take == BrowserChannel::Take::NeedMore)
            return;
        if (take == BrowserChannel::Take::TooLarge) {
            // The program never sends such a frame; a peer that does is not the program.
            m_socket->abort();
            m_fromProgram.clear();
            return;
        }
        writeOutput(message);
    }
}

void NativeMessagingProxy::writeOutput(const QByteArray& message)
{
    const QByteArray frame = BrowserChannel::Frame(message);
    qint64 done = 0;
    while (done < frame.size()) {
        const ssize_t wrote = ::write(m_outputFd, frame.constData() + done, size_t(frame.size() - done));
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return;
        done += wrote;
    }
}
