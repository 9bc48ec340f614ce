#pragma once

#include <QString>
#include <QStringList>

/// The command line a second start hands to the running instance: the arguments joined with
/// "@" (so an "@" inside an argument splits it on arrival), and the rule that any item containing
/// "QUIT" in any letter case makes the running instance quit.
class ForwardedCommand
{
public:
    /// The arguments, the program path first, joined with "@".
    static QString Join(const QStringList& arguments);
    /// The text split at every "@", empty parts kept.
    static QStringList Split(const QString& text);
    /// Whether any item's upper-case form contains "QUIT".
    static bool IsQuit(const QStringList& items);
};
