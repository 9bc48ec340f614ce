#include "shell/CopyDataServer.h"

#include "common/SystemUtils.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

namespace {
constexpr int kHeaderBytes = 8;
}

CopyDataServer::CopyDataServer(QObject* parent) : QObject(parent), m_server(new QLocalServer(this))
{
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &CopyDataServer::onNewConnection);
}

CopyDataServer::~CopyDataServer() = default;

bool CopyDataServer::Listen(const QString& window)
{
    const QString name = LocalWindowServerName(window);
    QLocalServer::removeServer(name);
    return m_server->listen(name);
}

bool CopyDataServer::IsListening() const
{
    return m_server->isListening();
}

QString CopyDataServer::ServerName() const
{
    return m_server->serverName();
}

void CopyDataServer::onNewConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        m_buffers.insert(socket, QByteArray());
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket] { finish(socket); });
        QTimer::singleShot(kConnectionTimeoutMs, socket, [this, socket] { finish(socket); });
        if (socket->bytesAvailable() > 0)
            onReadyRead(socket);
    }
}

void CopyDataServer::onReadyRead(QLocalSocket* socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    // Never hold more than one message can be long.
    const qint64 room = kHeaderBytes + kCopyDataMaxBytes + 1 - it->size();
    it->append(socket->read(qMax<qint64>(room, 0)));
    if (it->size() > kHeaderBytes + kCopyDataMaxBytes) {
        finish(socket);
        return;
    }
    if (it->size() >= kHeaderBytes) {
        const QByteArray& bytes = *it;
        const quint32 size =
            quint8(bytes[4]) | (quint8(bytes[5]) << 8) | (quint8(bytes[6]) << 16) | (quint32(quint8(bytes[7])) << 24);
        if (size > quint32(kCopyDataMaxBytes) || quint32(bytes.size() - kHeaderBytes) >= size)
            finish(socket);
    }
}

void CopyDataServer::finish(QLocalSocket* socket)
{
    auto it = m_buffers.find(socket);
    if (it == m_buffers.end())
        return;
    const QByteArray message = *it;
    m_buffers.erase(it);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();

    QString text;
    if (ParseCopyDataMessage(message, &text))
        emit textReceived(text);
}
