#pragma once

// What morvane-proxy and the program's browser server share: where the local socket lies and
// how a message is framed on it and on the browser's pipes (a 32-bit length in the machine's
// byte order, then that many bytes of UTF-8 JSON).

#include <QByteArray>
#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QtEndian>

namespace BrowserChannel {

/// The largest message either side accepts; a longer frame ends the conversation.
constexpr quint32 kMaxMessageBytes = 1024 * 1024;

/// The local socket of the running program: in the user's runtime folder ($XDG_RUNTIME_DIR,
/// owner-only), or the owner-only folder Qt makes when that variable is not set.
inline QString SocketPath()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/morvane-browser.socket");
}

/// The frame of one message.
inline QByteArray Frame(const QByteArray& message)
{
    QByteArray frame(4, Qt::Uninitialized);
    qToUnaligned<quint32>(quint32(message.size()), frame.data());
    return frame + message;
}

/// Outcome of taking one message off the front of a buffer.
enum class Take
{
    Message,  ///< *message holds the next message and it left the buffer
    NeedMore, ///< the buffer holds no whole frame yet
    TooLarge  ///< the next frame announces more than kMaxMessageBytes
};

inline Take TakeMessage(QByteArray* buffer, QByteArray* message)
{
    if (buffer->size() < 4)
        return Take::NeedMore;
    const quint32 length = qFromUnaligned<quint32>(buffer->constData());
    if (length > kMaxMessageBytes)
        return Take::TooLarge;
    if (quint32(buffer->size()) < 4 + length)
        return Take::NeedMore;
    *message = buffer->mid(4, int(length));
    buffer->remove(0, int(4 + length));
    return Take::Message;
}

} // namespace BrowserChannel
