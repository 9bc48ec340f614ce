#include "browser/MRVBrowserVault.h"

#include "common/ZNTLng.h"
#include "vault/MRVData.h"
#include "vault/Record.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>
#include <QVariant>

#include <sys/stat.h>

namespace {

const QString kUuid = QStringLiteral("BrowserUuid");
const QString kSites = QStringLiteral("BrowserSites");
const QString kHttp = QStringLiteral("BrowserHttp");

bool ParseObject(const QString& text, QJsonObject* out)
{
    if (text.trimmed().isEmpty()) {
        *out = QJsonObject();
        return true;
    }
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    if (!document.isObject())
        return false;
    *out = document.object();
    return true;
}

QString ValueText(const QJsonValue& value)
{
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return value.toString();
}

/// Web-address fields, and imported fields that hold a web address.
bool IsWebAddress(const Field& field)
{
    const QString value = field.value().trimmed();
    if (value.isEmpty())
        return false;
    if (field.kind() == FieldKind::Url)
        return true;
    return field.kind() == FieldKind::Imported && value.startsWith(QLatin1String("http"), Qt::CaseInsensitive) &&
           value.contains(QLatin1String("://"));
}

/// The fields of a record row's decrypted field object.
QList<Field> FieldsOf(const QString& fieldObjectText)
{
    QJsonObject fields;
    QList<Field> result;
    if (!ParseObject(fieldObjectText, &fields))
        return result;
    for (const QJsonValue& entry : fields.value(QStringLiteral("Fields")).toArray())
        result.append(Field::fromStored(entry));
    return result;
}

QString UserNameTitle()
{
    return ZNTLng::Translate(QStringLiteral("#field_User name"), QStringLiteral("User name"));
}

QString PasswordTitle()
{
    return ZNTLng::Translate(QStringLiteral("#field_Password"), QStringLiteral("Password"));
}

QString NewUuid()
{
    return QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

MRVBrowserVault::MRVBrowserVault(MRVData* store) : m_store(store) {}

MRVBrowserVault::~MRVBrowserVault() = default;

bool MRVBrowserVault::isUnlocked()
{
    if (!m_store->hasSessionKey()) {
        m_cache.clear();
        m_cachedMark.clear();
        return false;
    }
    return true;
}

QString MRVBrowserVault::databaseHash()
{
    const QString name = m_store->getEmail().toLower() + QLatin1Char('|') + QString::number(m_store->getCreateTime());
    return QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QString MRVBrowserVault::DerivedUuid(const QString& databaseHash, const QString& recordId)
{
    const QByteArray digest = QCryptographicHash::hash((databaseHash + QStringLiteral(":record:") + recordId).toUtf8(),
                                                       QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.left(16).toHex());
}

QByteArray MRVBrowserVault::changeMark()
{
    QByteArray mark = m_store->getDataFilePath().toUtf8();
    struct stat info;
    if (::stat(QFile::encodeName(m_store->getDataFilePath()).constData(), &info) == 0) {
        mark += '|' + QByteArray::number(qulonglong(info.st_ino)) + '|' + QByteArray::number(qlonglong(info.st_size)) +
                '|' + QByteArray::number(qlonglong(info.st_mtim.tv_sec)) + '.' +
                QByteArray::number(qlonglong(info.st_mtim.tv_nsec));
    }
    QSqlQuery query(m_store->getDatabase());
    if (query.exec(QStringLiteral("SELECT total_changes()")) && query.next())
        mark += "|c" + query.value(0).toByteArray();
    QSqlQuery version(m_store->getDatabase());
    if (version.exec(QStringLiteral("PRAGMA data_version")) && version.next())
        mark += "|v" + version.value(0).toByteArray();
    return mark;
}

QVector<BrowserEntry> MRVBrowserVault::entries()
{
    if (!isUnlocked() || !m_store->openDatabase())
        return {};
    const QByteArray mark = changeMark();
    if (mark == m_cachedMark && !m_cachedMark.isEmpty())
        return m_cache;
    const QString hash = databaseHash();
    QVector<BrowserEntry> all;
    const bool read = m_store->readRecords([&](const MRVData::RecordRow& row) {
        if (row.deleted.trimmed() == QLatin1String("1"))
            return;
        BrowserEntry entry;
        for (const Field& field : FieldsOf(row.fields)) {
            if (IsWebAddress(field)) {
                entry.urls.append(field.value().trimmed());
                entry.addresses.append(BrowserUrlMatch::Parse(field.value()));
            }
        }
        if (entry.urls.isEmpty())
            return;
        entry.recordId = row.id;
        entry.title = row.title;
        QJsonObject extra;
        if (ParseObject(row.externSeting, &extra)) {
            entry.uuid = extra.value(kUuid).toString();
            entry.allowHttp = ValueText(extra.value(kHttp)) == QLatin1String("1");
            const QJsonObject sites = extra.value(kSites).toObject();
            for (auto it = sites.begin(); it != sites.end(); ++it)
                entry.sites.insert(it.key(), it.value().toString() == QLatin1String("allow"));
        }
        entry.uuidStored = !entry.uuid.isEmpty();
        if (!entry.uuidStored)
            entry.uuid = DerivedUuid(hash, row.id);
        all.append(entry);
    });
    if (!read)
        return {};
    m_cache = all;
    m_cachedMark = changeMark();
    return m_cache;
}

bool MRVBrowserVault::secret(const QString& recordId, BrowserSecret* out)
{
    *out = BrowserSecret();
    bool found = false;
    m_store->readRecords(
        [&](const MRVData::RecordRow& row) {
            found = true;
            bool haveLogin = false, havePassword = false;
            for (const Field& field : FieldsOf(row.fields)) {
                // The user name is the record's first text field, as the editor lays out a login.
                if (field.kind() == FieldKind::Text && !haveLogin) {
                    out->login = field.value();
                    haveLogin = true;
                } else if (field.kind() == FieldKind::Password && !havePassword) {
                    out->password = field.value();
                    havePassword = true;
                } else if ((field.kind() == FieldKind::Totp ||
                            field.value().startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive)) &&
                           out->totpUri.isEmpty()) {
                    out->totpUri = field.value();
                }
            }
            out->labelIds = Record::LabelIds(row.labels);
        },
        recordId, true);
    return found;
}

bool MRVBrowserVault::rewriteRecord(const QString& recordId, const std::function<bool(Record&)>& change)
{
    QJsonObject stored;
    bool found = false;
    m_store->readRecords(
        [&](const MRVData::RecordRow& row) {
            found = true;
            QJsonObject fields;
            ParseObject(row.fields, &fields);
            stored = QJsonObject{{QStringLiteral("ID"), row.id},
                                 {QStringLiteral("Title"), row.title},
                                 {QStringLiteral("Deleted"), row.deleted},
                                 {QStringLiteral("Star"), row.star},
                                 {QStringLiteral("Labels"), row.labels},
                                 {QStringLiteral("IconBGColor"), row.iconBgColor},
                                 {QStringLiteral("Icon"), row.icon},
                                 {QStringLiteral("TimeStamp"), row.timeStamp},
                                 {QStringLiteral("ExternSeting"), row.externSeting},
                                 {QStringLiteral("Fields"), fields}};
        },
        recordId, true);
    Record record = Record::fromStored(stored);
    if (!found || !change(record))
        return false;
    return m_store->updatePasswordData(
        QString::fromUtf8(QJsonDocument(record.toStored()).toJson(QJsonDocument::Compact)));
}

void MRVBrowserVault::keepUuids(const QVector<BrowserEntry>& offered)
{
    for (const BrowserEntry& entry : offered) {
        if (entry.uuidStored)
            continue;
        rewriteRecord(entry.recordId, [&](Record& record) {
            QJsonObject extra;
            if (!ParseObject(record.externSeting(), &extra) || !extra.value(kUuid).toString().isEmpty())
                return false;
            extra.insert(kUuid, entry.uuid);
            record.setExternSeting(QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact)));
            return true;
        });
    }
}

