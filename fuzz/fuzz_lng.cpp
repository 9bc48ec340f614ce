// A language file as the program reads it: the settings head (LANGUAGE/ID) and the translation
// part after the marker, looked up for a few keys.

#include "common/SystemUtils.h"
#include "common/ZNTLng.h"
#include "fuzz/FuzzSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::App();
    static QTemporaryDir* temp = [] {
        auto* dir = new QTemporaryDir;
        QDir().mkpath(dir->path() + QStringLiteral("/lng/en"));
        SetCommandLineArguments({QStringLiteral("morvane"), QStringLiteral("/lng=en")});
        ZNTLng::SetMessageHandler([](const QString&, const QString&) {});
        return dir;
    }();
    const QString lngDir = temp->path() + QStringLiteral("/lng/");
    QFile file(lngDir + QStringLiteral("en/language.lng"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        fuzzsupport::Fail("the language file cannot be written");
    file.write(fuzzsupport::Bytes(data, size));
    file.close();

    ZNTLng lng(lngDir, [] { return QStringLiteral("en-US"); });
    (void)lng.LanguageId();
    for (const char* key : {"title", "#idx_All", "", "#field_User name"})
        (void)lng.TranslateText(QString::fromLatin1(key), QStringLiteral("DEFAULT"));
    // The translation part alone, as the pages' lookups read it.
    (void)ZNTLng::TranslateFromText(QString::fromUtf8(fuzzsupport::Bytes(data, size)), QStringLiteral("title"),
                                    QStringLiteral("DEFAULT"));
    return 0;
}
