#include "vault/MRVImport_KDBX.h"

#include "common/ZNTLog.h"
#include "vault/MRVData.h"
#include "vault/MRVDataEnvironment.h"
#include "vault/MRVImport_CSV.h"
#include "vault/VaultText.h"
#include "vault/kdbx/KdbxReader.h"

namespace {

// The field kinds of the pages.
const QString kTypeText = QStringLiteral("1");
const QString kTypePassword = QStringLiteral("2");
const QString kTypeUrl = QStringLiteral("3");
const QString kIconColour = QStringLiteral("#008000");

bool IsStandardKey(const QString& key)
{
    return key == QLatin1String("Title") || key == QLatin1String("UserName") || key == QLatin1String("Password") ||
           key == QLatin1String("URL") || key == QLatin1String("Notes") || key == QLatin1String("otp");
}

} // namespace

MRVImport_KDBX::MRVImport_KDBX(const QString& filePath, const KdbxCompositeKey& key, MRVData* store)
    : MRVImport(filePath, store), m_key(key)
{
}

MRVImport_KDBX::~MRVImport_KDBX() = default;

MRVImportResult::Error MRVImport_KDBX::ImportError(KdbxError error)
{
    switch (error) {
    case KdbxError::None:
        return MRVImportResult::Error::None;
    case KdbxError::Unreadable:
        return MRVImportResult::Error::Unreadable;
    case KdbxError::NotKdbx:
        return MRVImportResult::Error::NotKdbx;
    case KdbxError::UnsupportedVersion:
    case KdbxError::UnsupportedCipher:
    case KdbxError::UnsupportedKdf:
    case KdbxError::UnsupportedCompression:
    case KdbxError::UnsupportedInnerStream:
        return MRVImportResult::Error::Unsupported;
    case KdbxError::TooLarge:
        return MRVImportResult::Error::TooLarge;
    case KdbxError::BadKeyFile:
        return MRVImportResult::Error::BadKeyFile;
    case KdbxError::WrongKey:
        return MRVImportResult::Error::WrongKey;
    case KdbxError::Damaged:
    case KdbxError::BadXml:
        return MRVImportResult::Error::Damaged;
    case KdbxError::WriteFailed:
        break;
    }
    return MRVImportResult::Error::WriteFailed;
}

bool MRVImport_KDBX::IsStarTag(const QString& tag)
{
    static const QStringList names{QStringLiteral("favorite"), QStringLiteral("favourite"), QStringLiteral("star"),
                                   QStringLiteral("starred")};
    return names.contains(tag.trimmed().toLower());
}

MRVImportResult MRVImport_KDBX::Run(MRVData* store, const QString& path, const KdbxCompositeKey& key,
                                    KdbxError* kdbxError)
{
    BusyScope busy(store->environment());
    MRVImport_KDBX importer(path, key, store);
    importer.Import();
    if (kdbxError)
        *kdbxError = importer.kdbxError();
    ZNTLog::Instance()->LogDebug(
        QStringLiteral("MRVImport_KDBX::Run"), __LINE__,
        QStringLiteral("Import of KDBX: %1 %2").arg(importer.result().toJson(), Kdbx::errorName(importer.kdbxError())));
    return importer.result();
}

bool MRVImport_KDBX::Import()
{
    KdbxDatabase database;
    KdbxReader reader;
    m_kdbxError = reader.readFile(m_filePath, m_key, database);
    if (m_kdbxError != KdbxError::None) {
        fail(ImportError(m_kdbxError));
        return finishWriting();
    }
    if (!beginWriting())
        return finishWriting();
    m_userNameField = translate(QStringLiteral("#field_User name"), QStringLiteral("User name"));
    m_passwordField = translate(QStringLiteral("#field_Password"), QStringLiteral("Password"));
    m_websiteField = translate(QStringLiteral("#field_Website"), QStringLiteral("Website"));
    if (database.recycleBinUuid != QByteArray(16, '\0'))
        m_recycleBin = database.recycleBinUuid;
    // The root group is the database itself: its entries get no label.
    addGroup(database.root, QString(), false);
    return finishWriting();
}

