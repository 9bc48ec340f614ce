#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

/// One string of an entry: its name, its value and whether the file keeps it protected.
struct KdbxString
{
    QString key;
    QString value;
    bool isProtected = false;
};

/// One entry of a KDBX database, with only what an import or export carries.
struct KdbxEntry
{
    QByteArray uuid; ///< 16 bytes
    QList<KdbxString> strings;
    QStringList tags;
    bool expires = false;
    QDateTime expiryTime; ///< UTC
    QDateTime creationTime;
    QDateTime modificationTime;
    int historyCount = 0;    ///< earlier versions kept in the entry's history
    int attachmentCount = 0; ///< binaries the entry refers to

    /// The value of the string named key, empty when there is none.
    QString value(const QString& key) const
    {
        for (const KdbxString& s : strings)
            if (s.key == key)
                return s.value;
        return QString();
    }
};

/// One group; the root group holds every other group and entry.
struct KdbxGroup
{
    QByteArray uuid;
    QString name;
    QString notes;
    QList<KdbxEntry> entries;
    QList<KdbxGroup> groups;
};

/// The content of a KDBX file as far as records go.
struct KdbxDatabase
{
    QString name;
    QString generator;
    bool recycleBinEnabled = false;
    QByteArray recycleBinUuid; ///< empty or 16 zero bytes: no recycle bin
    KdbxGroup root;
    int binaryCount = 0; ///< attachments stored in the file
};
