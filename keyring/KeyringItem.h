#pragma once

#include <QMap>
#include <QString>

/// What the keyring shows of one record: its id, its title as the item's label, its fields
/// (all but the secret) as the item's attributes and its time stamp.
struct KeyringItem
{
    QString id;
    QString label;
    QMap<QString, QString> attributes;
    /// Seconds since 1970-01-01 UTC of the record's last change.
    qint64 modified = 0;
};
