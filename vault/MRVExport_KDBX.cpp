#include "vault/MRVExport_KDBX.h"

#include "vault/MRVData.h"
#include "vault/MRVDataEnvironment.h"
#include "vault/Record.h"
#include "vault/VaultText.h"
#include "vault/kdbx/KdbxCrypto.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <functional>

namespace {

const QStringList kReserved{QStringLiteral("Title"), QStringLiteral("UserName"), QStringLiteral("Password"),
                            QStringLiteral("URL"),   QStringLiteral("Notes"),    QStringLiteral("otp")};

/// Builds the group tree from label paths.
class GroupTree
{
public:
    explicit GroupTree(KdbxGroup& root) : m_root(root) {}

    KdbxGroup& group(const QString& path)
    {
        KdbxGroup* current = &m_root;
        QString walked;
        for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
            walked += QLatin1Char('/') + part;
            auto found = m_index.constFind(walked);
            if (found != m_index.constEnd()) {
                current = found.value();
                continue;
            }
            KdbxGroup child;
            child.uuid = KdbxCrypto::randomBytes(16);
            child.name = part;
            current->groups.append(child);
            current = &current->groups.last();
            // Pointers into the lists would move as siblings are added: index by path anew.
            reindex();
        }
        return *current;
    }
    int count() const { return m_index.size(); }

private:
    void reindex()
    {
        m_index.clear();
        index(m_root, QString());
    }
    void index(KdbxGroup& group, const QString& path)
    {
        for (KdbxGroup& child : group.groups) {
            const QString childPath = path + QLatin1Char('/') + child.name;
            m_index.insert(childPath, &child);
            index(child, childPath);
        }
    }

    KdbxGroup& m_root;
    QHash<QString, KdbxGroup*> m_index;
};

bool IsUserNameField(const QString& name, const QString& translated)
{
    const QString n = name.trimmed().toLower();
    return n == translated || n == QLatin1String("user name") || n == QLatin1String("username") ||
           n == QLatin1String("user") || n == QLatin1String("login");
}

} // namespace

KdbxDatabase MRVExport_KDBX::BuildDatabase(MRVData* store, bool* readable)
{
    KdbxDatabase db;
    db.generator = QStringLiteral("Morvane");
    db.name = QStringLiteral("Morvane");
    db.root.uuid = KdbxCrypto::randomBytes(16);
    db.root.name = QStringLiteral("Root");
    QHash<QString, QString> labelNames;
    for (const QJsonValue& value : QJsonDocument::fromJson(store->getAllLabelsData().toUtf8()).array()) {
        const QJsonObject item = value.toObject();
        if (!item.isEmpty())
            labelNames.insert(item.begin().key(), JsonValueText(item.begin().value()));
    }
    MRVDataEnvironment* environment = store->environment();
    const QString userName =
        (environment ? environment->translate(QStringLiteral("#field_User name"), QStringLiteral("User name"))
                     : QStringLiteral("User name"))
            .trimmed()
            .toLower();

    QList<KdbxEntry> trashed;
    QList<QPair<QString, KdbxEntry>> placed;
    const bool ok = store->readRecords([&](const MRVData::RecordRow& row) {
        KdbxEntry entry;
        entry.uuid = KdbxCrypto::randomBytes(16);
        bool okNumber = false;
        const qint64 stamp = row.timeStamp.toLongLong(&okNumber);
        if (okNumber && stamp > 0)
            entry.modificationTime = QDateTime::fromMSecsSinceEpoch(stamp, Qt::UTC);
        entry.creationTime = entry.modificationTime;
        const Record record = MRVData::recordOfRow(row);
        entry.strings.append({QStringLiteral("Title"), record.title(), false});
        bool haveUser = false, havePassword = false, haveUrl = false, haveOtp = false;
        QList<KdbxString> custom;
        for (const Field& field : record.fields()) {
            const QString name = field.name();
            const QString text = field.value();
            const bool hidden = IsSecret(field);
            if (!haveOtp && text.startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive)) {
                haveOtp = true;
                entry.strings.append({QStringLiteral("otp"), text, true});
            } else if (!havePassword && field.kind() == FieldKind::Password) {
                havePassword = true;
                entry.strings.append({QStringLiteral("Password"), text, true});
                const qint64 expiry = JsonValueText(field.toStored().toObject().value(QStringLiteral("expiredatas")))
                                          .toLongLong(&okNumber);
                if (okNumber && expiry > 0) {
                    entry.expires = true;
                    entry.expiryTime = QDateTime::fromMSecsSinceEpoch(expiry, Qt::UTC);
                }
            } else if (!haveUser && !hidden && IsUserNameField(name, userName)) {
                haveUser = true;
                entry.strings.append({QStringLiteral("UserName"), text, false});
            } else if (!haveUrl && field.kind() == FieldKind::Url) {
                haveUrl = true;
                entry.strings.append({QStringLiteral("URL"), text, false});
            } else {
                custom.append({name, text, hidden});
            }
        }
        // String names are unique within an entry and the standard ones are taken.
        QSet<QString> used(kReserved.begin(), kReserved.end());
        for (KdbxString& item : custom) {
            QString key = item.key.trimmed().isEmpty() ? QStringLiteral("Field") : item.key;
            for (int n = 2; used.contains(key); ++n)
                key = QStringLiteral("%1 (%2)").arg(item.key).arg(n);
            used.insert(key);
            item.key = key;
            entry.strings.append(item);
        }
        if (!record.note().isEmpty())
            entry.strings.append({QStringLiteral("Notes"), record.note(), false});
        QStringList labels;
        for (const QString& id : record.labelIds())
            if (labelNames.contains(id.trimmed()))
                labels << labelNames.value(id.trimmed());
        const QString group = labels.isEmpty() ? QString() : labels.takeFirst();
        entry.tags = labels;
        if (record.isStarred())
            entry.tags << QStringLiteral("Favorite");
        if (record.isDeleted())
            trashed.append(entry);
        else
            placed.append({group, entry});
    });
    if (readable)
        *readable = ok;
    GroupTree tree(db.root);
    for (const auto& item : placed)
        tree.group(item.first).entries.append(item.second);
    if (!trashed.isEmpty()) {
        KdbxGroup bin;
        bin.uuid = KdbxCrypto::randomBytes(16);
        bin.name = QStringLiteral("Recycle Bin");
        bin.entries = trashed;
        db.root.groups.append(bin);
        db.recycleBinUuid = bin.uuid;
    }
    db.recycleBinEnabled = true;
    return db;
}

MRVExport_KDBX::Result MRVExport_KDBX::Export(MRVData* store, const QString& path, const KdbxCompositeKey& key,
                                              const KdbxWriter::Cost& cost)
{
    Result result;
    if (store->isVaultFilePath(path)) {
        result.error = KdbxError::WriteFailed;
        return result;
    }
    BusyScope busy(store->environment());
    bool readable = false;
    const KdbxDatabase db = BuildDatabase(store, &readable);
    if (!readable) {
        result.error = KdbxError::Unreadable;
        return result;
    }
    KdbxWriter writer;
    writer.setCost(cost);
    result.error = writer.writeFile(path, db, key);
    std::function<void(const KdbxGroup&)> count = [&](const KdbxGroup& group) {
        result.entries += group.entries.size();
        for (const KdbxGroup& child : group.groups) {
            ++result.groups;
            count(child);
        }
    };
    if (result.ok())
        count(db.root);
    return result;
}
