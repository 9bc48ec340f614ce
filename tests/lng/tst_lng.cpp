#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "common/ZNTLng.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QString kGoodPart =
    QStringLiteral("[{\n  \"title\": [{\"t\": \"Titel\"}],\n  \"#Popmenu_Exit\": [{\"t\": \"Beenden\"}]\n}]\n");

QByteArray languageFile(const QString& id, const QByteArray& part, const QByteArray& lineEnd = "\n")
{
    return "[LANGUAGE]" + lineEnd + "ID=" + id.toUtf8() + lineEnd + "Name=Test" + lineEnd + "/*{translate below}*/" +
           lineEnd + part;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// The keys the program itself translates; every shipped language carries them.
const QStringList kProgramKeys = {QStringLiteral("title"),
                                  QStringLiteral("#Popmenu_Show"),
                                  QStringLiteral("#Popmenu_Homepage"),
                                  QStringLiteral("#Popmenu_Exit"),
                                  QStringLiteral("minitotray"),
                                  QStringLiteral("SampleLabelType"),
                                  QStringLiteral("#OpenExistsMRVData"),
                                  QStringLiteral("#Popmenu_Backup"),
                                  QStringLiteral("#Popmenu_Export"),
                                  QStringLiteral("#NoteTitle"),
                                  QStringLiteral("#SavePicBtnText"),
                                  QStringLiteral("#AddImageBtnText"),
                                  QStringLiteral("SupperImageFilter"),
                                  QStringLiteral("RecoverMailContent")};

// ---- keys the pages look up ----

// Keys a page builds as prefix + name, and the variable holding the array of names that
// completes them somewhere in the page sources.
const QMap<QString, QString> kBuiltKeyLists = {{QStringLiteral("#field_"), QStringLiteral("defaultFieldNames")}};

struct PageKeyScan
{
    QMap<QString, QSet<QString>> defaults; // key -> the default texts the pages give it (may be none)
    QMap<QString, QSet<QString>> keysOfFile;
    QStringList problems; // lookups whose key the scan cannot read
};

QString unescapeJs(const QString& text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += text.at(i);
            continue;
        }
        const QChar next = text.at(++i);
        bool hex = false;
        const ushort code = next == QLatin1Char('u') ? text.mid(i + 1, 4).toUShort(&hex, 16) : 0;
        if (next == QLatin1Char('n')) {
            out += QLatin1Char('\n');
        } else if (hex && i + 4 < text.size()) {
            out += QChar(code);
            i += 4;
        } else {
            out += next;
        }
    }
    return out;
}

QString literalText(const QRegularExpressionMatch& m)
{
    return unescapeJs(m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2));
}

void addKey(PageKeyScan& scan, const QString& file, const QString& key, const QString& defaultText)
{
    QSet<QString>& defaults = scan.defaults[key];
    if (!defaultText.simplified().isEmpty())
        defaults.insert(defaultText.simplified());
    scan.keysOfFile[file].insert(key);
}

// The patterns below are plain string literals: moc misreads raw strings that hold quote characters.

QMap<QString, QString> tagAttributes(const QString& text)
{
    static const QRegularExpression attribute(QStringLiteral("([\\w-]+)\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')"));
    QMap<QString, QString> out;
    auto it = attribute.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out.insert(m.captured(1).toLower(), m.capturedStart(2) >= 0 ? m.captured(2) : m.captured(3));
    }
    return out;
}

