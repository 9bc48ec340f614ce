#include "common/DeploySettings.h"

#include <QCoreApplication>
#include <QSettings>

QString DeploySettings::FilePath()
{
    const QString overridePath = qEnvironmentVariable("MORVANE_DEPLOY");
    if (!overridePath.isEmpty())
        return overridePath;
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QStringLiteral(".");
    return dir + QStringLiteral("/morvane.ini");
}

DeploySettings DeploySettings::Load()
{
    QSettings ini(FilePath(), QSettings::IniFormat);
    ini.beginGroup(QStringLiteral("deploy"));
    auto text = [&ini](const char* key) { return ini.value(QLatin1String(key)).toString().trimmed(); };
    DeploySettings s;
    s.webAddress = text("WebAddress");
    s.vaultKey = text("VaultKey");
    s.verifyCodeText = text("VerifyCodeText");
    s.objectSalt = text("ObjectSalt");
    s.domesticHost = text("StorageDomesticHost");
    s.foreignHost = text("StorageForeignHost");
    s.domesticKeyId = text("StorageDomesticKeyId");
    s.domesticKeySecret = text("StorageDomesticKeySecret");
    s.foreignKeyId = text("StorageForeignKeyId");
    s.foreignKeySecret = text("StorageForeignKeySecret");
    return s;
}
