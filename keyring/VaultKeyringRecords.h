#pragma once

#include "keyring/KeyringRecords.h"

class MRVData;
class Record;

/// The keyring's items as records of the vault store: one record per item under one label, its
/// title the item's label, each attribute a text field (field name = attribute name), the secret
/// a hidden field named "Secret" ("Secret (Base64)" for a secret that is not UTF-8 text), and a
/// content type other than text/plain in the record's extra text.
class VaultKeyringRecords : public KeyringRecords
{
public:
    static const QString kSecretField;
    static const QString kBinarySecretField;

    /// Records of store under the label named labelName.
    VaultKeyringRecords(MRVData* store, const QString& labelName);
    ~VaultKeyringRecords() override;

    bool listItems(QVector<KeyringItem>* items) override;
    bool readItem(const QString& id, KeyringItem* item, QByteArray* secret, QString* contentType) override;
    QString createItem(const KeyringItem& item, const QByteArray& secret, const QString& contentType) override;
    bool updateItem(const QString& id, const KeyringItem* item, const QByteArray* secret,
                    const QString& contentType) override;
    bool removeItem(const QString& id) override;

private:
    /// The label's id; made when create is true and it is missing. Empty when there is none.
    QString labelId(bool create);
    /// The record of id when it is an item under label (not trashed).
    bool readRecord(const QString& label, const QString& id, Record* record);
    bool readItemUnder(const QString& label, const QString& id, KeyringItem* item, QByteArray* secret,
                       QString* contentType);

    MRVData* m_store;
    QString m_labelName;
};