bool MRVImport_KDBX::addGroup(const KdbxGroup& group, const QString& path, bool trashed)
{
    for (const KdbxEntry& entry : group.entries)
        if (!addEntry(entry, path, trashed))
            return false;
    for (const KdbxGroup& child : group.groups) {
        const bool bin = !m_recycleBin.isEmpty() && child.uuid == m_recycleBin;
        // The recycle bin itself is no label; groups inside it keep their names.
        const QString name = WithoutNul(child.name).replace(QLatin1Char(','), QLatin1Char(' '));
        const QString childPath = bin ? path : path.isEmpty() ? name : path + QLatin1Char('/') + name;
        if (!addGroup(child, childPath, trashed || bin))
            return false;
    }
    return true;
}

bool MRVImport_KDBX::addEntry(const KdbxEntry& entry, const QString& path, bool trashed)
{
    const QString expiry =
        entry.expires && entry.expiryTime.isValid() ? QString::number(entry.expiryTime.toMSecsSinceEpoch()) : "0";
    FieldsText content;
    const QString userName = WithoutNul(entry.value(QStringLiteral("UserName")));
    const QString password = WithoutNul(entry.value(QStringLiteral("Password")));
    const QString url = WithoutNul(entry.value(QStringLiteral("URL")));
    const QString otp = WithoutNul(entry.value(QStringLiteral("otp")));
    bool expiryPlaced = false;
    if (!userName.isEmpty())
        content.addField(m_userNameField, kTypeText, userName);
    if (!password.isEmpty() || entry.expires) {
        content.addField(m_passwordField, kTypePassword, password, expiry);
        expiryPlaced = true;
    }
    if (!url.isEmpty())
        content.addField(m_websiteField, kTypeUrl, url);
    if (!otp.isEmpty())
        content.addField(QStringLiteral("TOTP"), kTypePassword, otp);
    for (const KdbxString& item : entry.strings) {
        if (IsStandardKey(item.key))
            continue;
        content.addField(WithoutNul(item.key), item.isProtected ? kTypePassword : kTypeText, WithoutNul(item.value));
    }
    if (!expiryPlaced && entry.expires)
        skip(QStringLiteral("expiry"));
    const QString notes = WithoutNul(entry.value(QStringLiteral("Notes")));
    if (!notes.isEmpty())
        content.setNote(Base64Utf8(notes));

    Record record;
    record.title = WithoutNul(entry.value(QStringLiteral("Title")));
    if (record.title.trimmed().isEmpty())
        record.title = QStringLiteral("Untitled");
    QStringList labelNames;
    if (!path.isEmpty())
        labelNames << path;
    for (const QString& tag : entry.tags) {
        if (IsStarTag(tag))
            record.star = 1;
        else
            labelNames << WithoutNul(tag).replace(QLatin1Char(','), QLatin1Char(' '));
    }
    QString labels;
    for (const QString& name : labelNames) {
        const int id = labelId(name);
        if (id < 0)
            return false;
        const QString item = QString::number(id);
        if (!labels.contains(QLatin1Char(',') + item + QLatin1Char(',')))
            labels += (labels.isEmpty() ? QStringLiteral(",") : QString()) + item + QLatin1Char(',');
    }
    record.labels = labels;
    record.deleted = trashed ? 1 : 0;
    if (entry.modificationTime.isValid())
        record.timeStamp = QString::number(entry.modificationTime.toMSecsSinceEpoch());
    record.icon = MRVImport_CSV::DefaultIcon();
    record.iconBGColor = kIconColour;
    record.content = content.text();
    if (entry.historyCount > 0)
        m_result.skipped[QStringLiteral("history")] += entry.historyCount;
    if (entry.attachmentCount > 0)
        m_result.skipped[QStringLiteral("attachments")] += entry.attachmentCount;
    return addRecord(record);
}
