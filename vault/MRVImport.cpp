#include "vault/MRVImport.h"

#include "common/ZNTLng.h"
#include "common/ZNTLog.h"
#include "crypto/MRVPassword.h"
#include "vault/EventPump.h"
#include "vault/ImportTextReader.h"
#include "vault/MRVData.h"
#include "vault/MRVDataEnvironment.h"
#include "vault/MRVImport_CSV.h"
#include "vault/MRVImport_MRVE.h"
#include "vault/VaultText.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

namespace {

const char kTranslateMarker[] = "/*{translate below}*/";

} // namespace

QString MRVImportResult::errorName(Error error)
{
    switch (error) {
    case Error::None:
        return QString();
    case Error::UnknownType:
        return QStringLiteral("unknownType");
    case Error::Unreadable:
        return QStringLiteral("unreadable");
    case Error::Empty:
        return QStringLiteral("empty");
    case Error::NotText:
        return QStringLiteral("notText");
    case Error::NotCsv:
        return QStringLiteral("notCsv");
    case Error::NotMrve:
        return QStringLiteral("notMrve");
    case Error::ValueTooLarge:
        return QStringLiteral("valueTooLarge");
    case Error::RowTooLarge:
        return QStringLiteral("rowTooLarge");
    case Error::WriteFailed:
        return QStringLiteral("writeFailed");
    case Error::WrongKey:
        return QStringLiteral("wrongKey");
    case Error::Damaged:
        return QStringLiteral("damaged");
    case Error::Unsupported:
        return QStringLiteral("unsupported");
    case Error::TooLarge:
        return QStringLiteral("tooLarge");
    case Error::BadKeyFile:
        return QStringLiteral("badKeyFile");
    case Error::NotKdbx:
        return QStringLiteral("notKdbx");
    }
    return QStringLiteral("writeFailed");
}

QString MRVImportResult::toJson() const
{
    QJsonObject skippedObject;
    for (auto it = skipped.begin(); it != skipped.end(); ++it)
        skippedObject.insert(it.key(), it.value());
    const QJsonObject object{{QStringLiteral("ok"), ok()},
                             {QStringLiteral("error"), errorName(error)},
                             {QStringLiteral("errorAt"), double(errorAt)},
                             {QStringLiteral("added"), added},
                             {QStringLiteral("labelsCreated"), labelsCreated},
                             {QStringLiteral("layout"), layout},
                             {QStringLiteral("skipped"), skippedObject}};
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

MRVImport::MRVImport(const QString& filePath, MRVData* store)
    : m_filePath(filePath), m_store(store ? store : MRVData::getInstance())
{
}

MRVImport::~MRVImport()
{
    // An importer that stopped half-way leaves nothing behind.
    if (m_writing) {
        m_insert.finish();
        m_store->rollback();
        restoreCacheSize();
    }
}

void MRVImport::restoreCacheSize()
{
    if (m_cacheSize != 0)
        QSqlQuery(m_store->getDatabase()).exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_cacheSize));
    m_cacheSize = 0;
}

MRVImportResult MRVImport::Run(MRVData* store, const QString& path, const QString& appType)
{
    BusyScope busy(store->environment());
    std::unique_ptr<MRVImport> importer;
    if (appType == QLatin1String("MRVE"))
        importer = std::make_unique<MRVImport_MRVE>(path, store);
    else if (appType == QLatin1String("CSV"))
        importer = std::make_unique<MRVImport_CSV>(path, store);
    if (!importer) {
        MRVImportResult result;
        result.error = MRVImportResult::Error::UnknownType;
        return result;
    }
    importer->Import();
    ZNTLog::Instance()->LogDebug(QStringLiteral("MRVImport::Run"), __LINE__,
                                 QStringLiteral("Import of %1: %2").arg(appType, importer->result().toJson()));
    return importer->result();
}

bool MRVImport::readFile(QString& out)
{
    out.clear();
    ImportTextReader reader(m_filePath);
    const ImportTextReader::Status status = reader.open();
    if (status == ImportTextReader::Status::Empty)
        return true;
    if (status != ImportTextReader::Status::Ok)
        return false;
    while (reader.readPiece(out)) {
    }
    if (reader.error()) {
        out.clear();
        return false;
    }
    return true;
}

void MRVImport::fail(MRVImportResult::Error error, qint64 at)
{
    if (m_result.error != MRVImportResult::Error::None)
        return;
    m_result.error = error;
    m_result.errorAt = at;
}

