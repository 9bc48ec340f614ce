#include "cli/CliEnvironment.h"

#include "common/ZNTLng.h"

#include <QDir>

CliEnvironment::CliEnvironment() = default;

CliEnvironment::~CliEnvironment() = default;

void CliEnvironment::setBusy(bool) {}

QString CliEnvironment::takeAnswer()
{
    const QString answer = m_nextAnswer;
    m_nextAnswer.clear();
    return answer;
}

QString CliEnvironment::getOpenFileName(const QString&, const QString&, const QString&)
{
    return takeAnswer();
}

QString CliEnvironment::getSaveFileName(const QString&, const QString&, const QString&)
{
    return takeAnswer();
}

QString CliEnvironment::translate(const QString& key, const QString& defaultText)
{
    // Without language files the language object would report a missing file and ask the
    // application to quit; a command-line run simply keeps the default texts.
    if (!QDir(ZNTLng::LngDir()).exists())
        return defaultText;
    return ZNTLng::Translate(key, defaultText);
}
