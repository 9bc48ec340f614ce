#pragma once

// Loopback ports that are taken from the system and kept for the life of the object, so no
// other program can start listening on them while a test counts on them being dead:
//  - RefusingPort: bound but not listening; every connection attempt is refused at once.
//  - SilentPort: listening but never accepting; connections complete in the kernel's queue and
//    requests are sent, but no answer ever comes.

#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

class BoundLoopbackPort
{
public:
    BoundLoopbackPort(const BoundLoopbackPort&) = delete;
    BoundLoopbackPort& operator=(const BoundLoopbackPort&) = delete;
    ~BoundLoopbackPort()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    bool isValid() const { return m_port != 0; }
    quint16 port() const { return m_port; }
    /// "127.0.0.1:port"
    QString host() const { return QStringLiteral("127.0.0.1:%1").arg(m_port); }

protected:
    explicit BoundLoopbackPort(bool listening)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (m_fd < 0)
            return;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0; // the system picks a free port
        socklen_t length = sizeof address;
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            (listening && ::listen(m_fd, 16) != 0) ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        m_port = ntohs(address.sin_port);
    }

private:
    int m_fd = -1;
    quint16 m_port = 0;
};

class RefusingPort : public BoundLoopbackPort
{
public:
    RefusingPort() : BoundLoopbackPort(false) {}
};

class SilentPort : public BoundLoopbackPort
{
public:
    SilentPort() : BoundLoopbackPort(true) {}
};

} // namespace testsupport
