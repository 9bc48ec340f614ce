#include "common/SystemUtils.h"

#include <QDataStream>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QTextCodec>

#include <unistd.h>

namespace {

QByteArray LocalBytes(const QString& text)
{
    return text.toLocal8Bit();
}

} // namespace

QByteArray BuildCopyDataMessage(const QString& text)
{
    const QByteArray bytes = LocalBytes(text);
    if (bytes.size() > kCopyDataMaxBytes)
        return QByteArray();
    QByteArray message;
    QDataStream out(&message, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << kCopyDataTag << quint32(bytes.size());
    out.writeRawData(bytes.constData(), bytes.size());
    return message;
}

bool ParseCopyDataMessage(const QByteArray& message, QString* text)
{
    if (message.size() < 8)
        return false;
    QDataStream in(message);
    in.setByteOrder(QDataStream::LittleEndian);
    quint32 tag = 0;
    quint32 size = 0;
    in >> tag >> size;
    if (tag != kCopyDataTag || size > quint32(kCopyDataMaxBytes) || quint32(message.size() - 8) < size)
        return false;
    if (text)
        *text = QString::fromLocal8Bit(message.constData() + 8, int(size));
    return true;
}

QString LocalWindowServerName(const QString& window)
{
    // The socket lives in the user's own runtime folder (mode 0700), so no other user can
    // take the name first or talk to it.
    const QString name = window + QStringLiteral("-%1").arg(::getuid());
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? name : runtime + QLatin1Char('/') + name;
}

bool SendTextToWindow(const QString& window, const QString& text)
{
    const QByteArray message = BuildCopyDataMessage(text);
    if (message.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(LocalWindowServerName(window));
    if (!socket.waitForConnected(1000))
        return false;
    socket.write(message);
    const bool written = socket.waitForBytesWritten(1000) || socket.bytesToWrite() == 0;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(1000);
    return written;
}
