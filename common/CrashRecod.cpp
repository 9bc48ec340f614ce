#include "common/CrashRecod.h"

#include "common/OptionsStore.h"
#include "common/ZNTInfoCollecter.h"

#include <QDate>
#include <QSettings>
#include <QStringList>

CrashRecod::CrashRecod(const QString& settingsKey, const QString& reportUrl)
    : m_settingsKey(settingsKey), m_reportUrl(reportUrl)
{
    const auto settings = OptionsStore::OpenSettingsKey(m_settingsKey);
    m_previousCrashTimes = OptionsStore::TextToInt(settings->value(CrashTimesName(), QStringLiteral("0")).toString());
    if (m_previousCrashTimes > 0) {
        ZNTInfoCollecter::Instance()->SendInfo(
            m_reportUrl, {QStringLiteral("P1=crash"),
                          QStringLiteral("P2=") + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd")),
                          QStringLiteral("P3=") + QString::number(m_previousCrashTimes)});
    }
    settings->setValue(CrashTimesName(), QStringLiteral("1"));
}

CrashRecod::~CrashRecod()
{
    OptionsStore::OpenSettingsKey(m_settingsKey)->setValue(CrashTimesName(), QStringLiteral("0"));
}

QString CrashRecod::CrashTimesName()
{
    return QStringLiteral("crashtimes");
}
