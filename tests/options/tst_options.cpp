#include "common/OptionsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

Q_DECLARE_METATYPE(OptionsStore::ScreenArea)

// Each test starts from an empty settings root (the harness gives every run its own HOME).
class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    void init() { OptionsStore::OpenSettings()->clear(); }

    void defaultsOnFreshInstallation();
    void storedTextRoundTrip();
    void textToIntegerRule_data();
    void textToIntegerRule();
    void isFirstUseAddImage_data();
    void isFirstUseAddImage();
    void floatWinPosParsing_data();
    void floatWinPosParsing();
    void floatWinPosOnScreens_data();
    void floatWinPosOnScreens();
    void handWrittenSettingsFile();
    void settingsKeyNamesTheSameRoot();
};

void TestOptions::defaultsOnFreshInstallation()
{
    QCOMPARE(OptionsStore::StartWithWindow(), 1);
    QCOMPARE(OptionsStore::AutoLockForMainWindow(), 0);
    QCOMPARE(OptionsStore::AutoLockForOptionsPage(), -1);
    QCOMPARE(OptionsStore::HideInMinisize(), 1);
    QCOMPARE(OptionsStore::NeedRestart(), 0);
    QCOMPARE(OptionsStore::AutoCheckNewVer(), 1);
    QCOMPARE(OptionsStore::Lng(), QString());
    QCOMPARE(OptionsStore::LastLoginEmail(), QString());
    QCOMPARE(OptionsStore::LastOpenLabelID(), QStringLiteral("-1"));
    QCOMPARE(OptionsStore::IsFirstUseAddImage(), true);
    QCOMPARE(OptionsStore::FloatWinPosText(), QStringLiteral("700,20"));
    QCOMPARE(OptionsStore::FloatWinPos(), QPoint(700, 20));
    QCOMPARE(OptionsStore::Application(), QString());
    // Reading never creates a value.
    QVERIFY(OptionsStore::OpenSettings()->allKeys().isEmpty());
}

void TestOptions::storedTextRoundTrip()
{
    OptionsStore::SetStartWithWindow(QStringLiteral("0"));
    OptionsStore::SetAutoLock(QStringLiteral("15"));
    OptionsStore::SetHideInMinisize(QStringLiteral("0"));
    OptionsStore::SetNeedRestart(QStringLiteral("1"));
    OptionsStore::SetAutoCheckNewVer(QStringLiteral("0"));
    OptionsStore::SetLng(QStringLiteral("zh-CN"));
    OptionsStore::SetLastLoginEmail(QStringLiteral("Zoë@example.com"));
    OptionsStore::SetLastOpenLabelID(QStringLiteral("12"));
    OptionsStore::SetIsFirstUseAddImage(false);
    OptionsStore::SetFloatWinPos(QPoint(-30, 1200));
    OptionsStore::SetApplication(QStringLiteral("Morvane 密码管理器"));

    QCOMPARE(OptionsStore::StartWithWindow(), 0);
    QCOMPARE(OptionsStore::AutoLockForMainWindow(), 15);
    QCOMPARE(OptionsStore::AutoLockForOptionsPage(), 15);
    QCOMPARE(OptionsStore::HideInMinisize(), 0);
    QCOMPARE(OptionsStore::NeedRestart(), 1);
    QCOMPARE(OptionsStore::AutoCheckNewVer(), 0);
    QCOMPARE(OptionsStore::Lng(), QStringLiteral("zh-CN"));
    QCOMPARE(OptionsStore::LastLoginEmail(), QStringLiteral("Zoë@example.com"));
    QCOMPARE(OptionsStore::LastOpenLabelID(), QStringLiteral("12"));
    QCOMPARE(OptionsStore::IsFirstUseAddImage(), false);
    QCOMPARE(OptionsStore::FloatWinPosText(), QStringLiteral("-30,1200"));
    QCOMPARE(OptionsStore::FloatWinPos(), QPoint(-30, 1200));
    QCOMPARE(OptionsStore::Application(), QStringLiteral("Morvane 密码管理器"));

    // Every value is kept as text, also by a fresh reader of the settings root.
    QSettings raw(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zentrik"), QStringLiteral("Morvane"));
    QCOMPARE(raw.value(QStringLiteral("IsFirstUseAddImage")).toString(), QStringLiteral("false"));
    QCOMPARE(raw.value(QStringLiteral("AutoLock")).toString(), QStringLiteral("15"));
    QCOMPARE(raw.value(QStringLiteral("FloatWinPos")).toString(), QStringLiteral("-30,1200"));
}

void TestOptions::textToIntegerRule_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("expected");

    // Options saved from an object without the member store empty text: the option reads 0
    // (off), not its default.
    QTest::newRow("empty StartWithWindow is off") << "StartWithWindow"
                                                  << "" << 0;
    QTest::newRow("empty AutoLock is off") << "AutoLock"
                                           << "" << 0;
    QTest::newRow("empty HideInMinisize is off") << "HideInMinisize"
                                                 << "" << 0;
    QTest::newRow("letters read 0") << "AutoCheckNewVer"
                                    << "yes" << 0;
    QTest::newRow("true reads 0") << "StartWithWindow"
                                  << "true" << 0;
    QTest::newRow("trailing letters read 0") << "AutoLock"
                                             << "5min" << 0;
    QTest::newRow("decimal fraction reads 0") << "AutoLock"
                                              << "2.5" << 0;
    QTest::newRow("negative number") << "AutoLock"
                                     << "-3" << -3;
    QTest::newRow("leading zeros") << "AutoLock"
                                   << "007" << 7;
    QTest::newRow("too large reads 0") << "AutoLock"
                                       << "99999999999" << 0;
}

