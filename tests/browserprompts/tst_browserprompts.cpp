// The program's windows for the browser integration's questions, in the page language: what
// each answer gives the server, that Deny is what Enter picks, and a screenshot of each.

#include "browser/BrowserManifests.h"
#include "browser/MRVBrowserVault.h"
#include "common/OptionsStore.h"
#include "pages/MRVPageOpera.h"
#include "shell/BrowserPromptDialog.h"
#include "shell/ShellBrowserPrompts.h"
#include "tests/pageops/PageTestSupport.h"
#include "tests/support/Artifacts.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/support/ProgramLanguage.h"
#include "vault/MRVData.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

QPushButton* Button(QWidget* dialog, bool allow)
{
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->isDefault() != allow)
            return button;
    }
    return nullptr;
}

QString AllText(QWidget* dialog)
{
    QStringList texts;
    for (QLabel* label : dialog->findChildren<QLabel*>())
        texts << label->text();
    return texts.join('\n');
}

} // namespace

class TestBrowserPrompts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void associate();
    void access_data();
    void access();
    void update();
    void enterDenies();
    void optionsSection();
};

void TestBrowserPrompts::initTestCase()
{
    testsupport::UseCheapKeyDerivation();
    testsupport::StartProgramInLanguage(testsupport::PageLanguage());
}

void TestBrowserPrompts::associate()
{
    ShellBrowserPrompts prompts;
    QString answered = "unanswered";
    prompts.askAssociate("Browser 1", [&](const QString& name) { answered = name; });
    BrowserPromptDialog* dialog = prompts.lastDialog();
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->isVisible());
    auto* name = dialog->findChild<QLineEdit*>();
    QCOMPARE(name->text(), QString("Browser 1"));
    name->setText("Firefox at home");
    QVERIFY(
        dialog->grab().save(testsupport::ArtifactPath("browser_associate_" + testsupport::PageLanguage() + ".png")));
    // An empty name cannot be allowed.
    name->clear();
    QVERIFY(!Button(dialog, true)->isEnabled());
    name->setText("  Firefox at home ");
    Button(dialog, true)->click();
    QCOMPARE(answered, QString("Firefox at home"));
}

void TestBrowserPrompts::access_data()
{
    QTest::addColumn<bool>("allow");
    QTest::addColumn<bool>("remember");
    QTest::newRow("allow once") << true << false;
    QTest::newRow("allow, remembered") << true << true;
    QTest::newRow("deny, remembered") << false << true;
}

void TestBrowserPrompts::access()
{
    QFETCH(bool, allow);
    QFETCH(bool, remember);
    ShellBrowserPrompts prompts;
    int calls = 0;
    bool gotAllow = !allow, gotRemember = !remember;
    prompts.askAccess("accounts.example.com", {"Example <b>mail</b>", "Example admin"}, [&](bool a, bool r) {
        ++calls;
        gotAllow = a;
        gotRemember = r;
    });
    BrowserPromptDialog* dialog = prompts.lastDialog();
    QTRY_VERIFY(dialog->isVisible());
    // Titles from the vault show as text, never as markup.
    QVERIFY(AllText(dialog).contains("Example <b>mail</b>"));
    QVERIFY(AllText(dialog).contains("accounts.example.com"));
    dialog->findChild<QCheckBox*>()->setChecked(remember);
    if (allow && remember)
        QVERIFY(
            dialog->grab().save(testsupport::ArtifactPath("browser_access_" + testsupport::PageLanguage() + ".png")));
    Button(dialog, allow)->click();
    QCOMPARE(calls, 1);
    QCOMPARE(gotAllow, allow);
    QCOMPARE(gotRemember, remember);
}

void TestBrowserPrompts::update()
{
    ShellBrowserPrompts prompts;
    int answer = -1;
    prompts.askUpdate("example.com", "Example", "alice", [&](bool yes) { answer = yes; });
    QTRY_VERIFY(prompts.lastDialog()->isVisible());
    QVERIFY(AllText(prompts.lastDialog()).contains("alice"));
    Button(prompts.lastDialog(), true)->click();
    QCOMPARE(answer, 1);
}

void TestBrowserPrompts::enterDenies()
{
    ShellBrowserPrompts prompts;
    QString answered = "unanswered";
    prompts.askAssociate("Browser 1", [&](const QString& name) { answered = name; });
    BrowserPromptDialog* dialog = prompts.lastDialog();
    QTRY_VERIFY(dialog->isVisible());
    QTest::keyClick(dialog->findChild<QLineEdit*>(), Qt::Key_Return);
    QCOMPARE(answered, QString());
}

void TestBrowserPrompts::optionsSection()
{
    MRVData* store = MRVData::getInstance();
    QVERIFY(store->createNewMRVData("options@example.com", QString(), "options master password"));
    MRVBrowserVault vault(store);
    QVERIFY(
        vault.addClient({"Firefox at home", "c2FtcGxlIGlkZW50aWZpY2F0aW9uIGtleSAzMiBieXQ=", "2026-12-16T05:00:00Z"}));
    const QString home = QDir::homePath();
    QVERIFY(QDir(home).mkpath(".mozilla"));
    QVERIFY(QDir(home).mkpath(".config/chromium/NativeMessagingHosts"));
    QFile keepass(home + "/.config/chromium/NativeMessagingHosts/org.keepassxc.keepassxc_browser.json");
    QVERIFY(keepass.open(QIODevice::WriteOnly));
    keepass.write("{\"name\": \"org.keepassxc.keepassxc_browser\", \"path\": \"/usr/bin/keepassxc-proxy\"}");
    keepass.close();

    HostWindow host;
    host.AddOperate(new MRVPageOpera(store));
    host.resize(980, 640);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(host.Load("index.html"));
    host.Js("MRVPage.options.show(); "
            "document.getElementById('optBrowser').parentNode.parentNode.previousElementSibling.scrollIntoView()");
    QTRY_VERIFY(host.Js("document.getElementById('brClients').textContent").toString().contains("Firefox at home"));
    // Firefox can be installed; Chromium shows KeePassXC's manifest and what replacing it means.
    const QString browsers = host.Js("document.getElementById('brBrowsers').textContent").toString();
    QVERIFY(browsers.contains("Firefox"));
    QVERIFY(browsers.contains("/usr/bin/keepassxc-proxy"));
    QTest::qWait(300);
    QVERIFY(host.grab().save(testsupport::ArtifactPath("browser_options_" + testsupport::PageLanguage() + ".png")));

    // Remove forgets the browser in the vault.
    host.Js("document.querySelector('#brClients button').click()");
    QVERIFY(vault.clients().isEmpty());
    // The options carry the switch; it is off until the user turns it on.
    QCOMPARE(host.Js("MRVBridge.options().browserintegration").toString(), QString("0"));
    host.Js("document.getElementById('optBrowser').checked = true; MRVPage.options.save()");
    QCOMPARE(OptionsStore::BrowserIntegration(), 1);
}

QTEST_MAIN(TestBrowserPrompts)
#include "tst_browserprompts.moc"
