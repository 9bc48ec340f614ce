// morvane-proxy: the native-messaging host a browser starts for the KeePassXC-Browser extension.
// It relays the browser's messages to the running Morvane over the program's local socket.

#include "common/BrowserChannel.h"
#include "proxy/NativeMessagingProxy.h"

#include <QCoreApplication>

#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // The browser passes the manifest's path and the extension's origin; neither changes anything.
    NativeMessagingProxy proxy(STDIN_FILENO, STDOUT_FILENO, BrowserChannel::SocketPath());
    QObject::connect(&proxy, &NativeMessagingProxy::finished, &app, &QCoreApplication::quit);
    return app.exec();
}