void TestOptions::textToIntegerRule()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);
    QFETCH(int, expected);
    OptionsStore::WriteText(name, stored);
    QVERIFY(OptionsStore::Contains(name));
    QCOMPARE(OptionsStore::ReadInt(name, QStringLiteral("1")), expected);
    QCOMPARE(OptionsStore::TextToInt(stored), expected);
    if (name == OptionsStore::kAutoLock) {
        QCOMPARE(OptionsStore::AutoLockForMainWindow(), expected);
        QCOMPARE(OptionsStore::AutoLockForOptionsPage(), expected);
    }
}

void TestOptions::isFirstUseAddImage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("expected");
    QTest::newRow("false") << "false" << false;
    QTest::newRow("true") << "true" << true;
    QTest::newRow("False in other case") << "False" << false;
    QTest::newRow("zero") << "0" << false;
}

void TestOptions::isFirstUseAddImage()
{
    QFETCH(QString, stored);
    QFETCH(bool, expected);
    QCOMPARE(OptionsStore::IsFirstUseAddImage(), true);
    OptionsStore::WriteText(OptionsStore::kIsFirstUseAddImage, stored);
    QCOMPARE(OptionsStore::IsFirstUseAddImage(), expected);
}

void TestOptions::floatWinPosParsing_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QPoint>("expected");
    QTest::newRow("x,y") << "120,340" << QPoint(120, 340);
    QTest::newRow("negative x") << "-1900,10" << QPoint(-1900, 10);
    QTest::newRow("letters read 0") << "abc,def" << QPoint(0, 0);
    QTest::newRow("empty y") << "15," << QPoint(15, 0);
    QTest::newRow("third part ignored") << "1,2,3" << QPoint(1, 2);
    QTest::newRow("no comma gives the default") << "640" << QPoint(700, 20);
    QTest::newRow("empty gives the default") << "" << QPoint(700, 20);
}

void TestOptions::floatWinPosParsing()
{
    QFETCH(QString, stored);
    QFETCH(QPoint, expected);
    QCOMPARE(OptionsStore::ParseFloatWinPos(stored), expected);
    OptionsStore::WriteText(OptionsStore::kFloatWinPos, stored);
    QCOMPARE(OptionsStore::FloatWinPos(), expected);
}

void TestOptions::floatWinPosOnScreens_data()
{
    using Screens = QVector<OptionsStore::ScreenArea>;
    QTest::addColumn<QPoint>("pos");
    QTest::addColumn<Screens>("screens");
    QTest::addColumn<QPoint>("expected");

    const OptionsStore::ScreenArea single{QRect(0, 0, 1920, 1080), QRect(0, 0, 1920, 1040)};
    const OptionsStore::ScreenArea left{QRect(-1280, 0, 1280, 1024), QRect(-1280, 30, 1280, 994)};
    QTest::newRow("inside") << QPoint(100, 200) << Screens{single} << QPoint(100, 200);
    QTest::newRow("off every screen") << QPoint(5000, 5000) << Screens{single} << QPoint(700, 20);
    QTest::newRow("under the panel") << QPoint(100, 1060) << Screens{single} << QPoint(700, 20);
    QTest::newRow("second screen") << QPoint(-600, 300) << Screens{single, left} << QPoint(-600, 300);
    QTest::newRow("second screen's panel") << QPoint(-600, 10) << Screens{single, left} << QPoint(700, 20);
    QTest::newRow("no screens") << QPoint(0, 0) << Screens{} << QPoint(700, 20);
}

void TestOptions::floatWinPosOnScreens()
{
    QFETCH(QPoint, pos);
    QFETCH(QVector<OptionsStore::ScreenArea>, screens);
    QFETCH(QPoint, expected);
    QCOMPARE(OptionsStore::FitFloatWinPos(pos, screens), expected);
}

// A settings file edited by hand or by another tool: values that are not text give their
// defaults, an unquoted x,y is still read as the position.
void TestOptions::handWrittenSettingsFile()
{
    const QString path = OptionsStore::OpenSettings()->fileName();
    // On a fresh installation nothing has made the settings folder yet.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("[General]\n"
               "FloatWinPos=5000, 5000\n"
               "AutoLock=@Rect(1 2 3 4)\n"
               "StartWithWindow=@Invalid()\n"
               "LastOpenLabelID=@Size(4 5)\n"
               "Lng=de\n");
    file.close();

    QCOMPARE(OptionsStore::FloatWinPosText(), QStringLiteral("5000,5000"));
    QCOMPARE(OptionsStore::FloatWinPos(), QPoint(5000, 5000));
    QCOMPARE(OptionsStore::AutoLockForMainWindow(), 0);
    QCOMPARE(OptionsStore::AutoLockForOptionsPage(), -1);
    QCOMPARE(OptionsStore::StartWithWindow(), 1);
    QCOMPARE(OptionsStore::LastOpenLabelID(), QStringLiteral("-1"));
    QCOMPARE(OptionsStore::Lng(), QStringLiteral("de"));
}

void TestOptions::settingsKeyNamesTheSameRoot()
{
    OptionsStore::WriteText(QStringLiteral("crashtimes"), QStringLiteral("1"));
    for (const QString& key : {OptionsStore::SettingsKey(), QStringLiteral("Zentrik/Morvane")}) {
        const auto settings = OptionsStore::OpenSettingsKey(key);
        QCOMPARE(settings->fileName(), OptionsStore::OpenSettings()->fileName());
        QCOMPARE(settings->value(QStringLiteral("crashtimes")).toString(), QStringLiteral("1"));
    }
}

QTEST_GUILESS_MAIN(TestOptions)
#include "tst_options.moc"
