#include "cli/MorvaneCli.h"

#include "cli/CliEnvironment.h"
#include "cli/CliHelp.h"
#include "cli/PassphraseGenerator.h"
#include "common/SystemUtils.h"
#include "common/TerminalInput.h"
#include "crypto/MRVPassword.h"
#include "sync/MRVSync.h"
#include "vault/MRVData.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QSqlDatabase>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <cstdio>

namespace {

/// The program's single-instance lock file (see the shell's InstanceLock): held while it runs.
QString ProgramLockPath()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return QDir(dir).filePath(QStringLiteral("XMorvaneClientMutex_2014.lock"));
}

const QString kHiddenType = QStringLiteral("2");
const QString kTextType = QStringLiteral("6");
const QString kDefaultPasswordField = QStringLiteral("Password");
const QString kDefaultIconColor = QStringLiteral("#2D8CF0");
const QString kMask = QStringLiteral("********");

QString Text(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return QString();
}

QString DecodeBase64Utf8(const QString& text)
{
    return QString::fromUtf8(QByteArray::fromBase64(text.toLatin1()));
}

QString LocalTime(qint64 msecs)
{
    return msecs > 0 ? QDateTime::fromMSecsSinceEpoch(msecs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                     : QString();
}

QString UtcTime(qint64 msecs)
{
    return msecs > 0 ? QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toString(Qt::ISODate) : QString();
}

bool ParseCount(const QString& text, int minimum, int maximum, int* value)
{
    bool ok = false;
    *value = text.trimmed().toInt(&ok);
    return ok && *value >= minimum && *value <= maximum;
}

/// The import and export format: --format, else the file's suffix. Empty when neither names one.
QString FileFormat(const CliArguments& args, const QString& path)
{
    const QString format =
        (args.hasValue(QStringLiteral("format")) ? args.value(QStringLiteral("format")) : QFileInfo(path).suffix())
            .toLower();
    if (format == QLatin1String("csv"))
        return QStringLiteral("CSV");
    if (format == QLatin1String("mrve"))
        return QStringLiteral("MRVE");
    return QString();
}

QJsonObject FieldEntry(const QString& name, const QString& type, const QString& value)
{
    return QJsonObject{{QStringLiteral("Title"), name},
                       {QStringLiteral("Type"), type},
                       {QStringLiteral("value"), value},
                       {QStringLiteral("expiredatas"), QStringLiteral("0")}};
}

} // namespace

MorvaneCli::MorvaneCli() : m_environment(std::make_shared<CliEnvironment>()), m_out(stdout), m_err(stderr), m_in(stdin)
{
    m_out.setCodec("UTF-8");
    m_err.setCodec("UTF-8");
    m_in.setCodec("UTF-8");
}

MorvaneCli::~MorvaneCli()
{
    m_masterPassword.fill(QLatin1Char('\0'));
}

int MorvaneCli::fail(int code, const QString& message)
{
    m_out.flush();
    m_err << "morvane-cli: " << message << '\n';
    m_err.flush();
    return code;
}