// Scans page sources (file name -> text) for the keys of data-tr and data-tr-title attributes and
// of tr(...) / t(...) calls, each with the default text the page shows without a translation.
PageKeyScan scanPageKeys(const QMap<QString, QString>& sources)
{
    static const QRegularExpression tag(QStringLiteral("<([A-Za-z][\\w-]*)(\\s[^<>]*)>"));
    static const QRegularExpression trAttribute(QStringLiteral("\\bdata-tr(?:-title)?\\s*="));
    static const QRegularExpression call(QStringLiteral("(?<![\\w$.])(?:MRV\\.)?(?:tr|t)\\(\\s*"));
    static const QRegularExpression literal(
        QStringLiteral("\\G(?:\"((?:[^\"\\\\\\n]|\\\\.)*)\"|'((?:[^'\\\\\\n]|\\\\.)*)')\\s*"));
    static const QRegularExpression defaultLiteral(
        QStringLiteral("\\G,\\s*(?:\"((?:[^\"\\\\\\n]|\\\\.)*)\"|'((?:[^'\\\\\\n]|\\\\.)*)')\\s*\\)"));
    // The translating functions hand on a key they were given, or read it from the attributes.
    static const QRegularExpression forwarded(QStringLiteral("\\G(?:key\\s*[,)]|[\\w.\\[\\]]*\\.getAttribute\\()"));
    static const QRegularExpression stringItem(QStringLiteral("\"((?:[^\"\\\\]|\\\\.)*)\"|'((?:[^'\\\\]|\\\\.)*)'"));

    PageKeyScan scan;
    QMap<QString, QStringList> names; // prefix -> the names completing it
    for (const QString& text : sources) {
        for (auto list = kBuiltKeyLists.cbegin(); list != kBuiltKeyLists.cend(); ++list) {
            const QRegularExpression assignment(QStringLiteral("\\b") + list.value() +
                                                QStringLiteral("\\s*=\\s*\\[([^\\]]*)\\]"));
            const QRegularExpressionMatch m = assignment.match(text);
            auto items = stringItem.globalMatch(m.captured(1));
            while (m.hasMatch() && items.hasNext())
                names[list.key()] << literalText(items.next());
        }
    }

    for (auto source = sources.cbegin(); source != sources.cend(); ++source) {
        const QString& file = source.key();
        const QString& text = source.value();

        int readAttributes = 0;
        auto tags = tag.globalMatch(text);
        while (tags.hasNext()) {
            const QRegularExpressionMatch m = tags.next();
            const QMap<QString, QString> attributes = tagAttributes(m.captured(2));
            const QString element = m.captured(1).toUpper();
            if (attributes.contains(QStringLiteral("data-tr"))) {
                ++readAttributes;
                QString shown; // an input shows its placeholder, other elements their text
                if (element == QLatin1String("INPUT") || element == QLatin1String("TEXTAREA")) {
                    shown = attributes.value(QStringLiteral("placeholder"));
                } else {
                    const int next = text.indexOf(QLatin1Char('<'), m.capturedEnd());
                    shown = text.mid(m.capturedEnd(), next < 0 ? -1 : next - m.capturedEnd());
                }
                addKey(scan, file, attributes.value(QStringLiteral("data-tr")), shown);
            }
            if (attributes.contains(QStringLiteral("data-tr-title"))) {
                ++readAttributes;
                addKey(scan, file, attributes.value(QStringLiteral("data-tr-title")),
                       attributes.value(QStringLiteral("title")));
            }
        }
        if (text.count(trAttribute) != readAttributes)
            scan.problems << file + QStringLiteral(": a data-tr attribute outside a readable tag");
        if (text.contains(QLatin1String("setAttribute(\"data-tr")) ||
            text.contains(QLatin1String("setAttribute('data-tr")))
            scan.problems << file + QStringLiteral(": a data-tr attribute set by script");

        auto calls = call.globalMatch(text);
        while (calls.hasNext()) {
            const QRegularExpressionMatch m = calls.next();
            if (text.leftRef(m.capturedStart()).trimmed().endsWith(QLatin1String("function")))
                continue; // the definition of a translating function
            const QRegularExpressionMatch key = literal.match(text, m.capturedEnd());
            if (!key.hasMatch()) {
                if (!forwarded.match(text, m.capturedEnd()).hasMatch())
                    scan.problems << file + QStringLiteral(": key not readable in ") +
                                         text.mid(m.capturedStart(), 60).simplified();
                continue;
            }
            if (text.midRef(key.capturedEnd(), 1) == QLatin1String("+")) {
                if (!names.contains(literalText(key)))
                    scan.problems << file + QStringLiteral(": key built from ") + literalText(key);
                for (const QString& name : names.value(literalText(key)))
                    addKey(scan, file, literalText(key) + name, QString());
                continue;
            }
            const QRegularExpressionMatch defaultText = defaultLiteral.match(text, key.capturedEnd());
            addKey(scan, file, literalText(key), defaultText.hasMatch() ? literalText(defaultText) : QString());
        }
    }
    return scan;
}

// The page sources below MORVANE_SOURCE_DIR "/ui": file name relative to it -> text.
QMap<QString, QString> shippedPageSources()
{
    const QDir ui(QStringLiteral(MORVANE_SOURCE_DIR "/ui"));
    QMap<QString, QString> sources;
    QDirIterator it(ui.path(), {QStringLiteral("*.html"), QStringLiteral("*.js")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            sources.insert(ui.relativeFilePath(file.fileName()), QString::fromUtf8(file.readAll()));
    }
    return sources;
}

} // namespace

class TestLng : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void resolution_data();
    void resolution();
    void missingFileQuitsTheApplication();
    void translateFromText_data();
    void translateFromText();
    void languageFileReading_data();
    void languageFileReading();
    void languageIdReadUntilFound();
    void listLanguageFiles();
    void shippedLanguages_data();
    void shippedLanguages();
    void shippedLanguageList();
    void instanceUsesCommandLine();
    void pageKeyScan_data();
    void pageKeyScan();
    void pageKeysOfShippedPages();
    void pageKeysTranslated_data();
    void pageKeysTranslated();

