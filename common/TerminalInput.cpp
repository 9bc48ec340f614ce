#include "common/TerminalInput.h"

#include <QByteArray>
#include <cstdio>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

/// The controlling terminal, opened for reading and writing; closed with this object.
class TerminalHandle
{
public:
    TerminalHandle() : m_fd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)) {}
    ~TerminalHandle()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TerminalHandle(const TerminalHandle&) = delete;
    TerminalHandle& operator=(const TerminalHandle&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

void WriteAll(int fd, const QByteArray& bytes)
{
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            return;
        done += n;
    }
}

} // namespace

bool HasControllingTerminal()
{
    TerminalHandle terminal;
    return terminal.fd() >= 0 && ::isatty(terminal.fd());
}

bool StandardOutputIsTerminal()
{
    return ::isatty(STDOUT_FILENO) != 0;
}

bool ReadHiddenLineFromTerminal(const QString& prompt, QString* line)
{
    line->clear();
    TerminalHandle terminal;
    const int fd = terminal.fd();
    if (fd < 0 || !::isatty(fd))
        return false;
    termios saved{};
    if (::tcgetattr(fd, &saved) != 0)
        return false;
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    quiet.c_lflag |= ECHONL;
    WriteAll(fd, prompt.toLocal8Bit());
    if (::tcsetattr(fd, TCSAFLUSH, &quiet) != 0)
        return false;
    QByteArray bytes;
    bool ended = false;
    char c = 0;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
        if (n <= 0)
            break;
        if (c == '\n') {
            ended = true;
            break;
        }
        bytes.append(c);
    }
    ::tcsetattr(fd, TCSAFLUSH, &saved);
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    *line = QString::fromLocal8Bit(bytes);
    bytes.fill('\0');
    return ended || !line->isEmpty();
}
