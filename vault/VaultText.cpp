#include "vault/VaultText.h"

#include <QJsonArray>
#include <QLocale>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

QString Base64Utf8(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("");
    return QString::fromLatin1(text.toUtf8().toBase64());
}

QString FromBase64Utf8(const QString& base64)
{
    if (base64.isEmpty())
        return QStringLiteral("");
    return QString::fromUtf8(QByteArray::fromBase64(base64.toLatin1()));
}

QString JsonQuoted(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    AppendJsonQuoted(out, text);
    return out;
}

void AppendJsonQuoted(QString& out, const QString& text)
{
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
}

namespace {

QString NumberText(double number)
{
    // Whole numbers within the exact range of a double are written without fraction or exponent.
    if (std::isfinite(number) && std::floor(number) == number && std::fabs(number) <= 9007199254740992.0)
        return QString::number(qint64(number));
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString JsonValueText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return NumberText(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

namespace {

void AppendJson(QString& out, const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        std::vector<std::pair<QString, QJsonValue>> members;
        members.reserve(size_t(object.size()));
        for (auto it = object.constBegin(); it != object.constEnd(); ++it)
            members.emplace_back(it.key(), it.value());
        std::sort(members.begin(), members.end(),
                  [](const std::pair<QString, QJsonValue>& a, const std::pair<QString, QJsonValue>& b) {
                      return a.first < b.first;
                  });
        out += QLatin1String("{ ");
        for (size_t i = 0; i < members.size(); ++i) {
            if (i > 0)
                out += QLatin1String(", ");
            AppendJsonQuoted(out, members[i].first);
            out += QLatin1String(" : ");
            AppendJson(out, members[i].second);
        }
        out += QLatin1String(" }");
        break;
    }
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        out += QLatin1String("[ ");
        for (int i = 0; i < array.size(); ++i) {
            if (i > 0)
                out += QLatin1String(", ");
            AppendJson(out, array.at(i));
        }
        out += QLatin1String(" ]");
        break;
    }
    case QJsonValue::String:
        AppendJsonQuoted(out, value.toString());
        break;
    case QJsonValue::Double:
        out += NumberText(value.toDouble());
        break;
    case QJsonValue::Bool:
        out += value.toBool() ? QLatin1String("true") : QLatin1String("false");
        break;
    default:
        out += QLatin1String("null");
    }
}

} // namespace

QString SerializeJsonValue(const QJsonValue& value)
{
    QString out;
    out.reserve(256);
    AppendJson(out, value);
    return out;
}