private:
    QStringList m_messages;
    ZNTLng::MessageHandler m_previousHandler;
};

void TestLng::init()
{
    m_messages.clear();
    m_previousHandler = ZNTLng::SetMessageHandler(
        [this](const QString& title, const QString& text) { m_messages << title + QLatin1Char('|') + text; });
    OptionsStore::OpenSettings()->clear();
    SetCommandLineArguments({QStringLiteral("morvane")});
}

void TestLng::cleanup()
{
    ZNTLng::SetMessageHandler(m_previousHandler);
    // A quit request posted by a test must not end a later test's event loop.
    QCoreApplication::processEvents();
}

void TestLng::resolution_data()
{
    QTest::addColumn<QStringList>("languages"); // folders holding a language.lng
    QTest::addColumn<QStringList>("emptyFolders");
    QTest::addColumn<QString>("argument");
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("systemLocale");
    QTest::addColumn<QString>("expected"); // folder chosen; empty = missing-file case

    const QStringList enDe = {QStringLiteral("en"), QStringLiteral("de")};
    QTest::newRow("command line before setting") << enDe << QStringList() << "/lng=de"
                                                 << "en"
                                                 << "en-US"
                                                 << "de";
    QTest::newRow("switch in any case") << enDe << QStringList() << "/LNG=de"
                                        << "en"
                                        << "en-US"
                                        << "de";
    QTest::newRow("setting without command line") << enDe << QStringList() << ""
                                                  << "de"
                                                  << "en-US"
                                                  << "de";
    QTest::newRow("other argument ignored") << enDe << QStringList() << "/lcn=x"
                                            << "de"
                                            << "en-US"
                                            << "de";
    QTest::newRow("command line code without folder skips setting") << enDe << QStringList() << "/lng=fr"
                                                                    << "de"
                                                                    << "en-US"
                                                                    << "en";
    QTest::newRow("zh-TW finds zh") << QStringList{"en", "zh"} << QStringList() << ""
                                    << "zh-TW"
                                    << "en-US"
                                    << "zh";
    QTest::newRow("no code, locale en-US") << QStringList{"en"} << QStringList() << ""
                                           << ""
                                           << "en-US"
                                           << "en";
    QTest::newRow("no code, locale folder") << QStringList{"en", "zh-CN"} << QStringList() << ""
                                            << ""
                                            << "zh-CN"
                                            << "zh-CN";
    QTest::newRow("no code, locale language") << enDe << QStringList() << ""
                                              << ""
                                              << "de-AT"
                                              << "de";
    QTest::newRow("unknown code, locale language") << enDe << QStringList() << ""
                                                   << "pt-BR"
                                                   << "de-CH"
                                                   << "de";
    QTest::newRow("last resort en") << enDe << QStringList() << ""
                                    << ""
                                    << "fr-FR"
                                    << "en";
    QTest::newRow("folder without file") << QStringList{"en"} << QStringList{"de"} << ""
                                         << "de"
                                         << "en-US"
                                         << "";
    QTest::newRow("no language at all") << QStringList() << QStringList() << ""
                                        << ""
                                        << "fr-FR"
                                        << "";
    QTest::newRow("code leading out of the folder") << QStringList{"en"} << QStringList() << ""
                                                    << "../outside"
                                                    << "en-US"
                                                    << "en";
    QTest::newRow("prefix leading out of the folder") << QStringList{"en"} << QStringList() << "/lng=.."
                                                      << ""
                                                      << "en-US"
                                                      << "en";
}

