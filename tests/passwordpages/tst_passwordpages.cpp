// The password generator panel and the strength bars on the real pages: the new-vault form, the
// record editor, the generator in both modes and the master-password change form, in the
// language the run is given. Screenshots of each go to build/artifacts.

#include "tests/pageops/PageTestSupport.h"

#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "common/ZNTLng.h"
#include "common/ZNTLog.h"
#include "crypto/MRVPassphrase.h"
#include "pages/MRVPageOpera.h"
#include "shell/ProgramSetup.h"
#include "shell/XAppMainWin.h"
#include "tests/support/Artifacts.h"
#include "tests/support/CheapKeyDerivation.h"
#include "vault/MRVData.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

namespace {

const QString kEmail = QStringLiteral("strength.user@example.com");
const QString kWeak = QStringLiteral("abcdef");
const QString kStrong = QStringLiteral("k#9Vq!2mZr@7Lw$4Tx8p");

using testsupport::ArtifactPath;

/// Script that types text into the input with the given id, as the user would (input event).
QString TypeInto(const QString& id, const QString& text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    return QStringLiteral("(function () { var i = document.getElementById('%1'); i.value = '%2';"
                          " var e = document.createEvent('HTMLEvents'); e.initEvent('input', true, true);"
                          " i.dispatchEvent(e); })();")
        .arg(id, quoted);
}

/// Script giving "<class>|<verdict>" of the strength bar element found by selector.
QString BarState(const QString& selector)
{
    return QStringLiteral("(function () { var b = document.querySelector('%1');"
                          " return b.className + '|' + b.querySelector('.strength-text').textContent; })()")
        .arg(selector);
}

QString Verdict(const char* key)
{
    return ZNTLng::Translate(QString::fromLatin1(key), QStringLiteral("<untranslated>"));
}

} // namespace

class TestPasswordPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void newVaultFormShowsStrengthAndAsksAboutWeakPasswords();
    void editorPasswordFieldsShowStrength();
    void generatorHonoursTheLengthRange();
    void generatorMakesPassphrases();
    void changeFormAsksAboutWeakPasswords();

private:
    QVariant js(const QString& script)
    {
        return m_window->GetWebView()->page()->mainFrame()->evaluateJavaScript(script);
    }
    void shot(const QString& name);
    /// A vault with the weak password and the main window on it, as after the first start.
    void openMainWindow();

    QString m_code;
    QTemporaryDir m_logDir;
    std::unique_ptr<PreparedDialogs> m_dialogs;
    std::unique_ptr<XAppMainWin> m_window;
};

void TestPasswordPages::initTestCase()
{
    m_code = qEnvironmentVariable("MORVANE_PAGE_LANGUAGE", QStringLiteral("en"));
    testsupport::UseCheapKeyDerivation();
    // The log is on for the whole run; after each case it must hold none of the passwords typed.
    QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Zentrik"))
        .setValue(QStringLiteral("tst_passwordpages_loglevel"), 3);
    QVERIFY(m_logDir.isValid());
    ZNTLog::Instance()->SetLogDir(m_logDir.path() + QLatin1Char('/'));
    SetCommandLineArguments({QCoreApplication::applicationFilePath(), QStringLiteral("/lng=") + m_code});
    QVERIFY(RegisterUiResource());
    ProgramSetup::InstallServices();
    QCOMPARE(ZNTLng::GetLanguageId(), m_code);
}

void TestPasswordPages::cleanupTestCase()
{
    m_window.reset();
    m_dialogs.reset();
}

void TestPasswordPages::init()
{
    m_window.reset();
    MRVData::getInstance()->clearMRVData();
    QVERIFY(!MRVData::getInstance()->dataFileExists());
    m_dialogs.reset(); // the old one puts back the dialogs it replaced
    m_dialogs = std::make_unique<PreparedDialogs>();
}