bool MRVBrowserVault::rememberSite(const QString& recordId, const QString& host, bool allow)
{
    const QString hash = databaseHash();
    return rewriteRecord(recordId, [&](Record& record) {
        QJsonObject extra;
        if (!ParseObject(record.externSeting(), &extra))
            return false;
        if (extra.value(kUuid).toString().isEmpty())
            extra.insert(kUuid, DerivedUuid(hash, recordId));
        QJsonObject sites = extra.value(kSites).toObject();
        sites.insert(host, allow ? QStringLiteral("allow") : QStringLiteral("deny"));
        extra.insert(kSites, sites);
        record.setExternSeting(QString::fromUtf8(QJsonDocument(extra).toJson(QJsonDocument::Compact)));
        return true;
    });
}

QString MRVBrowserVault::addLogin(const QString& url, const QString& login, const QString& password,
                                  const QString& labelId)
{
    QString host = QUrl(url).host();
    if (host.isEmpty())
        host = url;
    const QString uuid = NewUuid();
    Record record;
    record.setTitle(host);
    record.setLabelIds(labelId.isEmpty() ? QStringList() : QStringList{labelId});
    record.setIconBgColor(QStringLiteral("#2D8CF0"));
    record.setExternSeting(QString::fromUtf8(QJsonDocument(QJsonObject{{kUuid, uuid}}).toJson(QJsonDocument::Compact)));
    record.setFields(
        {Field(UserNameTitle(), FieldKind::Text, login), Field(PasswordTitle(), FieldKind::Password, password),
         Field(ZNTLng::Translate(QStringLiteral("#field_Website"), QStringLiteral("Website")), FieldKind::Url, url)});
    const int id = m_store->addPasswordData(
        QString::fromUtf8(QJsonDocument(QJsonArray{record.toStored()}).toJson(QJsonDocument::Compact)));
    return id < 0 ? QString() : uuid;
}

