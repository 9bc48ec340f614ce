#include "common/ZNTLng.h"

#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "common/ZNTInfoCollecter.h"
#include "common/ZNTLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QSettings>
#include <cstdio>
#include <memory>

namespace {

const QString kMarker = QStringLiteral("/*{translate below}*/");
// The marker's 21 characters and the one behind it (the line feed) are skipped.
constexpr int kTranslationOffset = 22;

ZNTLng::MessageHandler& messageHandler()
{
    static ZNTLng::MessageHandler handler;
    return handler;
}

// A language code names one folder below the lng folder; anything that could lead elsewhere
// (separators, "." or "..") counts as no code.
bool isFolderName(const QString& code)
{
    return !code.isEmpty() && code != QLatin1String(".") && code != QLatin1String("..") &&
           !code.contains(QLatin1Char('/')) && !code.contains(QLatin1Char('\\'));
}

void requestQuit()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // Queued, so that a request made before any event loop runs is not lost: the next loop to
    // run (the current one, when there is one) delivers it.
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace

ZNTLng::ZNTLng(const QString& lngDir, LocaleSource localeSource)
    : m_lngDir(lngDir), m_localeSource(std::move(localeSource))
{
    if (!m_localeSource)
        m_localeSource = [] { return SystemLocaleName(); };
}

ZNTLng::~ZNTLng() = default;

ZNTLng* ZNTLng::Instance()
{
    static std::unique_ptr<ZNTLng> instance(new ZNTLng());
    return instance.get();
}

QString ZNTLng::LngDir()
{
    static QString dir;
    // Kept only once the application object exists and can name its folder.
    if (dir.isEmpty() && QCoreApplication::instance())
        dir = QCoreApplication::applicationDirPath() + QStringLiteral("/lng/");
    return dir.isEmpty() ? QStringLiteral("./lng/") : dir;
}

QString ZNTLng::GetLngFilePath()
{
    if (!m_filePath.isEmpty())
        return m_filePath;

    QString code = GetCommandLineValue(QStringLiteral("/lng"));
    if (code.isEmpty())
        code = OptionsStore::Lng();
    if (isFolderName(code))
        m_filePath = m_lngDir + code + QStringLiteral("/language.lng");
    if (m_filePath.isEmpty() || !QFileInfo(m_filePath).isFile())
        m_filePath = m_lngDir + ResolveLanguageCode(code) + QStringLiteral("/language.lng");
    if (!QFileInfo(m_filePath).isFile()) {
        MRV_LOG(QStringLiteral("No language file at ") + m_filePath);
        const MessageHandler& handler = messageHandler();
        if (handler)
            handler(ZNTInfoCollecter::ApplicationName(), MissingFileMessage());
        else
            std::fprintf(stderr, "%s\n", MissingFileMessage().toLocal8Bit().constData());
        requestQuit();
    }
    return m_filePath;
}

QString ZNTLng::GetLngFileDir()
{
    const QString path = GetLngFilePath();
    return path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString ZNTLng::GetTranslationText()
{
    if (!m_translationText.isEmpty())
        return m_translationText;
    QFile file(GetLngFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return m_translationText;
    QByteArray bytes = file.readAll();
    const int zero = bytes.indexOf('\0');
    if (zero >= 0)
        bytes.truncate(zero);
    const QString text = QString::fromUtf8(bytes);
    // Without a marker indexOf gives -1 and the text kept starts at character 21.
    m_translationText = text.mid(text.indexOf(kMarker) + kTranslationOffset);
    return m_translationText;
}

QString ZNTLng::GetLanguageId()
{
    return Instance()->LanguageId();
}

QString ZNTLng::LanguageId()
{
    if (m_languageId.isEmpty()) {
        QSettings head(GetLngFilePath(), QSettings::IniFormat);
        head.setIniCodec("UTF-8");
        m_languageId = head.value(QStringLiteral("LANGUAGE/ID")).toString();
    }
    return m_languageId;
}

QStringList ZNTLng::ListLanguageFiles()
{
    QStringList files;
    QDirIterator it(m_lngDir, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        if (info.suffix().compare(QLatin1String("lng"), Qt::CaseInsensitive) == 0)
            files.append(info.absoluteFilePath());
    }
    return files;
}

QString ZNTLng::Translate(const QString& key, const QString& defaultText)
{
    return Instance()->TranslateText(key, defaultText);
}

QString ZNTLng::TranslateText(const QString& key, const QString& defaultText)
{
    return TranslateFromText(GetTranslationText(), key, defaultText);
}

QString ZNTLng::TranslateFromText(const QString& translationText, const QString& key, const QString& defaultText)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(translationText.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().isEmpty())
        return defaultText;
    const QJsonArray entry = document.array().first().toObject().value(key).toArray();
    if (entry.isEmpty())
        return defaultText;
    const QJsonObject texts = entry.first().toObject();
    if (texts.isEmpty())
        return defaultText;
    // QJsonObject keeps its members in ascending key order.
    return texts.begin().value().toVariant().toString();
}

QString ZNTLng::ResolveLanguageCode(const QString& code)
{
    const QDir dir(m_lngDir);
    const QString prefix = code.left(2);
    if (isFolderName(prefix) && QFileInfo(dir.filePath(prefix)).isDir())
        return prefix;
    const QString systemLocale = m_localeSource();
    if (code != systemLocale) {
        if (isFolderName(systemLocale) && QFileInfo(dir.filePath(systemLocale)).isDir())
            return systemLocale;
        return ResolveLanguageCode(systemLocale);
    }
    return QStringLiteral("en");
}

ZNTLng::MessageHandler ZNTLng::SetMessageHandler(MessageHandler handler)
{
    MessageHandler previous = messageHandler();
    messageHandler() = std::move(handler);
    return previous;
}

QString ZNTLng::MissingFileMessage()
{
    return QStringLiteral("Error to load language file!");
}
