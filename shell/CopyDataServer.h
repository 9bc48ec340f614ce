#pragma once

#include <QHash>
#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

/// The receiving end of the single-instance message: a per-user local server named after a
/// window title. Each connection carries one message (tag 3924, byte count, bytes); a message
/// with another tag, a wrong length or more bytes than the limit is dropped without an answer.
class CopyDataServer : public QObject
{
    Q_OBJECT

public:
    explicit CopyDataServer(QObject* parent = nullptr);
    ~CopyDataServer() override;

    /// Listens under LocalWindowServerName(window). A socket left behind by a dead instance is
    /// removed first; the caller holds the instance lock, so no live server can own it.
    bool Listen(const QString& window);
    bool IsListening() const;
    QString ServerName() const;

    /// A connection that has not delivered its message within this time is dropped (ms).
    static constexpr int kConnectionTimeoutMs = 3000;

signals:
    /// One message arrived; text is the message's bytes read in the local 8-bit encoding.
    void textReceived(const QString& text);

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket* socket);
    void finish(QLocalSocket* socket);

    QLocalServer* m_server = nullptr;
    QHash<QLocalSocket*, QByteArray> m_buffers;
};
