#include "common/BreachCheckSettings.h"

#include "common/OptionsStore.h"
#include "common/PwnedRangeClient.h"

const QString BreachCheckSettings::kEnabled = QStringLiteral("BreachCheck");
const QString BreachCheckSettings::kEndpoint = QStringLiteral("BreachCheckEndpoint");
const QString BreachCheckSettings::kHashFile = QStringLiteral("BreachCheckHashFile");

BreachCheckSettings BreachCheckSettings::Load()
{
    BreachCheckSettings settings;
    settings.enabled = OptionsStore::ReadText(kEnabled, QStringLiteral("0")) == QLatin1String("1");
    settings.endpoint = OptionsStore::ReadText(kEndpoint, QString()).trimmed();
    if (settings.endpoint.isEmpty())
        settings.endpoint = PwnedRangeClient::kDefaultEndpoint;
    settings.hashFile = OptionsStore::ReadText(kHashFile, QString()).trimmed();
    return settings;
}

void BreachCheckSettings::save() const
{
    OptionsStore::WriteText(kEnabled, enabled ? QStringLiteral("1") : QStringLiteral("0"));
    OptionsStore::WriteText(kEndpoint, endpoint == PwnedRangeClient::kDefaultEndpoint ? QString() : endpoint);
    OptionsStore::WriteText(kHashFile, hashFile);
}
