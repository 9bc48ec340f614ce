#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QLocalSocket;
class QSocketNotifier;

/// The relay the browser starts: reads the browser's framed messages from one file descriptor,
/// hands each to the running program over its local socket and writes the program's messages
/// back, framed the same way, to another. Without a running program each message is answered
/// with the protocol's "not connected" error. A frame announcing more than the size cap is read
/// past and answered with an error. The relay ends (finished) when its input closes.
class NativeMessagingProxy : public QObject
{
    Q_OBJECT
public:
    /// Relays between inputFd/outputFd and the socket at socketPath.
    NativeMessagingProxy(int inputFd, int outputFd, const QString& socketPath, QObject* parent = nullptr);
    ~NativeMessagingProxy() override;

    /// The error message (a JSON object's text) the relay answers with on behalf of the program.
    static QByteArray ErrorReply(const QByteArray& request, int code, const QString& text);

signals:
    /// The input was closed or failed.
    void finished();

private:
    void readInput();
    void readSocket();
    void handleMessage(const QByteArray& message);
    bool ensureConnected();
    void writeOutput(const QByteArray& message);

    int m_inputFd;
    int m_outputFd;
    QString m_socketPath;
    QSocketNotifier* m_notifier = nullptr;
    QLocalSocket* m_socket = nullptr;
    QByteArray m_input;
    QByteArray m_fromProgram;
    /// Bytes of an oversized frame still to be read past.
    qint64 m_skip = 0;
};