bool MRVImport::openSource(ImportTextReader& reader)
{
    switch (reader.open()) {
    case ImportTextReader::Status::Ok:
        return true;
    case ImportTextReader::Status::Empty:
        fail(MRVImportResult::Error::Empty);
        break;
    case ImportTextReader::Status::NotText:
        fail(MRVImportResult::Error::NotText);
        break;
    case ImportTextReader::Status::Unreadable:
        fail(MRVImportResult::Error::Unreadable);
        break;
    }
    return false;
}

QString MRVImport::WithoutNul(const QString& text)
{
    if (!text.contains(QChar(0)))
        return text;
    QString out = text;
    out.remove(QChar(0));
    return out;
}

QString MRVImport::translate(const QString& key, const QString& defaultText) const
{
    MRVDataEnvironment* environment = m_store->environment();
    return environment ? environment->translate(key, defaultText) : defaultText;
}

void MRVImport::loadShippedNames()
{
    m_passwordNames.insert(QStringLiteral("password"));
    m_passwordNames.insert(translate(QStringLiteral("#field_Password"), QStringLiteral("Password")).toLower());
    // The CSV export writes "#NoteTitle", whose default is empty text.
    m_noteHeadings.insert(QString());
    m_noteHeadings.insert(translate(QStringLiteral("#NoteTitle"), QString()).trimmed().toLower());

    // Every language shipped beside the current one: the folder above the language's folder.
    MRVDataEnvironment* environment = m_store->environment();
    const QString current = environment ? environment->languageFolder() : QString();
    if (current.isEmpty())
        return;
    QDir folder(current);
    if (!folder.cdUp())
        return;
    ZNTLng languages(folder.absolutePath() + QLatin1Char('/'));
    for (const QString& path : languages.ListLanguageFiles()) {
        QFile file(path);
        if (file.size() > 4 * 1024 * 1024 || !file.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromUtf8(file.readAll());
        const int marker = text.indexOf(QLatin1String(kTranslateMarker));
        if (marker < 0)
            continue;
        const QString part = text.mid(marker + int(sizeof(kTranslateMarker)) - 1);
        const QString password = ZNTLng::TranslateFromText(part, QStringLiteral("#field_Password"), QString());
        if (!password.isEmpty())
            m_passwordNames.insert(password.trimmed().toLower());
        const QString heading = ZNTLng::TranslateFromText(part, QStringLiteral("#NoteTitle"), QString());
        m_noteHeadings.insert(heading.trimmed().toLower());
    }
}

void MRVImport::loadVaultPasswordNames()
{
    QSqlQuery query(m_store->getDatabase());
    query.setForwardOnly(true);
    if (!query.exec(QStringLiteral("SELECT Fields FROM tb_password WHERE Fields <> ''")))
        return;
    MRVPassword* password = MRVPassword::Instance();
    while (query.next()) {
        const QJsonObject content =
            QJsonDocument::fromJson(password->DecryptText(query.value(0).toString()).toUtf8()).object();
        for (const QJsonValue& value : content.value(QStringLiteral("Fields")).toArray()) {
            const QJsonObject field = value.toObject();
            if (JsonValueText(field.value(QStringLiteral("Type"))) == QLatin1String("2"))
                m_passwordNames.insert(JsonValueText(field.value(QStringLiteral("Title"))).trimmed().toLower());
        }
    }
}

bool MRVImport::isPasswordFieldName(const QString& name) const
{
    return m_passwordNames.contains(name.trimmed().toLower());
}

bool MRVImport::isNoteHeading(const QString& name) const
{
    return m_noteHeadings.contains(name.trimmed().toLower());
}

void MRVImport::FieldsText::addField(const QString& name, const QString& type, const QString& value,
                                     const QString& expiry)
{
    m_fields += m_fields.isEmpty() ? QLatin1String("{ \"Title\" : ") : QLatin1String(", { \"Title\" : ");
    AppendJsonQuoted(m_fields, name);
    m_fields += QLatin1String(", \"Type\" : ");
    AppendJsonQuoted(m_fields, type);
    m_fields += QLatin1String(", \"expiredatas\" : ");
    AppendJsonQuoted(m_fields, expiry);
    m_fields += QLatin1String(", \"value\" : ");
    AppendJsonQuoted(m_fields, value);
    m_fields += QLatin1String(" }");
}

void MRVImport::FieldsText::setNote(const QString& base64)
{
    m_note = base64;
    m_hasNote = true;
}

QString MRVImport::FieldsText::text() const
{
    QString out = QLatin1String("{ \"Fields\" : [ ") + m_fields + QLatin1String(" ]");
    if (m_hasNote) {
        out += QLatin1String(", \"Note\" : [ { \"Text\" : ");
        AppendJsonQuoted(out, m_note);
        out += QLatin1String(" } ]");
    }
    return out + QLatin1String(" }");
}

bool MRVImport::beginWriting()
{
    loadShippedNames();
    // A transaction someone else holds could not be rolled back by the import alone.
    if (!m_store->openDatabase() || m_store->inTransaction() || !m_store->transaction()) {
        fail(MRVImportResult::Error::WriteFailed);
        return false;
    }
    m_writing = true;
    // A larger page cache while the import runs: fewer pages are encrypted and written twice.
    QSqlQuery pragma(m_store->getDatabase());
    if (pragma.exec(QStringLiteral("PRAGMA cache_size")) && pragma.next())
        m_cacheSize = pragma.value(0).toInt();
    pragma.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kImportCacheKiB));
    loadVaultPasswordNames();
    QSqlQuery labels(m_store->getDatabase());
    labels.setForwardOnly(true);
    if (labels.exec(QStringLiteral("SELECT id, Name FROM tb_labels ORDER BY id"))) {
        while (labels.next()) {
            const QString name = FromBase64Utf8(labels.value(1).toString());
            if (!m_labelIds.contains(name))
                m_labelIds.insert(name, labels.value(0).toInt());
        }
    }
    m_insert = QSqlQuery(m_store->getDatabase());
    if (!m_insert.prepare(QStringLiteral("INSERT INTO tb_password (Title, Star, Deleted, TimeStamp, Icon, IconBGColor, "
                                         "ExternSeting, Labels, Fields) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"))) {
        fail(MRVImportResult::Error::WriteFailed);
        return false;
    }
    m_pump = std::make_unique<EventPump>();
    return true;
}