void TestLng::resolution()
{
    QFETCH(QStringList, languages);
    QFETCH(QStringList, emptyFolders);
    QFETCH(QString, argument);
    QFETCH(QString, setting);
    QFETCH(QString, systemLocale);
    QFETCH(QString, expected);

    QTemporaryDir temp;
    QVERIFY(temp.isValid());
    const QString lngDir = temp.path() + QStringLiteral("/app/lng/");
    QVERIFY(QDir().mkpath(lngDir));
    for (const QString& code : languages)
        QVERIFY(writeFile(lngDir + code + QStringLiteral("/language.lng"), languageFile(code, kGoodPart.toUtf8())));
    for (const QString& folder : emptyFolders)
        QVERIFY(QDir().mkpath(lngDir + folder));
    // A language file outside the lng folder that a code must not reach.
    QVERIFY(writeFile(temp.path() + QStringLiteral("/app/outside/language.lng"), languageFile("x", "[]")));
    QVERIFY(writeFile(temp.path() + QStringLiteral("/app/language.lng"), languageFile("y", "[]")));

    QStringList args = {QStringLiteral("morvane")};
    if (!argument.isEmpty())
        args << argument;
    SetCommandLineArguments(args);
    if (!setting.isEmpty())
        OptionsStore::SetLng(setting);

    ZNTLng lng(lngDir, [systemLocale] { return systemLocale; });
    const QString path = lng.GetLngFilePath();
    if (expected.isEmpty()) {
        QCOMPARE(m_messages, QStringList{QStringLiteral("|Error to load language file!")});
        QVERIFY(!QFileInfo(path).isFile());
        QVERIFY(path.startsWith(lngDir));
        QCOMPARE(lng.TranslateText(QStringLiteral("title"), QStringLiteral("Morvane")), QStringLiteral("Morvane"));
    } else {
        QCOMPARE(path, lngDir + expected + QStringLiteral("/language.lng"));
        QCOMPARE(lng.GetLngFileDir(), lngDir + expected + QLatin1Char('/'));
        QCOMPARE(lng.LanguageId(), expected);
        QVERIFY(m_messages.isEmpty());
    }
    // Resolved once: neither a new setting nor a second call changes it or repeats the message.
    OptionsStore::SetLng(QStringLiteral("en"));
    QCOMPARE(lng.GetLngFilePath(), path);
    QVERIFY(m_messages.size() <= 1);
}

void TestLng::missingFileQuitsTheApplication()
{
    QTemporaryDir temp;
    ZNTLng lng(temp.path() + QStringLiteral("/lng/"), [] { return QStringLiteral("en-US"); });
    // The request is made before the loop runs, as at start-up, and still ends it.
    lng.GetLngFilePath();
    QCOMPARE(m_messages.size(), 1);
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
    QCOMPARE(QCoreApplication::exec(), 0);

    // Made while a loop runs, the request ends that loop.
    ZNTLng second(temp.path() + QStringLiteral("/lng/"), [] { return QStringLiteral("en-US"); });
    QTimer::singleShot(0, [&second] { second.GetLngFilePath(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(7); });
    QCOMPARE(QCoreApplication::exec(), 0);
    QCOMPARE(m_messages.size(), 2);
}

void TestLng::translateFromText_data()
{
    QTest::addColumn<QString>("part");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    QTest::newRow("found") << kGoodPart << "#Popmenu_Exit"
                           << "Beenden";
    QTest::newRow("missing key") << kGoodPart << "minitotray"
                                 << "DEFAULT";
    QTest::newRow("key case counts") << kGoodPart << "Title"
                                     << "DEFAULT";
    QTest::newRow("empty inner object") << R"([{"k":[{}]}])"
                                        << "k"
                                        << "DEFAULT";
    QTest::newRow("empty inner array") << R"([{"k":[]}])"
                                       << "k"
                                       << "DEFAULT";
    QTest::newRow("member not an array") << R"([{"k":"text"}])"
                                         << "k"
                                         << "DEFAULT";
    QTest::newRow("first member in key order") << R"([{"k":[{"t":"second","a":"first"}]}])"
                                               << "k"
                                               << "first";
    QTest::newRow("only first array element") << R"([{"k":[{"t":"one"},{"t":"two"}]}])"
                                              << "k"
                                              << "one";
    QTest::newRow("number as text") << R"([{"k":[{"t":5}]}])"
                                    << "k"
                                    << "5";
    QTest::newRow("empty text is a translation") << R"([{"k":[{"t":""}]}])"
                                                 << "k"
                                                 << "";
    QTest::newRow("only the first top element") << R"([{}, {"k":[{"t":"x"}]}])"
                                                << "k"
                                                << "DEFAULT";
    QTest::newRow("top level object") << R"({"k":[{"t":"x"}]})"
                                      << "k"
                                      << "DEFAULT";
    QTest::newRow("empty array") << "[]"
                                 << "k"
                                 << "DEFAULT";
    QTest::newRow("broken json") << R"([{"k":[{"t":"x"}])"
                                 << "k"
                                 << "DEFAULT";
    QTest::newRow("empty text") << ""
                                << "k"
                                << "DEFAULT";
    QTest::newRow("leading line feed") << "\n[{\"k\":[{\"t\":\"x\"}]}]"
                                       << "k"
                                       << "x";
}

void TestLng::translateFromText()
{
    QFETCH(QString, part);
    QFETCH(QString, key);
    QFETCH(QString, expected);
    QCOMPARE(ZNTLng::TranslateFromText(part, key, QStringLiteral("DEFAULT")), expected);
}

void TestLng::languageFileReading_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("expectedPart"); // translation part GetTranslationText keeps
    QTest::addColumn<QString>("expectedTitle");

    const QByteArray good = kGoodPart.toUtf8();
    QTest::newRow("line feeds") << languageFile("en", good) << kGoodPart << "Titel";
    QTest::newRow("windows line ends")
        << languageFile("en", QByteArray(good).replace("\n", "\r\n"), "\r\n")
        << QString(kGoodPart).replace(QStringLiteral("\n"), QStringLiteral("\r\n")).prepend(QLatin1Char('\n'))
        << "Titel";
    const QByteArray noMarker = "[LANGUAGE]\nID=en\n" + good;
    QTest::newRow("no marker") << noMarker << QString::fromUtf8(noMarker).mid(21) << "DEFAULT";
    QTest::newRow("marker in other case")
        << QByteArray("[LANGUAGE]\nID=en\n/*{Translate Below}*/\n" + good)
        << QString::fromUtf8("[LANGUAGE]\nID=en\n/*{Translate Below}*/\n" + good).mid(21) << "DEFAULT";
    QByteArray zeroInside = languageFile("en", good);
    zeroInside.insert(zeroInside.indexOf("Titel"), '\0');
    QTest::newRow("zero byte in the json") << zeroInside << "[{\n  \"title\": [{\"t\": \""
                                           << "DEFAULT";
    QTest::newRow("zero bytes after the json")
        << languageFile("en", good + QByteArray(8, '\0') + "junk") << kGoodPart << "Titel";
    QTest::newRow("zero byte before the marker")
        << QByteArray("[LANGUAGE]\0\nID=en\n/*{translate below}*/\n", 40) + good << ""
        << "DEFAULT";
    QTest::newRow("broken json") << languageFile("en", "[{\"title\": [{\"t\": \"Titel\"}]")
                                 << "[{\"title\": [{\"t\": \"Titel\"}]"
                                 << "DEFAULT";
    QTest::newRow("marker at the very end") << QByteArray("[LANGUAGE]\nID=en\n/*{translate below}*/") << ""
                                            << "DEFAULT";
    QTest::newRow("not utf-8") << languageFile("en", "[{\"title\": [{\"t\": \"\xff\xfe\"}]}]")
                               << "[{\"title\": [{\"t\": \"\uFFFD\uFFFD\"}]}]"
                               << "\uFFFD\uFFFD";
}

