// morvane-cli: the vault from the command line, without a display.
#include "cli/MorvaneCli.h"
#include "common/SystemUtils.h"
#include "common/ZNTLng.h"
#include "sqldriver/ZNTSqlDriver.h"

#include <QCoreApplication>

int main(int argc, char* argv[])
{
    HardenProcess();
    // The plain event dispatcher: the store lets pending events run between records, and with
    // no event sources here the lighter dispatcher makes those calls cheaper.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("morvane-cli"));
    QCoreApplication::setApplicationVersion(BuildVersion());
    RegisterZntSqliteDriver();
    // A missing language file only means default texts here, never a message or a quit.
    ZNTLng::SetMessageHandler([](const QString&, const QString&) {});
    QStringList args = QCoreApplication::arguments();
    args.removeFirst();
    return MorvaneCli().run(args);
}
