#include "vault/MRVImport_CSV.h"

#include "common/ZNTLog.h"
#include "vault/CsvText.h"
#include "vault/ImportTextReader.h"
#include "vault/MRVData.h"
#include "vault/OtpAuthUri.h"
#include "vault/Record.h"
#include "vault/VaultText.h"

#include <QHash>
#include <QSet>
#include <QUrl>

namespace {

// A white key on a transparent 48 x 48 background; the record's colour shows behind it.
const char kDefaultIconPng[] =
    "iVBORw0KGgoAAAANSUhEUgAAADAAAAAwCAYAAABXAvmHAAAAcklEQVR42u3XQQqAMAxE0d7/"
    "0nHvRqiTdKb8txSFfFDbrgUAAADEqA+xg1uH1Kbo4S0iSsQuQHW/1fB2EX+GuDJg/FsigACzgJ1n39cifqOygFML2UhA57srDTixmWtZ/CY3cW2rd/"
    "SB5oojJQAAACD3AFndQwSo+zQoAAAAAElFTkSuQmCC";

const QString kIconColour = QStringLiteral("#008000");

// The field kinds of the pages.
const QString kTypeText = QStringLiteral("1");
const QString kTypePassword = QStringLiteral("2");
const QString kTypeUrl = QStringLiteral("3");
const QString kTypeTotp = Field::KindCode(FieldKind::Totp);
// The kind the headerless layout has always given its fields.
const QString kTypeHeaderless = QStringLiteral("6");

QString Normalized(const QString& name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        if (c != QLatin1Char('_') && !c.isSpace())
            out += c.toLower();
    }
    return out;
}

using Role = MRVImport_CSV::Role;

const QHash<QString, Role>& RoleNames()
{
    static const QHash<QString, Role> names{
        {QStringLiteral("title"), Role::Title},
        {QStringLiteral("name"), Role::Title},
        {QStringLiteral("user"), Role::UserName},
        {QStringLiteral("username"), Role::UserName},
        {QStringLiteral("login"), Role::UserName},
        {QStringLiteral("loginusername"), Role::UserName},
        {QStringLiteral("password"), Role::Password},
        {QStringLiteral("pass"), Role::Password},
        {QStringLiteral("loginpassword"), Role::Password},
        {QStringLiteral("url"), Role::Url},
        {QStringLiteral("website"), Role::Url},
        {QStringLiteral("uri"), Role::Url},
        {QStringLiteral("loginuri"), Role::Url},
        {QStringLiteral("notes"), Role::Notes},
        {QStringLiteral("note"), Role::Notes},
        {QStringLiteral("extra"), Role::Notes},
        {QStringLiteral("comments"), Role::Notes},
        {QStringLiteral("group"), Role::Group},
        {QStringLiteral("folder"), Role::Group},
        {QStringLiteral("grouping"), Role::Group},
        {QStringLiteral("category"), Role::Group},
        {QStringLiteral("totp"), Role::Totp},
        {QStringLiteral("otp"), Role::Totp},
        {QStringLiteral("logintotp"), Role::Totp},
        {QStringLiteral("otpauth"), Role::Totp},
        {QStringLiteral("favorite"), Role::Favorite},
        {QStringLiteral("favourite"), Role::Favorite},
        {QStringLiteral("fav"), Role::Favorite},
        {QStringLiteral("fields"), Role::FieldLines},
    };
    return names;
}

// Columns the managers' exports hold besides the roles; they count towards recognising a
// header row and are kept as text fields.
const QSet<QString>& KnownOtherNames()
{
    static const QSet<QString> names{
        QStringLiteral("type"),
        QStringLiteral("reprompt"),
        QStringLiteral("icon"),
        QStringLiteral("lastmodified"),
        QStringLiteral("created"),
        QStringLiteral("httprealm"),
        QStringLiteral("formactionorigin"),
        QStringLiteral("guid"),
        QStringLiteral("timecreated"),
        QStringLiteral("timelastused"),
        QStringLiteral("timepasswordchanged"),
        QStringLiteral("tags"),
        QStringLiteral("archived"),
    };
    return names;
}

bool IsTrue(const QString& value)
{
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("1") || v == QLatin1String("true") || v == QLatin1String("yes");
}

QString HostOf(const QString& url)
{
    const QString trimmed = url.trimmed();
    if (trimmed.isEmpty())
        return QString();
    QUrl parsed(trimmed);
    if (parsed.host().isEmpty())
        parsed = QUrl::fromUserInput(trimmed);
    return parsed.host();
}

} // namespace

MRVImport_CSV::MRVImport_CSV(const QString& filePath, MRVData* store) : MRVImport(filePath, store) {}

MRVImport_CSV::~MRVImport_CSV() = default;

QString MRVImport_CSV::DefaultIcon()
{
    static const QString icon = QStringLiteral("data:image/png;base64,") + QLatin1String(kDefaultIconPng);
    return icon;
}

MRVImport_CSV::Role MRVImport_CSV::RoleOf(const QString& headerName)
{
    return RoleNames().value(Normalized(headerName), Role::Other);
}