void MorvaneCli::printJson(const QJsonValue& value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    m_out << QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

int MorvaneCli::run(const QStringList& args)
{
    QString error;
    const bool parsed = m_args.parse(args, &error);
    int code = ExitOk;
    if (m_args.version) {
        m_out << "morvane-cli " << BuildVersion() << '\n';
    } else if (m_args.help || m_args.command == QLatin1String("help")) {
        const QString topic = m_args.command == QLatin1String("help") ? m_args.positional.value(0) : m_args.command;
        const QString text = topic.isEmpty() ? CliHelp::Overview() : CliHelp::Command(topic);
        if (text.isEmpty())
            code = fail(ExitUsage, QStringLiteral("no help for \"%1\"").arg(topic));
        else
            m_out << text;
    } else if (!parsed) {
        code = fail(ExitUsage, error);
    } else {
        code = runCommand();
    }
    m_out.flush();
    m_err.flush();
    return code;
}

int MorvaneCli::runCommand()
{
    const QString& command = m_args.command;
    if (command == QLatin1String("generate"))
        return cmdGenerate();
    // Commands that need no unlocking check their arguments before the password is asked.
    if (command == QLatin1String("export") && FileFormat(m_args, m_args.positional.value(0)).isEmpty())
        return fail(ExitUsage, QStringLiteral("export: give --format csv or --format mrve"));
    if (command == QLatin1String("import") && FileFormat(m_args, m_args.positional.value(0)).isEmpty())
        return fail(ExitUsage, QStringLiteral("import: give --format csv or --format mrve"));
    if (command == QLatin1String("sync")) {
        const QString action = m_args.positional.value(0);
        if (action != QLatin1String("check") && action != QLatin1String("upload") &&
            action != QLatin1String("download"))
            return fail(ExitUsage, QStringLiteral("sync: the action is check, upload or download"));
    }
    if (command == QLatin1String("rm") && m_args.positional.isEmpty() && !m_args.has(QStringLiteral("purge")))
        return fail(ExitUsage, QStringLiteral("rm: name a record, or give --purge to empty the trash"));
    if (m_args.hasValue(QStringLiteral("generate"))) {
        int length = 0;
        if (!ParseCount(m_args.value(QStringLiteral("generate")), 1, 1000, &length))
            return fail(ExitUsage, QStringLiteral("--generate needs a length"));
    }

    // A damaged vault cannot be unlocked, or tells nothing true: its copy goes back unopened.
    if (command == QLatin1String("restore"))
        return cmdRestore();

    const int opened = openVault();
    if (opened != ExitOk)
        return opened;

    if (command == QLatin1String("ls"))
        return cmdLs();
    if (command == QLatin1String("search"))
        return cmdSearch();
    if (command == QLatin1String("show"))
        return cmdShow();
    if (command == QLatin1String("add"))
        return cmdAdd();
    if (command == QLatin1String("edit"))
        return cmdEdit();
    if (command == QLatin1String("rm"))
        return cmdRm();
    if (command == QLatin1String("labels"))
        return cmdLabels();
    if (command == QLatin1String("export"))
        return cmdExport();
    if (command == QLatin1String("import"))
        return cmdImport();
    if (command == QLatin1String("backup"))
        return cmdBackup();
    if (command == QLatin1String("passwd"))
        return cmdPasswd();
    if (command == QLatin1String("sync"))
        return cmdSync();
    if (command == QLatin1String("info"))
        return cmdInfo();
    return fail(ExitUsage, QStringLiteral("unknown command \"%1\"").arg(command));
}

// ---------------------------------------------------------------------------------------------
// Unlocking

int MorvaneCli::openVault()
{
    const QString path =
        QFileInfo(m_args.vaultPath.isEmpty() ? MRVData().getDataFilePath() : m_args.vaultPath).absoluteFilePath();
    // The driver would create a missing file: look before opening.
    // What a killed run left beside the vault is finished or rolled back first, but not while
    // the program runs: the files may be those of its own operation in progress. Holding the
    // program's single-instance lock meanwhile also keeps the program from starting.
    QLockFile programLock(ProgramLockPath());
    programLock.setStaleLockTime(0);
    if (QFileInfo(QFileInfo(path).absolutePath()).isDir() && programLock.tryLock(0)) {
        MRVData tidy(path);
        tidy.setEnvironment(m_environment);
        tidy.prepareDataFolder();
        programLock.unlock();
    }
    if (!QFileInfo(path).isFile())
        return fail(ExitNoVault, QStringLiteral("no vault at %1").arg(path));
    // The vault's key comes from the master password, so before the unlock only the file's
    // kind can be told: plain databases, empty files and other formats are refused here.
    if (!MRVData::testDataFile(path))
        return fail(ExitNoVault, QStringLiteral("%1 is not a Morvane vault").arg(path));
    m_vault = std::make_unique<MRVData>(path);
    m_vault->setEnvironment(m_environment);

    if (accountEmail().isEmpty())
        return fail(ExitUsage,
                    QStringLiteral("no e-mail address is remembered for %1: give --email ADDRESS").arg(path));
    const int read = readSecret(QStringLiteral("Master password: "), false, &m_masterPassword);
    if (read != ExitOk)
        return read;
    const bool unlocked = m_vault->checkPassword(accountEmail(), m_masterPassword);
    // Damage is told apart from a wrong password, and no command works on a damaged vault: its
    // listings and exports would silently lack records.
    if (m_vault->isDamaged())
        return failDamaged();
    if (!unlocked)
        return fail(ExitWrongPassword, QStringLiteral("wrong e-mail or master password, or not a vault"));
    return ExitOk;
}

int MorvaneCli::failDamaged()
{
    const QString copy = m_vault->newestGoodBackup();
    if (copy.isEmpty())
        return fail(ExitDamaged, QStringLiteral("the vault file is damaged, and the backup folder holds no good copy"));
    return fail(ExitDamaged, QStringLiteral("the vault file is damaged; the newest good copy is %1; put it back with: "
                                            "morvane-cli restore '%1'")
                                 .arg(copy));
}

int MorvaneCli::cmdRestore()
{
    const QString path =
        QFileInfo(m_args.vaultPath.isEmpty() ? MRVData().getDataFilePath() : m_args.vaultPath).absoluteFilePath();
    const QString copy = QFileInfo(m_args.positional.value(0)).absoluteFilePath();
    if (!QFileInfo(copy).isFile() || !MRVData::testDataFile(copy))
        return fail(ExitNoVault, QStringLiteral("%1 is not a Morvane vault").arg(copy));
    MRVData store(path);
    store.setEnvironment(m_environment);
    // The vault it replaces is kept in the backup folder first.
    if (store.recoverMRVData(copy) != 0)
        return fail(ExitFailed, QStringLiteral("could not put %1 in place; the vault is unchanged").arg(copy));
    m_out << "Restored " << copy << "; the vault it replaced is kept in " << store.backupFolder() << ".\n";
    return ExitOk;
}

QString MorvaneCli::accountEmail()
{
    if (!m_args.email.isEmpty())
        return m_args.email;
    return m_vault->getEmail();
}

int MorvaneCli::readSecret(const QString& prompt, bool confirm, QString* secret)
{
    secret->clear();
    if (m_args.passwordStdin) {
        const QString line = m_in.readLine();
        if (line.isNull())
            return fail(
                ExitUsage,
                QStringLiteral("standard input ended before the %1").arg(prompt.trimmed().chopped(1).toLower()));
        *secret = line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
        return ExitOk;
    }
    if (!HasControllingTerminal())
        return fail(ExitUsage, QStringLiteral("no terminal to ask for the %1 on; use --password-stdin")
                                   .arg(prompt.trimmed().chopped(1).toLower()));
    if (!ReadHiddenLineFromTerminal(prompt, secret))
        return fail(ExitUsage, QStringLiteral("no answer for the %1").arg(prompt.trimmed().chopped(1).toLower()));
    if (confirm) {
        QString again;
        ReadHiddenLineFromTerminal(QStringLiteral("Repeat it: "), &again);
        const bool same = again == *secret;
        again.fill(QLatin1Char('\0'));
        if (!same) {
            secret->fill(QLatin1Char('\0'));
            secret->clear();
            return fail(ExitUsage, QStringLiteral("the two entries differ"));
        }
    }
    return ExitOk;
}

// ---------------------------------------------------------------------------------------------
// Records and labels

MorvaneCli::Record MorvaneCli::recordFromObject(const QJsonObject& object)
{
    Record record;
    record.object = object;
    record.id = Text(object.value(QStringLiteral("ID")));
    record.title = Text(object.value(QStringLiteral("Title")));
    record.deleted = Text(object.value(QStringLiteral("Deleted"))) == QLatin1String("1");
    record.star = Text(object.value(QStringLiteral("Star"))) == QLatin1String("1");
    record.labelIds = Text(object.value(QStringLiteral("Labels"))).split(QLatin1Char(','), Qt::SkipEmptyParts);
    record.timeStamp = Text(object.value(QStringLiteral("TimeStamp"))).toLongLong();
    const QJsonObject content = object.value(QStringLiteral("Fields")).toObject();
    record.fields = content.value(QStringLiteral("Fields")).toArray();
    record.notes = content.value(QStringLiteral("Note")).toArray();
    return record;
}

void MorvaneCli::sortRecords(QList<Record>* records)
{
    // The program's order: by title ignoring case, then by id.
    std::stable_sort(records->begin(), records->end(), [](const Record& a, const Record& b) {
        const int byTitle = a.title.compare(b.title, Qt::CaseInsensitive);
        return byTitle != 0 ? byTitle < 0 : a.id.toLongLong() < b.id.toLongLong();
    });
}

MorvaneCli::Record MorvaneCli::recordFromRow(const MRVData::RecordRow& row)
{
    QJsonObject object{{QStringLiteral("ID"), row.id},
                       {QStringLiteral("Title"), row.title},
                       {QStringLiteral("Deleted"), row.deleted},
                       {QStringLiteral("Star"), row.star},
                       {QStringLiteral("Labels"), row.labels},
                       {QStringLiteral("IconBGColor"), row.iconBgColor},
                       {QStringLiteral("Icon"), row.icon},
                       {QStringLiteral("TimeStamp"), row.timeStamp},
                       {QStringLiteral("ExternSeting"), row.externSeting}};
    // An unreadable field object counts as an empty one, as in the store's own record list.
    object.insert(QStringLiteral("Fields"),
                  row.fields.isEmpty() ? QJsonObject() : QJsonDocument::fromJson(row.fields.toUtf8()).object());
    return recordFromObject(object);
}

QList<MorvaneCli::Record> MorvaneCli::loadRecords(bool withFields)
{
    QList<Record> records;
    m_vault->readRecords([&records](const MRVData::RecordRow& row) { records << recordFromRow(row); }, QString(),
                         withFields);
    sortRecords(&records);
    return records;
}

QList<MorvaneCli::Label> MorvaneCli::loadLabels()
{
    QList<Label> labels;
    const QJsonArray list = QJsonDocument::fromJson(m_vault->getAllLabelsData().toUtf8()).array();
    for (const QJsonValue& value : list) {
        const QJsonObject entry = value.toObject();
        if (!entry.isEmpty())
            labels << Label(entry.begin().key(), Text(entry.begin().value()));
    }
    return labels;
}

int MorvaneCli::findRecord(const QList<Record>& records, const QString& key, int* index)
{
    *index = -1;
    bool isNumber = false;
    key.toLongLong(&isNumber);
    if (isNumber) {
        for (int i = 0; i < records.size(); ++i) {
            if (records.at(i).id == key) {
                *index = i;
                return ExitOk;
            }
        }
    }
    // Exact titles first, then ignoring letter case; outside the trash before inside.
    for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        QList<int> live;
        QList<int> trashed;
        for (int i = 0; i < records.size(); ++i) {
            if (records.at(i).title.compare(key, sensitivity) == 0)
                (records.at(i).deleted ? trashed : live) << i;
        }
        const QList<int>& matches = live.isEmpty() ? trashed : live;
        if (matches.size() == 1) {
            *index = matches.first();
            return ExitOk;
        }
        if (matches.size() > 1) {
            QStringList ids;
            for (const int i : matches)
                ids << records.at(i).id;
            return fail(ExitAmbiguous, QStringLiteral("%1 records are titled \"%2\" (IDs %3); give the ID")
                                           .arg(matches.size())
                                           .arg(key, ids.join(QStringLiteral(", "))));
        }
    }
    return fail(ExitNotFound, QStringLiteral("no record \"%1\"").arg(key));
}