/// Nothing of what the case typed or was told about strength reached the log.
void TestPasswordPages::cleanup()
{
    QCOMPARE(ZNTLog::Instance()->level(), 3);
    ZNTLog::Instance()->LogDebug(QStringLiteral("TestPasswordPages"), __LINE__, QStringLiteral("end of the case"));
    QFile log(ZNTLog::Instance()->filePath());
    QVERIFY2(log.open(QIODevice::ReadOnly), qPrintable(log.fileName()));
    const QString text = QString::fromLocal8Bit(log.readAll());
    QVERIFY(text.contains(QStringLiteral("end of the case")));
    for (const QString& secret : {kWeak, kStrong, QStringLiteral("qwerty"), QStringLiteral("Tr0ub4dor"),
                                  QStringLiteral("strength"), QStringLiteral("bits")})
        QVERIFY2(!text.contains(secret, Qt::CaseInsensitive), qPrintable(secret));
}

void TestPasswordPages::openMainWindow()
{
    QVERIFY(MRVData::getInstance()->createNewMRVData(kEmail, QString(), kWeak));
    OptionsStore::SetLastLoginEmail(kEmail);
    XAppMainWin::ForgetFirstShow();
    m_window = std::make_unique<XAppMainWin>();
    m_window->Start();
    QVERIFY(m_window->IsPageLoaded());
}

void TestPasswordPages::shot(const QString& name)
{
    QTest::qWait(100);
    QVERIFY(m_window->grab().toImage().save(ArtifactPath(name + QLatin1Char('-') + m_code + QStringLiteral(".png"))));
}

void TestPasswordPages::newVaultFormShowsStrengthAndAsksAboutWeakPasswords()
{
    PopupDriver driver;
    QStringList bars;
    QVariant refused;
    QVariant accepted;
    int confirmsAfterRefusal = -1;
    bool vaultAfterRefusal = true;
    driver.add([&](XPopupDialog* dialog) {
        auto page = [dialog](const QString& script) { return PopupDriver::Js(dialog, script); };
        const QString bar = QStringLiteral("#newStrength");
        bars << page(BarState(bar)).toString();
        page(TypeInto(QStringLiteral("newPassword"), QStringLiteral("password")));
        bars << page(BarState(bar)).toString();
        page(TypeInto(QStringLiteral("newEmail"), kEmail));
        page(TypeInto(QStringLiteral("newPassword"), kStrong));
        page(TypeInto(QStringLiteral("newPassword2"), kStrong));
        bars << page(BarState(bar)).toString();
        QTest::qWait(100);
        dialog->grab().toImage().save(ArtifactPath(QStringLiteral("newvault-%1.png").arg(m_code)));

        // A weak password is used only when the user says so.
        m_dialogs->confirmAnswer = false;
        refused = page(QStringLiteral("doCreate('%1', '%2', '%2')").arg(kEmail, kWeak));
        confirmsAfterRefusal = m_dialogs->confirmTexts.size();
        vaultAfterRefusal = MRVData::getInstance()->dataFileExists();
        m_dialogs->confirmAnswer = true;
        accepted = page(QStringLiteral("doCreate('%1', '%2', '%2')").arg(kEmail, kWeak));
    });
    QVERIFY(MRVPageOpera::initMRVData(MRVData::getInstance()));
    QVERIFY(!driver.timedOut());
    QCOMPARE(driver.urls.value(0), QStringLiteral("qrc:/App/login.html#face=newdata"));
    QCOMPARE(bars, QStringList({QStringLiteral("strength empty|"),
                                QStringLiteral("strength s0|") + Verdict("#strength_VeryWeak"),
                                QStringLiteral("strength s4|") + Verdict("#strength_Strong")}));
    QCOMPARE(refused.toBool(), false);
    QCOMPARE(confirmsAfterRefusal, 1);
    QVERIFY(!vaultAfterRefusal);
    QCOMPARE(accepted.toBool(), true);
    const QString question = ZNTLng::Translate(QStringLiteral("#strength_UseWeak"), QString());
    QVERIFY(!question.isEmpty());
    QStringList asked;
    for (const QString& entry : m_dialogs->confirmTexts)
        asked << entry.section(QLatin1Char('|'), 1); // "title|text"
    QCOMPARE(asked, QStringList({question, question}));
    QVERIFY(MRVData::getInstance()->checkPassword(kEmail, kWeak));
}

