#pragma once

// Helpers shared by the files that implement MRVData; not part of the store's interface.

#include "common/ZNTLog.h"
#include "vault/EventPump.h"
#include "vault/VaultText.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <functional>

// Debug lines carry the tags and texts the log readers know, not the compiler's function names.
#define VAULT_LOG(tag, message) ZNTLog::Instance()->LogDebug(QStringLiteral(tag), __LINE__, (message))

namespace MRVDataInternal {
const QString kConnectionName = QStringLiteral("MRVConnect");
const QString kTestConnectionName = QStringLiteral("MRVConnect_Test");
const QString kDriverName = QStringLiteral("ZNTSQLITE");
const QString kDriverUser = QStringLiteral("MRVUSER");
const QString kDataFileName = QStringLiteral("Data.mrvd");

const char* const kUserColumns[] = {"id",          "Email",      "Phone",          "Password",       "VerifyCode",
                                    "ReCoverTime", "CreateTime", "LastModifyTime", "CloudDriveInfo", "ExternSeting"};

inline void PumpEvents()
{
    EventPump::runPending();
}

/// The clock a test put in place of the system's (MRVData::setClockForTesting), or null.
std::function<qint64()>& TestClock();

inline qint64 NowMSecs()
{
    const std::function<qint64()>& clock = TestClock();
    return clock ? clock() : QDateTime::currentMSecsSinceEpoch();
}

inline QString NowMSecsText()
{
    return QString::number(NowMSecs());
}

inline qint64 NowSeconds()
{
    return NowMSecs() / 1000;
}

/// The canonical name of a tb_user column, or empty text for anything else.
inline QString UserColumnName(const QString& column)
{
    for (const char* name : kUserColumns) {
        if (column.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return QLatin1String(name);
    }
    return QString();
}

/// An id given as text, bound as a number when it is one.
inline QVariant IdValue(const QString& id)
{
    bool ok = false;
    const qlonglong number = id.trimmed().toLongLong(&ok);
    return ok ? QVariant(number) : QVariant(id);
}

inline int IntOrZero(const QString& text)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok);
    return ok ? number : 0;
}

/// The JSON object of a settings column, or false when a non-empty text is not an object.
inline bool ParseSettingsObject(const QString& text, QJsonObject* object)
{
    *object = QJsonObject();
    if (text.isEmpty())
        return true;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    *object = document.object();
    return true;
}

inline QString OnlyDigits(const QString& text)
{
    QString digits;
    for (const QChar c : text) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
    }
    return digits;
}

/// The local part (before the first "@") and the domain (up to a second "@") of an address;
/// an address without "@" is all local part with an empty domain.
inline void SplitEmail(const QString& email, QString* local, QString* domain)
{
    const int at = email.indexOf(QLatin1Char('@'));
    if (at < 0) {
        *local = email;
        domain->clear();
        return;
    }
    *local = email.left(at);
    const QString rest = email.mid(at + 1);
    const int second = rest.indexOf(QLatin1Char('@'));
    *domain = second < 0 ? rest : rest.left(second);
}

/// The cloud-drive settings object. "SyncPending" is written only while the vault holds a change
/// that no sync has carried yet, so a vault without pending changes reads as it always did.
inline QString CloudDriveInfoText(const QString& counter, const QString& localName, const QString& driveName,
                                  bool syncPending = false)
{
    QString text = QStringLiteral("{\"Counter\":%1,\"SystemLocalName\":%2,\"CloudDriveName\":%3")
                       .arg(JsonQuoted(counter), JsonQuoted(localName), JsonQuoted(driveName));
    if (syncPending)
        text += QStringLiteral(",\"SyncPending\":\"1\"");
    return text + QLatin1Char('}');
}

inline QString ExternSetingText(const QString& lastVerifyCode)
{
    return QStringLiteral("{\"LastVerifyCode\":%1}").arg(JsonQuoted(lastVerifyCode));
}

/// Whether plain has the shape of one JSON object: balanced braces and brackets, closed
/// strings, no control characters, and outside strings only the characters JSON allows.
/// One pass without allocation; text decrypted under another key practically never passes.
inline bool LooksLikeJsonObject(const QString& plain)
{
    const int n = plain.size();
    if (n < 2 || plain.at(0) != QLatin1Char('{'))
        return false;
    const QChar* c = plain.constData();
    int depth = 0;
    bool inString = false;
    for (int i = 0; i < n; ++i) {
        const ushort u = c[i].unicode();
        if (inString) {
            if (u < 0x20)
                return false;
            if (u == '\\')
                ++i;
            else if (u == '"')
                inString = false;
            continue;
        }
        switch (u) {
        case '"':
            inString = true;
            break;
        case '{':
        case '[':
            ++depth;
            break;
        case '}':
        case ']':
            if (--depth < 0)
                return false;
            if (depth == 0 && i != n - 1)
                return false;
            break;
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case ',':
        case ':':
        case '-':
        case '+':
        case '.':
            break;
        default:
            if (!((u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || u == 'E'))
                return false;
        }
    }
    return depth == 0 && !inString;
}

/// A decrypted field object as it goes into a list: the text itself when it has the shape of
/// a JSON object, else an empty object, so one unreadable record never makes the whole list
/// unreadable.
inline QString FieldsSlot(const QString& plain)
{
    return LooksLikeJsonObject(plain) ? plain : QStringLiteral("{}");
}

} // namespace MRVDataInternal
