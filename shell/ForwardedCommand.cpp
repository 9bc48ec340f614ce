#include "shell/ForwardedCommand.h"

QString ForwardedCommand::Join(const QStringList& arguments)
{
    return arguments.join(QLatin1Char('@'));
}

QStringList ForwardedCommand::Split(const QString& text)
{
    return text.split(QLatin1Char('@'), Qt::KeepEmptyParts);
}

bool ForwardedCommand::IsQuit(const QStringList& items)
{
    for (const QString& item : items) {
        if (item.toUpper().contains(QLatin1String("QUIT")))
            return true;
    }
    return false;
}