bool MRVImport::addRecord(const Record& record)
{
    const QString timeStamp =
        record.timeStamp.isEmpty() ? QString::number(QDateTime::currentMSecsSinceEpoch()) : record.timeStamp;
    const QString fields = record.content.isEmpty() ? QString() : MRVPassword::Instance()->EncryptText(record.content);
    m_insert.addBindValue(Base64Utf8(record.title));
    m_insert.addBindValue(record.star);
    m_insert.addBindValue(record.deleted);
    m_insert.addBindValue(timeStamp);
    m_insert.addBindValue(record.icon);
    m_insert.addBindValue(record.iconBGColor);
    m_insert.addBindValue(Base64Utf8(record.externSeting));
    m_insert.addBindValue(record.labels);
    m_insert.addBindValue(fields.isNull() ? QStringLiteral("") : fields);
    if (!m_insert.exec()) {
        fail(MRVImportResult::Error::WriteFailed);
        return false;
    }
    ++m_result.added;
    m_pump->pump();
    return true;
}

int MRVImport::labelId(const QString& name)
{
    const auto found = m_labelIds.constFind(name);
    if (found != m_labelIds.constEnd())
        return found.value();
    QSqlQuery insert(m_store->getDatabase());
    insert.prepare(QStringLiteral("INSERT INTO tb_labels (Name) VALUES (?)"));
    insert.addBindValue(Base64Utf8(name));
    if (!insert.exec()) {
        fail(MRVImportResult::Error::WriteFailed);
        return -1;
    }
    const int id = insert.lastInsertId().toInt();
    m_labelIds.insert(name, id);
    ++m_result.labelsCreated;
    return id;
}

bool MRVImport::finishWriting()
{
    if (m_writing) {
        m_insert.finish();
        m_writing = false;
        if (m_result.ok() && m_result.added + m_result.labelsCreated > 0)
            m_store->setLastModifyTime(0);
        if (!m_result.ok() || !m_store->commit()) {
            m_store->rollback();
            fail(MRVImportResult::Error::WriteFailed);
        }
        restoreCacheSize();
        if (m_pump)
            m_pump->pumpNow();
    }
    // Nothing of a failed import stays, so nothing of it is counted.
    if (!m_result.ok()) {
        m_result.added = 0;
        m_result.labelsCreated = 0;
        m_result.skipped.clear();
    }
    return m_result.ok();
}