void TestLng::languageFileReading()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, expectedPart);
    QFETCH(QString, expectedTitle);

    QTemporaryDir temp;
    const QString lngDir = temp.path() + QStringLiteral("/lng/");
    QVERIFY(writeFile(lngDir + QStringLiteral("en/language.lng"), content));
    SetCommandLineArguments({QStringLiteral("morvane"), QStringLiteral("/lng=en")});
    ZNTLng lng(lngDir, [] { return QStringLiteral("en-US"); });
    QCOMPARE(lng.GetTranslationText(), expectedPart);
    QCOMPARE(lng.TranslateText(QStringLiteral("title"), QStringLiteral("DEFAULT")), expectedTitle);
    QCOMPARE(lng.TranslateText(QStringLiteral("minitotray"), QStringLiteral("We are here.")),
             QStringLiteral("We are here."));
    QVERIFY(m_messages.isEmpty());
}

void TestLng::languageIdReadUntilFound()
{
    QTemporaryDir temp;
    const QString lngDir = temp.path() + QStringLiteral("/lng/");
    const QString path = lngDir + QStringLiteral("de/language.lng");
    QVERIFY(writeFile(path, "[OTHER]\nID=no\n/*{translate below}*/\n[{}]\n"));
    SetCommandLineArguments({QStringLiteral("morvane"), QStringLiteral("/lng=de")});
    ZNTLng lng(lngDir);
    QCOMPARE(lng.LanguageId(), QString());

    // Absent, it is read again; found, it is kept.
    QVERIFY(writeFile(path, "[LANGUAGE]\nName=Deutsch\nID=de-DE\n/*{translate below}*/\n[{}]\n"));
    QCOMPARE(lng.LanguageId(), QStringLiteral("de-DE"));
    QVERIFY(writeFile(path, "[LANGUAGE]\nID=changed-later\n/*{translate below}*/\n[{}]\n"));
    QCOMPARE(lng.LanguageId(), QStringLiteral("de-DE"));
}