QVector<MRVImport_CSV::Role> MRVImport_CSV::HeaderRoles(const QStringList& row)
{
    QVector<Role> roles;
    QSet<int> taken;
    int known = 0;
    int unknown = 0;
    int main = 0; // title, user name, url
    bool password = false;
    for (const QString& cell : row) {
        const QString name = Normalized(cell);
        Role role = RoleNames().value(name, Role::Other);
        // A role named twice keeps its first column; the second is a plain field.
        if (role != Role::Other && taken.contains(int(role)))
            role = Role::Other;
        if (role != Role::Other) {
            taken.insert(int(role));
            ++known;
            password = password || role == Role::Password;
            if (role == Role::Title || role == Role::UserName || role == Role::Url)
                ++main;
        } else if (KnownOtherNames().contains(name)) {
            ++known;
        } else if (!name.isEmpty()) {
            ++unknown;
        }
        roles << role;
    }
    // A data row of the headerless layout holds values beside its names, so most of its cells
    // are no column names: a header has at least twice as many known names as unknown ones.
    const bool header = main >= 1 && (password || main >= 2) && known >= 2 && unknown * 2 <= known;
    return header ? roles : QVector<Role>();
}

QString MRVImport_CSV::LayoutName(const QStringList& header)
{
    QStringList names;
    for (const QString& cell : header)
        names << Normalized(cell);
    auto has = [&names](std::initializer_list<const char*> wanted) {
        for (const char* name : wanted) {
            if (!names.contains(QLatin1String(name)))
                return false;
        }
        return true;
    };
    if (has({"loginuri", "loginusername", "loginpassword"}))
        return QStringLiteral("bitwarden");
    if (has({"httprealm", "formactionorigin", "guid"}))
        return QStringLiteral("firefox");
    if (has({"group", "title", "username", "password", "url", "notes"}))
        return QStringLiteral("keepassxc");
    if (has({"grouping", "extra", "fav"}))
        return QStringLiteral("lastpass");
    if (has({"title", "website", "username", "password"}))
        return QStringLiteral("1password");
    if (has({"name", "url", "username", "password", "note"}))
        return QStringLiteral("chrome");
    return QStringLiteral("generic");
}

void MRVImport_CSV::addTotpField(FieldsText* content, const QString& name, const QString& value, const QString& title,
                                 const QString& userName)
{
    const OtpAuthUri uri = OtpAuthUri::Parse(value);
    // A column that holds no code the vault can make is kept as it was, hidden.
    if (!uri.isValid()) {
        content->addField(name, kTypePassword, value);
        return;
    }
    // Managers write the otpauth URI itself, or a bare secret (Bitwarden, LastPass) that
    // becomes one named after the record. A URI is kept letter for letter.
    if (value.trimmed().startsWith(QLatin1String("otpauth://"), Qt::CaseInsensitive)) {
        content->addField(name, kTypeTotp, value.trimmed());
        return;
    }
    OtpAuthUri named = uri;
    named.issuer = title.trimmed();
    named.account = userName.trimmed();
    content->addField(name, kTypeTotp, named.toString());
}

MRVImport::Record MRVImport_CSV::headerlessRecord(const QStringList& columns) const
{
    const int k = columns.size();
    // The export writes the note as its last pair under the note heading; a line whose pairs
    // end without that heading holds fields only. A line with an unpaired column keeps the
    // reading of the last two columns as heading and note.
    const bool hasNote = k >= 3 && (k % 2 == 0 || isNoteHeading(columns.at(k - 2)));
    const int pairsEnd = hasNote ? k - 2 : k;
    FieldsText content;
    for (int i = 1; i + 1 < pairsEnd; i += 2) {
        const QString name = WithoutNul(columns.at(i));
        if (OtpAuthUri::IsOtpFieldName(name))
            addTotpField(&content, name, WithoutNul(columns.at(i + 1)), WithoutNul(columns.at(0)), QString());
        else
            content.addField(name, isPasswordFieldName(name) ? kTypePassword : kTypeHeaderless,
                             WithoutNul(columns.at(i + 1)));
    }
    // Note texts are kept as Base64, as the pages and the export read them.
    if (hasNote)
        content.setNote(Base64Utf8(WithoutNul(columns.at(k - 1))));
    Record record;
    record.title = WithoutNul(k > 0 ? columns.at(0) : QString());
    record.icon = DefaultIcon();
    record.iconBGColor = kIconColour;
    record.content = content.text();
    return record;
}