void TestPasswordPages::editorPasswordFieldsShowStrength()
{
    openMainWindow();
    if (QTest::currentTestFailed())
        return;
    js(QStringLiteral("MRVIndex.newRecord(); document.getElementById('editTitle').value = 'Mail';"));
    // The new record's fields: user name, password, web address; only the password has a bar.
    QCOMPARE(js(QStringLiteral("document.querySelectorAll('#editFields .editfield').length")).toInt(), 3);
    QCOMPARE(js(QStringLiteral("document.querySelectorAll('#editFields .strength').length")).toInt(), 1);
    QVERIFY(js(QStringLiteral("!!document.querySelectorAll('#editFields .editfield')[1].querySelector('.strength')"))
                .toBool());
    js(QStringLiteral("document.querySelectorAll('#editFields .efvalue')[1].id = 'pwField';"));
    const QString bar = QStringLiteral("#editFields .strength");
    js(TypeInto(QStringLiteral("pwField"), QStringLiteral("qwerty123")));
    QVERIFY(js(BarState(bar)).toString().startsWith(QStringLiteral("strength s0|")) ||
            js(BarState(bar)).toString().startsWith(QStringLiteral("strength s1|")));
    js(TypeInto(QStringLiteral("pwField"), kStrong));
    QCOMPARE(js(BarState(bar)).toString(), QStringLiteral("strength s4|") + Verdict("#strength_Strong"));

    // A field added as a password gets its own bar, and the generate link fills the field with
    // the generator's suggestion.
    js(QStringLiteral("MRVIndex.addEditorField('PIN', '2', '')"));
    QCOMPARE(js(QStringLiteral("document.querySelectorAll('#editFields .strength').length")).toInt(), 2);
    js(TypeInto(QStringLiteral("pwField"), QStringLiteral("Tr0ub4dor&3")));
    const QString filled = js(QStringLiteral("var links = document.querySelectorAll('#editFields .editfield')[3]"
                                             ".querySelectorAll('a'); links[0].click();"
                                             "document.querySelectorAll('#editFields .efvalue')[3].value"))
                               .toString();
    QCOMPARE(filled, js(QStringLiteral("document.getElementById('genOutput').value")).toString());
    QCOMPARE(filled.size(), 16);
    QVERIFY(js(BarState(QStringLiteral("#editFields .editfield:nth-child(4) .strength")))
                .toString()
                .startsWith(QStringLiteral("strength s4|")));
    shot(QStringLiteral("editor"));
}

void TestPasswordPages::generatorHonoursTheLengthRange()
{
    openMainWindow();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(js(QStringLiteral("document.getElementById('genLength').min")).toString(), QStringLiteral("4"));
    QCOMPARE(js(QStringLiteral("document.getElementById('genLength').max")).toString(), QStringLiteral("128"));
    js(QStringLiteral("MRVIndex.setGeneratorMode('password')"));

    const QString generate = QStringLiteral("document.getElementById('genLength').value = '%1';"
                                            "MRVIndex.generatePassword()");
    QCOMPARE(js(generate.arg(200)).toString().size(), 128);
    QCOMPARE(js(QStringLiteral("document.getElementById('genLength').value")).toString(), QStringLiteral("128"));
    QCOMPARE(js(generate.arg(2)).toString().size(), 4);
    QCOMPARE(js(QStringLiteral("document.getElementById('genLength').value")).toString(), QStringLiteral("4"));
    QCOMPARE(js(generate.arg(40)).toString().size(), 40);

    // Digits only, then every class back for the picture.
    js(QStringLiteral("['genUpper', 'genLower', 'genSpecial'].forEach(function (id) {"
                      " document.getElementById(id).checked = false; });"));
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{20}$")).match(js(generate.arg(20)).toString()).hasMatch());
    // 20 digits: 20 * log2(10) = 66 bits.
    QVERIFY(
        js(QStringLiteral("document.getElementById('genBits').textContent")).toString().contains(QStringLiteral("66")));
    js(QStringLiteral("['genUpper', 'genLower', 'genSpecial'].forEach(function (id) {"
                      " document.getElementById(id).checked = true; });"));
    QCOMPARE(js(generate.arg(16)).toString().size(), 16);
    QVERIFY(js(BarState(QStringLiteral("#genStrength"))).toString().startsWith(QStringLiteral("strength s4|")));
    shot(QStringLiteral("generator-password"));
}