int MorvaneCli::resolveRecord(const QString& key, Record* record)
{
    // Only the records the key can name are built: its id, or a title equal to it in any letter
    // case (the rules of choosing among them are findRecord's).
    QList<Record> headers;
    m_vault->readRecords(
        [&headers, &key](const MRVData::RecordRow& row) {
            if (row.id == key || row.title.compare(key, Qt::CaseInsensitive) == 0)
                headers << recordFromRow(row);
        },
        QString(), false);
    sortRecords(&headers);
    int index = -1;
    const int found = findRecord(headers, key, &index);
    if (found != ExitOk)
        return found;
    const QJsonArray one = QJsonDocument::fromJson(m_vault->getPasswordData(headers.at(index).id).toUtf8()).array();
    if (one.size() != 1)
        return fail(ExitNotFound, QStringLiteral("no record \"%1\"").arg(key));
    *record = recordFromObject(one.first().toObject());
    return ExitOk;
}

QString MorvaneCli::findLabelId(const QList<Label>& labels, const QString& name)
{
    for (const Qt::CaseSensitivity sensitivity : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
        for (const Label& label : labels) {
            if (label.second.compare(name, sensitivity) == 0)
                return label.first;
        }
    }
    return QString();
}

QString MorvaneCli::labelNames(const Record& record, const QList<Label>& labels, QStringList* names)
{
    QStringList found;
    for (const QString& id : record.labelIds) {
        for (const Label& label : labels) {
            if (label.first == id) {
                found << label.second;
                break;
            }
        }
    }
    if (names)
        *names = found;
    return found.join(QStringLiteral(", "));
}