bool MRVImport_CSV::headerRecord(const QStringList& columns, Record* record)
{
    QString byRole[int(Role::FieldLines) + 1];
    QVector<int> otherColumns;
    int fieldLinesColumn = -1;
    bool anyValue = false;
    for (int i = 0; i < columns.size(); ++i) {
        if (columns.at(i).isEmpty())
            continue;
        anyValue = true;
        const Role role = i < m_roles.size() ? m_roles.at(i) : Role::Other;
        if (role == Role::Other)
            otherColumns << i;
        else if (role == Role::FieldLines)
            fieldLinesColumn = i;
        else
            byRole[int(role)] = WithoutNul(columns.at(i));
    }
    if (!anyValue)
        return false;
    auto value = [&byRole](Role role) -> const QString& { return byRole[int(role)]; };

    FieldsText content;
    if (!value(Role::UserName).isEmpty())
        content.addField(m_userNameField, kTypeText, value(Role::UserName));
    if (!value(Role::Password).isEmpty())
        content.addField(m_passwordField, kTypePassword, value(Role::Password));
    if (!value(Role::Url).isEmpty())
        content.addField(m_websiteField, kTypeUrl, value(Role::Url));
    if (!value(Role::Totp).isEmpty())
        addTotpField(&content, QStringLiteral("TOTP"), value(Role::Totp), value(Role::Title), value(Role::UserName));
    if (fieldLinesColumn >= 0) {
        // "name: value" per line.
        const QString lines = WithoutNul(columns.at(fieldLinesColumn));
        for (const QString& line : lines.split(QLatin1Char('\n'))) {
            const QString entry = line.endsWith(QLatin1Char('\r')) ? line.chopped(1) : line;
            if (entry.trimmed().isEmpty())
                continue;
            const int colon = entry.indexOf(QLatin1Char(':'));
            if (colon < 0) {
                content.addField(m_header.at(fieldLinesColumn).trimmed(), kTypeText, entry);
            } else {
                const QString rest = entry.mid(colon + 1);
                content.addField(entry.left(colon).trimmed(), kTypeText,
                                 rest.startsWith(QLatin1Char(' ')) ? rest.mid(1) : rest);
            }
        }
    }
    for (const int i : otherColumns) {
        QString name = i < m_header.size() ? WithoutNul(m_header.at(i)).trimmed() : QString();
        if (name.isEmpty())
            name = QStringLiteral("Column %1").arg(i + 1);
        content.addField(name, kTypeText, WithoutNul(columns.at(i)));
    }
    if (!value(Role::Notes).isEmpty())
        content.setNote(Base64Utf8(value(Role::Notes)));

    record->title = value(Role::Title);
    if (record->title.trimmed().isEmpty())
        record->title = HostOf(value(Role::Url));
    if (record->title.trimmed().isEmpty())
        record->title = QStringLiteral("Untitled");
    const QString& group = value(Role::Group);
    if (!group.isEmpty()) {
        const int id = labelId(group);
        if (id < 0)
            return false;
        record->labels = QStringLiteral(",%1,").arg(id);
    }
    record->star = IsTrue(value(Role::Favorite)) ? 1 : 0;
    record->icon = DefaultIcon();
    record->iconBGColor = kIconColour;
    record->content = content.text();
    return true;
}

bool MRVImport_CSV::Import()
{
    const QString tag = QStringLiteral("MRVImport_CSV::Import");
    ImportTextReader text(m_filePath);
    if (!openSource(text))
        return false;
    CsvReader reader([&text](QString& out) { return text.readPiece(out); }, kMaxValueLength, kMaxRowLength);
    QStringList row;
    auto read = [&]() {
        const CsvReader::Result result = reader.next(row);
        if (result == CsvReader::Result::ValueTooLong)
            fail(MRVImportResult::Error::ValueTooLarge, reader.rowLine());
        else if (result == CsvReader::Result::RowTooLong)
            fail(MRVImportResult::Error::RowTooLarge, reader.rowLine());
        else if (result == CsvReader::Result::End && text.error())
            fail(MRVImportResult::Error::Unreadable, reader.rowLine());
        return result == CsvReader::Result::Row;
    };
    if (!read()) {
        fail(MRVImportResult::Error::Empty);
        return finishWriting();
    }
    // JSON, XML and HTML files are not CSV, even though any text splits into columns.
    const QString first = row.join(QLatin1Char(',')).trimmed();
    if (first.startsWith(QLatin1Char('{')) || first.startsWith(QLatin1String("[{")) ||
        first.startsWith(QLatin1Char('<'))) {
        fail(MRVImportResult::Error::NotCsv, reader.rowLine());
        return finishWriting();
    }
    if (!beginWriting())
        return finishWriting();
    ZNTLog::Instance()->LogDebug(tag, __LINE__, QStringLiteral("Start import Password."));
    m_roles = HeaderRoles(row);
    bool haveRow = true;
    if (!m_roles.isEmpty()) {
        m_header = row;
        m_result.layout = LayoutName(row);
        m_userNameField = translate(QStringLiteral("#field_User name"), QStringLiteral("User name"));
        m_passwordField = translate(QStringLiteral("#field_Password"), QStringLiteral("Password"));
        m_websiteField = translate(QStringLiteral("#field_Website"), QStringLiteral("Website"));
        haveRow = read();
    }
    for (; haveRow && m_result.ok(); haveRow = read()) {
        Record record;
        if (m_roles.isEmpty()) {
            record = headerlessRecord(row);
        } else if (!headerRecord(row, &record)) {
            if (m_result.ok())
                skip(QStringLiteral("empty"));
            continue;
        }
        if (!addRecord(record))
            break;
    }
    ZNTLog::Instance()->LogDebug(tag, __LINE__, QStringLiteral("End import Password."));
    return finishWriting();
}
