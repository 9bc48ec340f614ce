#pragma once

// A misbehaving HTTP peer for tests, on a free loopback port: it collects each request (head
// and the body its Content-Length announces) and hands it, with its socket, to a handler that
// may answer at once, trickle an answer byte by byte, stream a body without end, or say nothing.

#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>
#include <memory>

namespace testsupport {

class HostileServer : public QObject
{
public:
    using Handler = std::function<void(QTcpSocket* socket, const QByteArray& request)>;

    Handler handle;             ///< called once per complete request; nothing answers without it
    QList<QByteArray> requests; ///< every complete request, in order
    int connections = 0;

    HostileServer()
    {
        m_server.listen(QHostAddress::LocalHost);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                socket->setParent(this);
                auto buffer = std::make_shared<QByteArray>();
                connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
                    buffer->append(socket->readAll());
                    for (;;) {
                        const int end = buffer->indexOf("\r\n\r\n");
                        if (end < 0)
                            return;
                        const qint64 length = HeaderValue(*buffer, "Content-Length").toLongLong();
                        if (buffer->size() < end + 4 + length)
                            return;
                        const QByteArray request = buffer->left(int(end + 4 + length));
                        buffer->remove(0, request.size());
                        requests << request;
                        if (handle)
                            handle(socket, request);
                    }
                });
            }
        });
    }

    /// Answers every request at once with what reply gives for it (an empty answer says nothing).
    void answerWith(std::function<QByteArray(const QByteArray& request)> reply)
    {
        handle = [reply](QTcpSocket* socket, const QByteArray& request) { socket->write(reply(request)); };
    }

    bool listening() const { return m_server.isListening(); }
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.serverPort()); }

    /// How many requests so far used this verb ("GET", "PUT", "HEAD").
    int count(const QByteArray& verb) const
    {
        int n = 0;
        for (const QByteArray& r : requests)
            n += r.startsWith(verb + ' ') ? 1 : 0;
        return n;
    }

    static QByteArray HeaderValue(const QByteArray& request, const QByteArray& name)
    {
        const QList<QByteArray> lines = request.left(request.indexOf("\r\n\r\n")).split('\n');
        for (const QByteArray& line : lines) {
            const int colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return QByteArray();
    }

    /// What follows the request's head.
    static QByteArray Body(const QByteArray& request) { return request.mid(request.indexOf("\r\n\r\n") + 4); }

    /// A complete response with a Content-Length that matches body.
    static QByteArray Response(const QByteArray& statusLine, const QByteArray& body,
                               const QByteArray& extraHeaders = QByteArray())
    {
        return "HTTP/1.1 " + statusLine + "\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
    }

    /// Writes head at once, then piece bytes of body every intervalMs until body is out or the
    /// client has gone.
    static void Trickle(QTcpSocket* socket, const QByteArray& head, const QByteArray& body, int intervalMs,
                        int piece = 1)
    {
        socket->write(head);
        auto* timer = new QTimer(socket);
        auto next = std::make_shared<int>(0);
        QPointer<QTcpSocket> guard(socket);
        connect(timer, &QTimer::timeout, socket, [timer, next, guard, body, piece] {
            if (!guard || guard->state() != QAbstractSocket::ConnectedState || *next >= body.size()) {
                timer->stop();
                return;
            }
            guard->write(body.mid(*next, piece));
            *next += piece;
        });
        timer->start(intervalMs);
    }

    /// Writes head, then keeps the socket fed with chunks of filler, without end, until the
    /// client closes the connection.
    static void Endless(QTcpSocket* socket, const QByteArray& head, int chunkSize = 1 << 20)
    {
        const QByteArray chunk(chunkSize, 'z');
        socket->write(head);
        auto feed = [socket, chunk] {
            while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * chunk.size())
                socket->write(chunk);
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, feed);
        feed();
    }

private:
    QTcpServer m_server;
};

} // namespace testsupport