bool MorvaneCli::isHidden(const QJsonObject& field)
{
    return Text(field.value(QStringLiteral("Type"))) == kHiddenType;
}

QString MorvaneCli::noteText(const Record& record)
{
    QStringList parts;
    for (const QJsonValue& note : record.notes) {
        const QString text = Text(note.toObject().value(QStringLiteral("Text")));
        if (!text.isEmpty())
            parts << DecodeBase64Utf8(text);
    }
    return parts.join(QLatin1Char('\n'));
}

int MorvaneCli::printRecordList(const QList<Record>& records, const QList<Label>& labels)
{
    if (m_args.json) {
        QJsonArray list;
        for (const Record& record : records) {
            QStringList names;
            labelNames(record, labels, &names);
            list.append(QJsonObject{{QStringLiteral("id"), record.id.toLongLong()},
                                    {QStringLiteral("title"), record.title},
                                    {QStringLiteral("labels"), QJsonArray::fromStringList(names)},
                                    {QStringLiteral("starred"), record.star},
                                    {QStringLiteral("trashed"), record.deleted},
                                    {QStringLiteral("modified"), UtcTime(record.timeStamp)}});
        }
        printJson(list);
        return ExitOk;
    }
    int width = 1;
    for (const Record& record : records)
        width = std::max(width, int(record.id.size()));
    for (const Record& record : records) {
        m_out << record.id.rightJustified(width) << "  " << record.title;
        const QString names = labelNames(record, labels);
        if (!names.isEmpty())
            m_out << "  [" << names << ']';
        if (record.star)
            m_out << "  *";
        m_out << '\n';
    }
    return ExitOk;
}

// ---------------------------------------------------------------------------------------------
// Listing commands

int MorvaneCli::cmdLs()
{
    const QList<Label> labels = loadLabels();
    QString labelId;
    if (m_args.hasValue(QStringLiteral("label"))) {
        labelId = findLabelId(labels, m_args.value(QStringLiteral("label")));
        if (labelId.isEmpty())
            return fail(ExitNotFound, QStringLiteral("no label \"%1\"").arg(m_args.value(QStringLiteral("label"))));
    }
    const bool trash = m_args.has(QStringLiteral("trash"));
    const bool starred = m_args.has(QStringLiteral("starred"));
    QList<Record> shown;
    for (const Record& record : loadRecords(false)) {
        if (record.deleted != trash)
            continue;
        if (starred && !record.star)
            continue;
        if (!labelId.isEmpty() && !record.labelIds.contains(labelId))
            continue;
        shown << record;
    }
    return printRecordList(shown, labels);
}

namespace {

/// Whether the term, if it is anywhere in a field object, shows in the object's JSON text as
/// it is: true unless it holds a character JSON escapes.
bool ShowsUnescaped(const QString& term)
{
    for (const QChar c : term) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\') || c.unicode() < 0x20)
            return false;
    }
    return true;
}

} // namespace

int MorvaneCli::cmdSearch()
{
    const QString term = m_args.positional.value(0).trimmed();
    const QString trash = m_args.has(QStringLiteral("trash")) ? QStringLiteral("1") : QStringLiteral("0");
    const bool quickRefusal = ShowsUnescaped(term);
    // Every field object has to be read; only the matches become records.
    QList<Record> shown;
    m_vault->readRecords([&](const MRVData::RecordRow& row) {
        if ((row.deleted == QLatin1String("1")) != (trash == QLatin1String("1")))
            return;
        bool match = row.title.contains(term, Qt::CaseInsensitive);
        // A field object whose text lacks the term cannot match: no need to parse it.
        if (!match && quickRefusal && !row.fields.contains(term, Qt::CaseInsensitive))
            return;
        Record record = recordFromRow(row);
        for (int i = 0; !match && i < record.fields.size(); ++i) {
            const QJsonObject field = record.fields.at(i).toObject();
            match = !isHidden(field) && Text(field.value(QStringLiteral("value"))).contains(term, Qt::CaseInsensitive);
        }
        if (match)
            shown << record;
    });
    sortRecords(&shown);
    return printRecordList(shown, loadLabels());
}

