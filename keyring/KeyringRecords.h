#pragma once

#include "keyring/KeyringItem.h"

#include <QByteArray>
#include <QVector>

/// The records behind the keyring's items: every record under the keyring's label that is not in
/// the trash. The one place the keyring touches the vault, so the service does not depend on how
/// records are stored.
class KeyringRecords
{
public:
    virtual ~KeyringRecords();

    /// Every item; false when the vault cannot be read (locked).
    virtual bool listItems(QVector<KeyringItem>* items) = 0;
    /// The item of record id with, when secret is not null, its secret and content type. False
    /// when the record is missing, trashed, not under the label or the vault cannot be read.
    virtual bool readItem(const QString& id, KeyringItem* item, QByteArray* secret, QString* contentType) = 0;
    /// Adds a record for the item under the label (made when missing). The new id, or empty text.
    virtual QString createItem(const KeyringItem& item, const QByteArray& secret, const QString& contentType) = 0;
    /// Changes record id: label and attributes when item is not null, the secret when secret is
    /// not null. False when the record is not an item or the change failed.
    virtual bool updateItem(const QString& id, const KeyringItem* item, const QByteArray* secret,
                            const QString& contentType) = 0;
    /// Moves record id to the trash. False when it is not an item or the change failed.
    virtual bool removeItem(const QString& id) = 0;
};