void TestLng::listLanguageFiles()
{
    QTemporaryDir temp;
    const QString lngDir = temp.path() + QStringLiteral("/lng/");
    QVERIFY(writeFile(lngDir + QStringLiteral("en/language.lng"), languageFile("en", "[]")));
    QVERIFY(writeFile(lngDir + QStringLiteral("de/LANGUAGE.LNG"), languageFile("de", "[]")));
    QVERIFY(writeFile(lngDir + QStringLiteral("a/b/extra.Lng"), languageFile("x", "[]")));
    QVERIFY(writeFile(lngDir + QStringLiteral("en/samples.data"), "[]"));
    QVERIFY(writeFile(lngDir + QStringLiteral("en/language.lng.bak"), "old"));
    QVERIFY(writeFile(lngDir + QStringLiteral("top.lng"), languageFile("t", "[]")));
    QVERIFY(QFile::link(QStringLiteral("en"), lngDir + QStringLiteral("alias")));

    ZNTLng lng(lngDir);
    const QStringList files = lng.ListLanguageFiles();
    const QSet<QString> expected = {QDir(lngDir).absoluteFilePath(QStringLiteral("en/language.lng")),
                                    QDir(lngDir).absoluteFilePath(QStringLiteral("de/LANGUAGE.LNG")),
                                    QDir(lngDir).absoluteFilePath(QStringLiteral("a/b/extra.Lng")),
                                    QDir(lngDir).absoluteFilePath(QStringLiteral("top.lng"))};
    QCOMPARE(files.size(), expected.size());
    QCOMPARE(QSet<QString>(files.begin(), files.end()), expected);

    QCOMPARE(ZNTLng(temp.path() + QStringLiteral("/none/")).ListLanguageFiles(), QStringList());
}

void TestLng::shippedLanguages_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("exitText"); // a known translation, to see the right file was read
    QTest::newRow("en") << "en"
                        << "en"
                        << "Exit";
    QTest::newRow("zh-CN") << "zh-CN"
                           << "zh-CN"
                           << "退出";
    QTest::newRow("zh alias") << "zh"
                              << "zh-CN"
                              << "退出";
    QTest::newRow("de") << "de"
                        << "de"
                        << "Beenden";
}

// Reads every shipped language file and samples.data beside the test executable with the
// program's own readers.
void TestLng::shippedLanguages()
{
    QFETCH(QString, code);
    QFETCH(QString, id);
    QFETCH(QString, exitText);

    SetCommandLineArguments({QStringLiteral("morvane"), QStringLiteral("/lng=") + code});
    ZNTLng lng(ZNTLng::LngDir(), [] { return QStringLiteral("fr-FR"); });
    QCOMPARE(lng.GetLngFilePath(), ZNTLng::LngDir() + code + QStringLiteral("/language.lng"));
    QVERIFY(m_messages.isEmpty());
    QCOMPARE(lng.LanguageId(), id);

    QSettings head(lng.GetLngFilePath(), QSettings::IniFormat);
    head.setIniCodec("UTF-8");
    QVERIFY(!head.value(QStringLiteral("LANGUAGE/Name")).toString().isEmpty());

    const QString missing = QStringLiteral("\x01missing");
    for (const QString& key : kProgramKeys) {
        const QString text = lng.TranslateText(key, missing);
        QVERIFY2(text != missing && !text.trimmed().isEmpty(), qPrintable(code + QLatin1Char(' ') + key));
        QVERIFY2(!text.contains(QChar::ReplacementCharacter), qPrintable(key));
    }
    QCOMPARE(lng.TranslateText(QStringLiteral("#Popmenu_Exit"), missing), exitText);
    const QStringList labels =
        lng.TranslateText(QStringLiteral("SampleLabelType"), QString()).split(QLatin1Char(';'), Qt::SkipEmptyParts);
    QVERIFY(labels.size() >= 2);
    QVERIFY(lng.TranslateText(QStringLiteral("SupperImageFilter"), QString()).contains(QStringLiteral("*.png")));

    // Every language has the keys of every other language: the pages get no half translation.
    const QJsonObject keys = QJsonDocument::fromJson(lng.GetTranslationText().toUtf8()).array().first().toObject();
    ZNTLng english(ZNTLng::LngDir());
    SetCommandLineArguments({QStringLiteral("morvane"), QStringLiteral("/lng=en")});
    const QJsonObject englishKeys =
        QJsonDocument::fromJson(english.GetTranslationText().toUtf8()).array().first().toObject();
    QCOMPARE(keys.keys(), englishKeys.keys());

    // samples.data: what a new vault of this language is filled with.
    QFile samples(lng.GetLngFileDir() + QStringLiteral("samples.data"));
    QVERIFY(samples.open(QIODevice::ReadOnly));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(samples.readAll(), &error);
    QCOMPARE(error.error, QJsonParseError::NoError);
    QVERIFY(document.isArray());
    const QJsonArray records = document.array();
    QCOMPARE(records.size(), 4);
    int withFields = 0;
    for (const QJsonValue& value : records) {
        QVERIFY(value.isObject());
        const QJsonObject record = value.toObject();
        for (const char* member :
             {"Title", "Deleted", "Star", "Labels", "IconBGColor", "Icon", "TimeStamp", "ExternSeting"})
            QVERIFY2(record.value(QLatin1String(member)).isString(), member);
        QVERIFY(!record.value(QStringLiteral("Title")).toString().isEmpty());
        const QJsonObject fields = record.value(QStringLiteral("Fields")).toObject();
        QVERIFY(!fields.isEmpty());
        const QJsonArray fieldEntries = fields.value(QStringLiteral("Fields")).toArray();
        if (!fieldEntries.isEmpty())
            ++withFields;
        for (const QJsonValue& entry : fieldEntries) {
            const QJsonObject field = entry.toObject();
            QVERIFY(!field.value(QStringLiteral("Title")).toString().isEmpty());
            QVERIFY(OptionsStore::TextToInt(field.value(QStringLiteral("Type")).toString()) > 0);
            QVERIFY(!field.value(QStringLiteral("value")).toString().isEmpty());
            QVERIFY(field.value(QStringLiteral("expiredatas")).isString());
        }
        for (const QJsonValue& entry : fields.value(QStringLiteral("Note")).toArray()) {
            const QByteArray encoded = entry.toObject().value(QStringLiteral("Text")).toString().toLatin1();
            const QByteArray note = QByteArray::fromBase64(encoded, QByteArray::AbortOnBase64DecodingErrors);
            QVERIFY(!note.isEmpty());
            QCOMPARE(note.toBase64(), encoded);
            QVERIFY(!QString::fromUtf8(note).contains(QChar::ReplacementCharacter));
        }
    }
    QCOMPARE(withFields, 3);
}

