// The keyring section of the options page: the option "Provide the desktop's keyring", the
// label of its records, who provides the keyring instead, and the remembered programs.
#include "keyring/KeyringService.h"
#include "keyring/KeyringSettings.h"
#include "pages/XPageOpera.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int kMaxKeyringOptionsText = 4096;
}

QString XPageOpera::getKeyringInfo()
{
    KeyringService* service = KeyringService::instance();
    QJsonArray clients;
    const QMap<QString, bool> remembered = KeyringSettings::rememberedClients();
    for (auto it = remembered.begin(); it != remembered.end(); ++it)
        clients.append(QJsonObject{{QStringLiteral("path"), it.key()}, {QStringLiteral("allowed"), it.value()}});
    const bool running = service->isRunning();
    const QString other = running                              ? QString()
                          : service->otherProvider().isEmpty() ? service->currentProvider()
                                                               : service->otherProvider();
    const QJsonObject info{{QStringLiteral("enabled"), KeyringSettings::enabled()},
                           {QStringLiteral("running"), running},
                           {QStringLiteral("label"), KeyringSettings::label()},
                           {QStringLiteral("other"), other},
                           {QStringLiteral("clients"), clients}};
    return QString::fromUtf8(QJsonDocument(info).toJson(QJsonDocument::Compact));
}

bool XPageOpera::setKeyringOptions(QString strOptions)
{
    if (strOptions.size() > kMaxKeyringOptionsText)
        return false;
    const QJsonObject options = QJsonDocument::fromJson(strOptions.toUtf8()).object();
    if (options.isEmpty())
        return false;
    KeyringSettings::setEnabled(options.value(QStringLiteral("enabled")).toBool());
    const QString label = options.value(QStringLiteral("label")).toString().trimmed();
    if (!label.isEmpty() && label.size() <= 200)
        KeyringSettings::setLabel(label);
    KeyringService::instance()->apply(options.value(QStringLiteral("takeover")).toBool());
    return KeyringService::instance()->isRunning();
}

bool XPageOpera::forgetKeyringClient(QString strPath)
{
    return KeyringSettings::forgetClient(strPath);
}