bool MRVBrowserVault::updateLogin(const QString& recordId, const QString& login, const QString& password)
{
    return rewriteRecord(recordId, [&](Record& record) {
        QList<Field>& fields = record.fields();
        bool haveLogin = false, havePassword = false;
        for (Field& field : fields) {
            if (field.kind() == FieldKind::Text && !haveLogin) {
                field.setValue(login);
                haveLogin = true;
            } else if (field.kind() == FieldKind::Password && !havePassword) {
                field.setValue(password);
                havePassword = true;
            }
        }
        if (!haveLogin && !login.isEmpty())
            fields.prepend(Field(UserNameTitle(), FieldKind::Text, login));
        if (!havePassword)
            fields.append(Field(PasswordTitle(), FieldKind::Password, password));
        record.setTimeStamp(QString());
        return true;
    });
}

QVector<QPair<QString, QString>> MRVBrowserVault::labels()
{
    QVector<QPair<QString, QString>> result;
    const QJsonArray list = QJsonDocument::fromJson(m_store->getAllLabelsData().toUtf8()).array();
    for (const QJsonValue& item : list) {
        const QJsonObject object = item.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            result.append({it.key(), it.value().toString()});
    }
    return result;
}

QString MRVBrowserVault::addLabel(const QString& name)
{
    const int id = m_store->addNewLabel(name);
    return id < 0 ? QString() : QString::number(id);
}

bool MRVBrowserVault::ensureClientTable()
{
    if (!m_store->openDatabase())
        return false;
    QSqlQuery query(m_store->getDatabase());
    return query.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS [tb_browser] ([Name] TEXT PRIMARY KEY NOT NULL, "
                                     "[IdKey] TEXT NOT NULL, [Created] TEXT)"));
}

QVector<BrowserClient> MRVBrowserVault::clients()
{
    QVector<BrowserClient> result;
    if (!isUnlocked() || !ensureClientTable())
        return result;
    QSqlQuery query(m_store->getDatabase());
    if (!query.exec(QStringLiteral("SELECT Name, IdKey, Created FROM tb_browser ORDER BY Created, Name")))
        return result;
    while (query.next())
        result.append({query.value(0).toString(), query.value(1).toString(), query.value(2).toString()});
    return result;
}

bool MRVBrowserVault::addClient(const BrowserClient& client)
{
    if (!isUnlocked() || !ensureClientTable())
        return false;
    QSqlQuery query(m_store->getDatabase());
    if (!query.prepare(QStringLiteral("INSERT OR REPLACE INTO tb_browser (Name, IdKey, Created) VALUES (?, ?, ?)")))
        return false;
    query.addBindValue(client.name);
    query.addBindValue(client.idKey);
    query.addBindValue(client.created);
    return query.exec();
}

bool MRVBrowserVault::removeClient(const QString& name)
{
    if (!isUnlocked() || !ensureClientTable())
        return false;
    QSqlQuery query(m_store->getDatabase());
    if (!query.prepare(QStringLiteral("DELETE FROM tb_browser WHERE Name = ?")))
        return false;
    query.addBindValue(name);
    return query.exec() && query.numRowsAffected() > 0;
}