void TestLng::shippedLanguageList()
{
    ZNTLng lng(ZNTLng::LngDir());
    QStringList ids;
    for (const QString& path : lng.ListLanguageFiles()) {
        QSettings head(path, QSettings::IniFormat);
        head.setIniCodec("UTF-8");
        ids << head.value(QStringLiteral("LANGUAGE/ID")).toString();
    }
    ids.sort();
    QCOMPARE(ids, (QStringList{QStringLiteral("de"), QStringLiteral("en"), QStringLiteral("zh-CN")}));
}

// The process-wide instance and the static look-ups work on the lng folder beside the program.
void TestLng::instanceUsesCommandLine()
{
    OptionsStore::SetLng(QStringLiteral("en"));
    SetCommandLineArguments({QStringLiteral("morvane"), QStringLiteral("/lng=de")});
    QCOMPARE(ZNTLng::LngDir(), QCoreApplication::applicationDirPath() + QStringLiteral("/lng/"));
    QCOMPARE(ZNTLng::Instance()->GetLngFilePath(), ZNTLng::LngDir() + QStringLiteral("de/language.lng"));
    QCOMPARE(ZNTLng::Translate(QStringLiteral("#Popmenu_Exit"), QStringLiteral("Exit")), QStringLiteral("Beenden"));
    QCOMPARE(ZNTLng::Translate(QStringLiteral("no such key"), QStringLiteral("Exit")), QStringLiteral("Exit"));
    QCOMPARE(ZNTLng::GetLanguageId(), QStringLiteral("de"));
    QVERIFY(ZNTLng::Instance()->GetTranslationText().startsWith(QLatin1Char('[')));
}

void TestLng::pageKeyScan_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QStringList>("keys"); // "key=default|default", in key order
    QTest::addColumn<int>("problems");

    QTest::newRow("element text") << "<p class=\"intro\" data-tr=\"#a\">Hello\n    there</p>"
                                  << QStringList{"#a=Hello there"} << 0;
    QTest::newRow("placeholder and title")
        << R"re(<input type="text" data-tr="#s" placeholder="Search"><button data-tr-title='#b' title="Close">x</button>)re"
        << QStringList{"#b=Close", "#s=Search"} << 0;
    QTest::newRow("calls") << R"re(MRV.tr("#d", "Done."); t('#e', 'It\'s'); x = t( "#f" ); t("#g", other);)re"
                           << QStringList{"#d=Done.", "#e=It's", "#f=", "#g="} << 0;
    QTest::newRow("one key, two defaults")
        << R"re(t("#g", "One"); MRV.tr("#g", "Two"); <b data-tr="#g">One</b>)re" << QStringList{"#g=One|Two"} << 0;
    QTest::newRow("no lookups")
        << R"re(s.split("#x", 2); foo.t("#y", "z"); function t(key, def) { return MRV.tr(key, def); }
        n.getAttribute("data-tr"); var tr = MRV.el("tr"); tr(titles[j].getAttribute("data-tr-title"), "");
        if (a<b && c>d) querySelectorAll("[data-tr]");)re"
        << QStringList() << 0;
    QTest::newRow("built keys")
        << R"re(var defaultFieldNames = ["User name", 'PIN']; o.value = t("#field_" + names[j], names[j]);)re"
        << QStringList{"#field_PIN=", "#field_User name="} << 0;
    QTest::newRow("unreadable key") << R"re(t(keys[0], "x"))re" << QStringList() << 1;
    QTest::newRow("unknown built key") << R"re(t("#other_" + n, n))re" << QStringList() << 1;
    QTest::newRow("attribute set by script") << R"re(el.setAttribute("data-tr", k);)re" << QStringList() << 1;
    QTest::newRow("attribute in script markup")
        << R"re(x.innerHTML = "<b data-tr=\"#h\">Hi</b>";)re" << QStringList() << 1;
}