int MorvaneCli::cmdShow()
{
    Record record;
    const int found = resolveRecord(m_args.positional.value(0), &record);
    if (found != ExitOk)
        return found;
    const bool reveal = m_args.has(QStringLiteral("reveal"));

    if (m_args.hasValue(QStringLiteral("field"))) {
        const QString name = m_args.value(QStringLiteral("field"));
        for (const QJsonValue& value : record.fields) {
            const QJsonObject field = value.toObject();
            if (Text(field.value(QStringLiteral("Title"))).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            const QString text = Text(field.value(QStringLiteral("value")));
            if (m_args.json)
                printJson(QJsonObject{{QStringLiteral("field"), Text(field.value(QStringLiteral("Title")))},
                                      {QStringLiteral("value"), text}});
            else
                m_out << text << '\n';
            return ExitOk;
        }
        return fail(ExitNotFound, QStringLiteral("record \"%1\" has no field \"%2\"").arg(record.title, name));
    }

    const QList<Label> labels = loadLabels();
    QStringList names;
    labelNames(record, labels, &names);
    if (m_args.json) {
        QJsonArray fields;
        for (const QJsonValue& value : record.fields) {
            const QJsonObject field = value.toObject();
            QJsonObject entry{{QStringLiteral("name"), Text(field.value(QStringLiteral("Title")))},
                              {QStringLiteral("type"), Text(field.value(QStringLiteral("Type")))},
                              {QStringLiteral("hidden"), isHidden(field)}};
            if (!isHidden(field) || reveal)
                entry.insert(QStringLiteral("value"), Text(field.value(QStringLiteral("value"))));
            fields.append(entry);
        }
        printJson(QJsonObject{{QStringLiteral("id"), record.id.toLongLong()},
                              {QStringLiteral("title"), record.title},
                              {QStringLiteral("labels"), QJsonArray::fromStringList(names)},
                              {QStringLiteral("starred"), record.star},
                              {QStringLiteral("trashed"), record.deleted},
                              {QStringLiteral("modified"), UtcTime(record.timeStamp)},
                              {QStringLiteral("fields"), fields},
                              {QStringLiteral("note"), noteText(record)}});
        return ExitOk;
    }
    m_out << "ID:        " << record.id << '\n';
    m_out << "Title:     " << record.title << '\n';
    m_out << "Labels:    " << names.join(QStringLiteral(", ")) << '\n';
    m_out << "Starred:   " << (record.star ? "yes" : "no") << '\n';
    m_out << "Trash:     " << (record.deleted ? "yes" : "no") << '\n';
    m_out << "Modified:  " << LocalTime(record.timeStamp) << '\n';
    if (!record.fields.isEmpty()) {
        m_out << "Fields:\n";
        for (const QJsonValue& value : record.fields) {
            const QJsonObject field = value.toObject();
            const QString text = Text(field.value(QStringLiteral("value")));
            m_out << "  " << Text(field.value(QStringLiteral("Title"))) << ": "
                  << (isHidden(field) && !reveal && !text.isEmpty() ? kMask : text) << '\n';
        }
    }
    const QString note = noteText(record);
    if (!note.isEmpty()) {
        m_out << "Note:\n";
        for (const QString& line : note.split(QLatin1Char('\n')))
            m_out << "  " << line << '\n';
    }
    return ExitOk;
}

int MorvaneCli::cmdLabels()
{
    const QList<Label> labels = loadLabels();
    const QList<Record> records = loadRecords(false);
    QJsonArray list;
    int width = 1;
    for (const Label& label : labels)
        width = std::max(width, int(label.first.size()));
    for (const Label& label : labels) {
        int count = 0;
        for (const Record& record : records) {
            if (!record.deleted && record.labelIds.contains(label.first))
                ++count;
        }
        if (m_args.json)
            list.append(QJsonObject{{QStringLiteral("id"), label.first.toLongLong()},
                                    {QStringLiteral("name"), label.second},
                                    {QStringLiteral("records"), count}});
        else
            m_out << label.first.rightJustified(width) << "  " << label.second << "  (" << count << ")\n";
    }
    if (m_args.json)
        printJson(list);
    return ExitOk;
}

int MorvaneCli::cmdInfo()
{
    const QList<Record> records = loadRecords(false);
    const int trashed = int(std::count_if(records.begin(), records.end(), [](const Record& r) { return r.deleted; }));
    const int labels = loadLabels().size();
    const qint64 lastChange = qint64(m_vault->getLastModifyTime()) * 1000;
    const QString drive = m_vault->getCloudDriveInfoValueByName(QStringLiteral("CloudDriveName"));
    const QString counter = m_vault->getCloudDriveInfoValueByName(QStringLiteral("Counter"));
    const QString locale = m_vault->getCloudDriveInfoValueByName(QStringLiteral("SystemLocalName"));
    if (m_args.json) {
        printJson(QJsonObject{{QStringLiteral("vault"), m_vault->getDataFilePath()},
                              {QStringLiteral("records"), records.size() - trashed},
                              {QStringLiteral("trashed"), trashed},
                              {QStringLiteral("labels"), labels},
                              {QStringLiteral("lastChange"), UtcTime(lastChange)},
                              {QStringLiteral("cloudDrive"), drive},
                              {QStringLiteral("uploadCounter"), counter.toInt()},
                              {QStringLiteral("cloudLocale"), locale}});
        return ExitOk;
    }
    m_out << "Vault:          " << m_vault->getDataFilePath() << '\n';
    m_out << "Records:        " << records.size() - trashed << " (" << trashed << " in the trash)\n";
    m_out << "Labels:         " << labels << '\n';
    m_out << "Last change:    " << LocalTime(lastChange) << '\n';
    m_out << "Cloud drive:    " << (drive.isEmpty() ? QStringLiteral("none") : drive) << '\n';
    m_out << "Upload counter: " << (counter.isEmpty() ? QStringLiteral("0") : counter)
          << " (sync check compares it with the cloud copy)\n";
    return ExitOk;
}

// ---------------------------------------------------------------------------------------------
// Changing records

int MorvaneCli::generatedPassword(const QString& lengthText, QString* password)
{
    int length = 0;
    if (!ParseCount(lengthText, 1, 1000, &length))
        return fail(ExitUsage, QStringLiteral("the password length must be a number"));
    *password = MRVPassword::Instance()->GenerateRandomPassword(length, true, true, true, true);
    if (password->size() != length)
        m_err << "morvane-cli: note: the generator made " << password->size() << " characters, not " << length << '\n';
    return ExitOk;
}

int MorvaneCli::applyChanges(Record* record, bool isNew)
{
    if (m_args.hasValue(QStringLiteral("title"))) {
        record->title = m_args.value(QStringLiteral("title")).trimmed();
        if (record->title.isEmpty())
            return fail(ExitUsage, QStringLiteral("the title must not be empty"));
    }
    auto fieldIndex = [record](const QString& name) {
        for (int i = 0; i < record->fields.size(); ++i) {
            if (Text(record->fields.at(i).toObject().value(QStringLiteral("Title")))
                    .compare(name, Qt::CaseInsensitive) == 0)
                return i;
        }
        return -1;
    };
    auto setField = [&](const QString& name, const QString& type, const QString& value) {
        const int i = fieldIndex(name);
        if (i < 0) {
            record->fields.append(FieldEntry(name, type, value));
            return;
        }
        QJsonObject field = record->fields.at(i).toObject();
        field.insert(QStringLiteral("value"), value);
        if (type == kHiddenType)
            field.insert(QStringLiteral("Type"), kHiddenType);
        record->fields.replace(i, field);
    };

    for (const QString& name : m_args.values(QStringLiteral("remove-field"))) {
        const int i = fieldIndex(name);
        if (i < 0)
            return fail(ExitNotFound, QStringLiteral("record \"%1\" has no field \"%2\"").arg(record->title, name));
        record->fields.removeAt(i);
    }
    for (const QString& assignment : m_args.values(QStringLiteral("field"))) {
        const int equals = assignment.indexOf(QLatin1Char('='));
        if (equals <= 0)
            return fail(ExitUsage, QStringLiteral("--field takes NAME=VALUE, not \"%1\"").arg(assignment));
        const QString name = assignment.left(equals).trimmed();
        // Every user of the machine can read a command line: no secret is taken from there.
        const int existing = fieldIndex(name);
        const bool hidden = existing >= 0 ? isHidden(record->fields.at(existing).toObject())
                                          : name.compare(kDefaultPasswordField, Qt::CaseInsensitive) == 0;
        if (hidden)
            return fail(ExitUsage, QStringLiteral("the value of the hidden field \"%1\" is not taken from the command "
                                                  "line, where other users can read it: give --password-field \"%1\" "
                                                  "to type it, or --field-stdin \"%1\" to read it from standard input")
                                       .arg(name));
        setField(name, kTextType, assignment.mid(equals + 1));
    }
    for (const QString& name : m_args.values(QStringLiteral("field-stdin"))) {
        if (name.trimmed().isEmpty())
            return fail(ExitUsage, QStringLiteral("--field-stdin needs a name"));
        const QString line = m_in.readLine();
        if (line.isNull())
            return fail(ExitUsage, QStringLiteral("standard input ended before the value of %1").arg(name));
        QString value = line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
        setField(name.trimmed(), kHiddenType, value);
        value.fill(QLatin1Char('\0'));
    }
    const bool generate = m_args.hasValue(QStringLiteral("generate"));
    if (generate || m_args.hasValue(QStringLiteral("password-field"))) {
        const QString name = m_args.hasValue(QStringLiteral("password-field"))
                                 ? m_args.value(QStringLiteral("password-field")).trimmed()
                                 : kDefaultPasswordField;
        if (name.isEmpty())
            return fail(ExitUsage, QStringLiteral("--password-field needs a name"));
        QString secret;
        const int got = generate ? generatedPassword(m_args.value(QStringLiteral("generate")), &secret)
                                 : readSecret(QStringLiteral("Value of %1: ").arg(name), true, &secret);
        if (got != ExitOk)
            return got;
        setField(name, kHiddenType, secret);
        secret.fill(QLatin1Char('\0'));
    }

    if (m_args.hasValue(QStringLiteral("label")) || m_args.hasValue(QStringLiteral("unlabel"))) {
        QList<Label> labels = loadLabels();
        for (const QString& name : m_args.values(QStringLiteral("unlabel"))) {
            const QString id = findLabelId(labels, name);
            if (id.isEmpty() || !record->labelIds.contains(id))
                return fail(ExitNotFound, QStringLiteral("record \"%1\" has no label \"%2\"").arg(record->title, name));
            record->labelIds.removeAll(id);
        }
        for (const QString& name : m_args.values(QStringLiteral("label"))) {
            if (name.trimmed().isEmpty())
                return fail(ExitUsage, QStringLiteral("--label needs a name"));
            QString id = findLabelId(labels, name.trimmed());
            if (id.isEmpty()) {
                const int made = m_vault->addNewLabel(name.trimmed());
                if (made < 0)
                    return fail(ExitFailed, QStringLiteral("could not add the label \"%1\"").arg(name));
                id = QString::number(made);
                labels << Label(id, name.trimmed());
            }
            if (!record->labelIds.contains(id))
                record->labelIds << id;
        }
    }
    if (m_args.hasValue(QStringLiteral("note"))) {
        const QString note = m_args.value(QStringLiteral("note"));
        record->notes = QJsonArray();
        if (!note.isEmpty())
            record->notes.append(QJsonObject{{QStringLiteral("Text"), QString::fromLatin1(note.toUtf8().toBase64())}});
    }
    if (!isNew) {
        if (m_args.has(QStringLiteral("star")) && m_args.has(QStringLiteral("unstar")))
            return fail(ExitUsage, QStringLiteral("--star and --unstar together"));
        if (m_args.has(QStringLiteral("star")))
            record->star = true;
        if (m_args.has(QStringLiteral("unstar")))
            record->star = false;
        if (m_args.has(QStringLiteral("restore")))
            record->deleted = false;
    }
    return ExitOk;
}

bool MorvaneCli::saveRecord(const Record& record, bool isNew, QString* newId)
{
    QJsonObject object = record.object;
    auto keep = [&object](const char* key, const QString& fallback) {
        const QString value = Text(object.value(QLatin1String(key)));
        object.insert(QLatin1String(key), value.isEmpty() ? fallback : value);
    };
    object.insert(QStringLiteral("ID"), record.id);
    object.insert(QStringLiteral("Title"), record.title);
    object.insert(QStringLiteral("Deleted"), record.deleted ? QStringLiteral("1") : QStringLiteral("0"));
    object.insert(QStringLiteral("Star"), record.star ? QStringLiteral("1") : QStringLiteral("0"));
    object.insert(QStringLiteral("Labels"),
                  record.labelIds.isEmpty()
                      ? QString()
                      : QLatin1Char(',') + record.labelIds.join(QLatin1Char(',')) + QLatin1Char(','));
    keep("IconBGColor", kDefaultIconColor);
    keep("Icon", QString());
    keep("ExternSeting", QString());
    object.insert(QStringLiteral("TimeStamp"), QString());
    object.insert(QStringLiteral("Fields"),
                  QJsonObject{{QStringLiteral("Fields"), record.fields}, {QStringLiteral("Note"), record.notes}});
    if (!isNew)
        return m_vault->updatePasswordData(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    object.remove(QStringLiteral("ID"));
    const int id =
        m_vault->addPasswordData(QString::fromUtf8(QJsonDocument(QJsonArray{object}).toJson(QJsonDocument::Compact)));
    if (id < 0)
        return false;
    *newId = QString::number(id);
    return true;
}

int MorvaneCli::cmdAdd()
{
    Record record;
    record.title = m_args.positional.value(0).trimmed();
    if (record.title.isEmpty())
        return fail(ExitUsage, QStringLiteral("add: the title must not be empty"));
    const int changed = applyChanges(&record, true);
    if (changed != ExitOk)
        return changed;
    QString id;
    if (!saveRecord(record, true, &id))
        return fail(ExitFailed, QStringLiteral("could not add the record"));
    if (m_args.json)
        printJson(QJsonObject{{QStringLiteral("id"), id.toLongLong()}});
    else
        m_out << id << '\n';
    return ExitOk;
}

int MorvaneCli::cmdEdit()
{
    Record record;
    const int found = resolveRecord(m_args.positional.value(0), &record);
    if (found != ExitOk)
        return found;
    const int changed = applyChanges(&record, false);
    if (changed != ExitOk)
        return changed;
    QString unused;
    if (!saveRecord(record, false, &unused))
        return fail(ExitFailed, QStringLiteral("could not save the record"));
    m_out << "Saved \"" << record.title << "\" (ID " << record.id << ").\n";
    return ExitOk;
}

int MorvaneCli::cmdRm()
{
    const bool purge = m_args.has(QStringLiteral("purge"));
    if (m_args.positional.isEmpty()) {
        if (!m_vault->emptyTrash())
            return fail(ExitFailed, QStringLiteral("could not empty the trash"));
        m_out << "Emptied the trash.\n";
        return ExitOk;
    }
    Record record;
    const int found = resolveRecord(m_args.positional.value(0), &record);
    if (found != ExitOk)
        return found;
    if (purge) {
        if (!m_vault->deletePasswordData(record.id))
            return fail(ExitFailed, QStringLiteral("could not delete the record"));
        m_out << "Deleted \"" << record.title << "\" (ID " << record.id << ") for good.\n";
        return ExitOk;
    }
    if (record.deleted) {
        m_out << "\"" << record.title << "\" (ID " << record.id << ") is in the trash already.\n";
        return ExitOk;
    }
    record.deleted = true;
    QString unused;
    if (!saveRecord(record, false, &unused))
        return fail(ExitFailed, QStringLiteral("could not move the record to the trash"));
    m_out << "Moved \"" << record.title << "\" (ID " << record.id << ") to the trash.\n";
    return ExitOk;
}

// ---------------------------------------------------------------------------------------------
// Generator, files, password and sync

int MorvaneCli::cmdGenerate()
{
    QString secret;
    if (m_args.hasValue(QStringLiteral("passphrase"))) {
        int words = 0;
        if (!ParseCount(m_args.value(QStringLiteral("passphrase")), 1, 64, &words))
            return fail(ExitUsage, QStringLiteral("--passphrase takes a number of words from 1 to 64"));
        if (m_args.hasValue(QStringLiteral("length")))
            return fail(ExitUsage, QStringLiteral("--length and --passphrase together"));
        PassphraseGenerator generator;
        if (!generator.load())
            return fail(ExitFailed, QStringLiteral("no word list at %1 (Debian package wamerican)")
                                        .arg(QLatin1String(PassphraseGenerator::kDefaultWordList)));
        const QString separator =
            m_args.hasValue(QStringLiteral("separator")) ? m_args.value(QStringLiteral("separator")) : "-";
        secret = generator.generate(words, separator);
    } else {
        int length = 16;
        if (m_args.hasValue(QStringLiteral("length")) &&
            !ParseCount(m_args.value(QStringLiteral("length")), 1, 1000, &length))
            return fail(ExitUsage, QStringLiteral("--length takes a number"));
        const bool upper = !m_args.has(QStringLiteral("no-upper"));
        const bool lower = !m_args.has(QStringLiteral("no-lower"));
        const bool special = !m_args.has(QStringLiteral("no-special"));
        const bool digits = !m_args.has(QStringLiteral("no-digits"));
        if (!upper && !lower && !special && !digits)
            return fail(ExitUsage, QStringLiteral("every character class is left out"));
        secret = MRVPassword::Instance()->GenerateRandomPassword(length, upper, lower, special, digits);
        if (secret.size() != length)
            m_err << "morvane-cli: note: the generator made " << secret.size() << " characters, not " << length << '\n';
    }
    if (m_args.json)
        printJson(QJsonObject{{QStringLiteral("password"), secret}});
    else
        m_out << secret << '\n';
    return ExitOk;
}

int MorvaneCli::cmdExport()
{
    const QString path = QFileInfo(m_args.positional.value(0)).absoluteFilePath();
    const QString format = FileFormat(m_args, path);
    const bool ok = format == QLatin1String("CSV") ? m_vault->exportCSV(path) : m_vault->exportMRVE(path);
    if (!ok)
        return fail(ExitFailed, QStringLiteral("could not write %1").arg(path));
    m_out << "Exported to " << path << ".\n";
    return ExitOk;
}

int MorvaneCli::cmdImport()
{
    const QString path = QFileInfo(m_args.positional.value(0)).absoluteFilePath();
    if (!QFileInfo(path).isFile())
        return fail(ExitFailed, QStringLiteral("no file %1").arg(path));
    const int before = loadRecords(false).size();
    const bool ok = m_vault->ImportFromFile(path, FileFormat(m_args, path));
    const int added = loadRecords(false).size() - before;
    if (!ok)
        return fail(ExitFailed, QStringLiteral("could not import %1 (%2 records added)").arg(path).arg(added));
    if (m_args.json)
        printJson(QJsonObject{{QStringLiteral("imported"), added}});
    else
        m_out << "Imported " << added << " records.\n";
    return ExitOk;
}

int MorvaneCli::cmdBackup()
{
    const QString path = QFileInfo(m_args.positional.value(0)).absoluteFilePath();
    if (QFileInfo::exists(path))
        return fail(ExitFailed, QStringLiteral("%1 exists; it is not replaced").arg(path));
    m_environment->setNextFileAnswer(path);
    if (m_vault->BackupMRVDFile().isEmpty())
        return fail(ExitFailed, QStringLiteral("could not write the backup %1").arg(path));
    m_out << "Backed up to " << path << ".\n";
    return ExitOk;
}

int MorvaneCli::cmdPasswd()
{
    QString newPassword;
    const int read = readSecret(QStringLiteral("New master password: "), true, &newPassword);
    if (read != ExitOk)
        return read;
    if (newPassword.isEmpty())
        return fail(ExitUsage, QStringLiteral("the new master password is empty"));
    const bool ok = m_vault->resetPassword(newPassword);
    newPassword.fill(QLatin1Char('\0'));
    if (!ok)
        return fail(ExitFailed, QStringLiteral("could not change the master password; it is unchanged"));
    m_out << "Changed the master password.\n";
    return ExitOk;
}

int MorvaneCli::cmdSync()
{
    const QString action = m_args.positional.value(0);
    MRVSync engine(accountEmail(), QString(), QString(), m_vault.get());
    if (!engine.hasClient())
        return fail(ExitFailed, QStringLiteral("the vault has no supported cloud drive"));
    engine.checkNewer();
    const int result = engine.checkResult();
    QString state;
    switch (result) {
    case 1:
        state = QStringLiteral("the cloud copy is newer");
        break;
    case -1:
        state = QStringLiteral("the local copy is newer, or there is no cloud copy");
        break;
    case -2:
        state = QStringLiteral("the cloud copy was written by a newer version of Morvane");
        break;
    default:
        state = QStringLiteral("both copies are in step, or the cloud could not be reached");
        break;
    }
    if (action == QLatin1String("check")) {
        if (m_args.json)
            printJson(QJsonObject{{QStringLiteral("result"), result}, {QStringLiteral("state"), state}});
        else
            m_out << state << '\n';
        return ExitOk;
    }
    const bool force = m_args.has(QStringLiteral("force"));
    if (action == QLatin1String("upload")) {
        if ((result == 1 || result == -2) && !force)
            return fail(ExitFailed, QStringLiteral("not uploaded: %1 (--force uploads anyway)").arg(state));
        if (result == 0 && !force) {
            m_out << "Nothing to upload: " << state << ".\n";
            return ExitOk;
        }
        engine.uploadVault();
        if (engine.outcome() == QLatin1String(MRVSync::kLocalDamaged))
            return failDamaged();
        if (!engine.uploadOk())
            return fail(ExitFailed, QStringLiteral("the upload failed"));
        m_out << "Uploaded the vault.\n";
        return ExitOk;
    }
    if (result == -2)
        return fail(ExitFailed, QStringLiteral("not downloaded: %1").arg(state));
    if (result == -1 && !force)
        return fail(ExitFailed, QStringLiteral("not downloaded: %1 (--force downloads anyway)").arg(state));
    if (result == 0 && !force) {
        m_out << "Nothing to download: " << state << ".\n";
        return ExitOk;
    }
    engine.downloadVault();
    if (engine.outcome() == QLatin1String(MRVSync::kCloudDamaged))
        return fail(ExitFailed, QStringLiteral("the cloud copy is damaged; the vault is unchanged"));
    if (engine.outcome() == QLatin1String(MRVSync::kCloudOlder))
        return fail(
            ExitFailed,
            QStringLiteral("the cloud copy is older than one this machine already has; the vault is unchanged"));
    if (!engine.downloadOk())
        return fail(ExitFailed, QStringLiteral("the download failed; the vault is unchanged"));
    m_out << "Downloaded the cloud copy.\n";
    return ExitOk;
}