void TestPasswordPages::generatorMakesPassphrases()
{
    openMainWindow();
    if (QTest::currentTestFailed())
        return;
    const MRVPassphrase* source = MRVPassphrase::Instance();
    if (!source->IsAvailable()) {
        QVERIFY(js(QStringLiteral("document.getElementById('genMode').className")).toString() ==
                QLatin1String("hidden"));
        QCOMPARE(js(QStringLiteral("MRVIndex.setGeneratorMode('passphrase').length")).toInt(), 16);
        QSKIP("no system word list");
    }
    QCOMPARE(js(QStringLiteral("document.getElementById('genMode').className")).toString(), QString());
    const QString phrase = js(QStringLiteral("MRVIndex.setGeneratorMode('passphrase')")).toString();
    QCOMPARE(js(QStringLiteral("document.getElementById('genWordOpts').className")).toString(), QString());
    QCOMPARE(js(QStringLiteral("document.getElementById('genCharOpts').className")).toString(),
             QStringLiteral("hidden"));
    const QStringList words = phrase.split(QLatin1Char('-'));
    QCOMPARE(words.size(), 5);
    for (const QString& word : words)
        QVERIFY2(source->Words().contains(word), qPrintable(word));
    const QString bits = QString::number(int(std::floor(5 * source->BitsPerWord())));
    QVERIFY2(js(QStringLiteral("document.getElementById('genBits').textContent")).toString().contains(bits),
             qPrintable(bits));

    js(QStringLiteral("document.getElementById('genWords').value = '7';"
                      "document.getElementById('genSeparator').value = '.';"
                      "document.getElementById('genCapital').checked = true;"
                      "document.getElementById('genDigit').checked = true;"));
    const QString shaped = js(QStringLiteral("MRVIndex.generatePassword()")).toString();
    QVERIFY2(QRegularExpression(QStringLiteral("^([A-Z][a-z]{2,8}[0-9]?\\.){6}[A-Z][a-z]{2,8}[0-9]?$"))
                 .match(shaped)
                 .hasMatch(),
             qPrintable(shaped));
    QCOMPARE(shaped.count(QRegularExpression(QStringLiteral("[0-9]"))), 1);
    shot(QStringLiteral("generator-passphrase"));
    js(QStringLiteral("MRVIndex.setGeneratorMode('password'); MRVIndex.cancelEditor();"));
}

void TestPasswordPages::changeFormAsksAboutWeakPasswords()
{
    openMainWindow();
    if (QTest::currentTestFailed())
        return;
    js(QStringLiteral("MRVIndex.showOptions()"));
    js(TypeInto(QStringLiteral("pwOld"), kWeak));
    js(TypeInto(QStringLiteral("pwNew"), QStringLiteral("qwerty")));
    js(TypeInto(QStringLiteral("pwNew2"), QStringLiteral("qwerty")));
    QCOMPARE(js(BarState(QStringLiteral("#pwStrength"))).toString(),
             QStringLiteral("strength s0|") + Verdict("#strength_VeryWeak"));
    shot(QStringLiteral("change-password"));

    const int asked = m_dialogs->confirmTexts.size();
    m_dialogs->confirmAnswer = false;
    QCOMPARE(js(QStringLiteral("MRVIndex.changePassword()")).toInt(), -3);
    QCOMPARE(m_dialogs->confirmTexts.size(), asked + 1);
    QVERIFY(MRVData::getInstance()->checkPassword(kEmail, kWeak));

    // A strong new password goes through without a question; the form and its bar are cleared.
    js(TypeInto(QStringLiteral("pwNew"), kStrong));
    js(TypeInto(QStringLiteral("pwNew2"), kStrong));
    QCOMPARE(js(QStringLiteral("MRVIndex.changePassword()")).toInt(), 1);
    QCOMPARE(m_dialogs->confirmTexts.size(), asked + 1);
    QVERIFY(MRVData::getInstance()->checkPassword(kEmail, kStrong));
    QCOMPARE(js(BarState(QStringLiteral("#pwStrength"))).toString(), QStringLiteral("strength empty|"));
    js(QStringLiteral("document.getElementById('optCancel').click()"));
}

QTEST_MAIN(TestPasswordPages)
#include "tst_passwordpages.moc"