void TestLng::pageKeyScan()
{
    QFETCH(QString, source);
    QFETCH(QStringList, keys);
    QFETCH(int, problems);

    const PageKeyScan scan = scanPageKeys({{QStringLiteral("page.html"), source}});
    QStringList found;
    for (auto it = scan.defaults.cbegin(); it != scan.defaults.cend(); ++it) {
        QStringList defaults = it.value().values();
        defaults.sort();
        found << it.key() + QLatin1Char('=') + defaults.join(QLatin1Char('|'));
    }
    QCOMPARE(found, keys);
    QCOMPARE(scan.problems.size(), problems);
}

// The scan reads every lookup of the shipped pages, and each key has one English text.
void TestLng::pageKeysOfShippedPages()
{
    const PageKeyScan scan = scanPageKeys(shippedPageSources());
    QVERIFY2(scan.problems.isEmpty(), qPrintable(scan.problems.join(QLatin1Char('\n'))));
    for (const char* page : {"login.html", "index.html", "floatdlg.html", "syncdlg.html", "js/index/list.js",
                             "js/index/editor.js", "js/index/options.js"})
        QVERIFY2(!scan.keysOfFile.value(QLatin1String(page)).isEmpty(), page);
    // The field names a new record and the field list start with.
    QVERIFY(scan.defaults.contains(QStringLiteral("#field_User name")));

    QStringList twoTexts;
    for (auto it = scan.defaults.cbegin(); it != scan.defaults.cend(); ++it) {
        if (it.value().size() > 1)
            twoTexts << it.key();
    }
    QVERIFY2(twoTexts.isEmpty(), qPrintable(QStringLiteral("keys with two defaults: ") + twoTexts.join(", ")));
}

void TestLng::pageKeysTranslated_data()
{
    QTest::addColumn<QString>("code");
    ZNTLng lng(ZNTLng::LngDir());
    for (const QString& path : lng.ListLanguageFiles()) {
        const QString code = QFileInfo(path).dir().dirName();
        QTest::newRow(qPrintable(code)) << code;
    }
}

// Every key the pages look up has a text in every shipped language, read as the program reads
// it; the English texts are the pages' own defaults.
void TestLng::pageKeysTranslated()
{
    QFETCH(QString, code);

    const PageKeyScan scan = scanPageKeys(shippedPageSources());
    QVERIFY(!scan.defaults.isEmpty());
    SetCommandLineArguments({QStringLiteral("morvane"), QStringLiteral("/lng=") + code});
    ZNTLng lng(ZNTLng::LngDir(), [] { return QStringLiteral("fr-FR"); });
    QCOMPARE(lng.GetLngFilePath(), ZNTLng::LngDir() + code + QStringLiteral("/language.lng"));

    const QString missing = QStringLiteral("\x01missing");
    QStringList untranslated;
    QStringList notTheDefault;
    for (auto it = scan.defaults.cbegin(); it != scan.defaults.cend(); ++it) {
        const QString text = lng.TranslateText(it.key(), missing);
        if (text == missing || text.trimmed().isEmpty() || text.contains(QChar::ReplacementCharacter))
            untranslated << it.key();
        else if (lng.LanguageId() == QLatin1String("en") && !it.value().isEmpty() &&
                 !it.value().contains(text.simplified()))
            notTheDefault << it.key() + QStringLiteral(": ") + text;
    }
    QVERIFY2(untranslated.isEmpty(), qPrintable(code + QStringLiteral(" lacks ") + untranslated.join(", ")));
    QVERIFY2(notTheDefault.isEmpty(), qPrintable(notTheDefault.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestLng)
#include "tst_lng.moc"
