// The keyring in the program: the main window offscreen on a test vault and a private session
// bus, the option switched on in the options page, secret-tool storing a secret through the
// access question, the remembered program listed and removed, another provider named. Leaves
// screenshots of the access question and the options section in the page language.

#include "common/OptionsStore.h"
#include "keyring/KeyringService.h"
#include "keyring/KeyringSettings.h"
#include "keyring/SecretServiceProvider.h"
#include "keyring/SecretTypes.h"
#include "shell/KeyringAccessDialog.h"
#include "shell/ProgramKeyringHost.h"
#include "shell/XAppMainWin.h"
#include "tests/keyring/PrivateBus.h"
#include "tests/support/Artifacts.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/support/ProgramLanguage.h"
#include "vault/MRVData.h"

#include <QCheckBox>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QPushButton>
#include <QWebFrame>
#include <QWebView>
#include <QtTest>

#include <memory>

class TestKeyringProgram : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void optionStartsTheKeyring();
    void accessQuestionAndRememberedProgram();
    void anotherProviderIsNamed();
    void lockedVaultRefusesSecrets();

private:
    QVariant js(const QString& script)
    {
        return m_window->GetWebView()->page()->mainFrame()->evaluateJavaScript(script);
    }
    void shoot(QWidget* widget, const QString& name)
    {
        const QString path = testsupport::ArtifactPath(name + QLatin1Char('-') + m_language + QStringLiteral(".png"));
        QVERIFY2(widget->grab().save(path), qPrintable(path));
    }
    void shootOptionsSection(const QString& name)
    {
        js(QStringLiteral("MRVIndex.showOptions(); document.getElementById('krTitle').scrollIntoView(true);"));
        QTest::qWait(200);
        shoot(m_window.get(), name);
    }

    testsupport::PrivateBus m_bus;
    std::unique_ptr<XAppMainWin> m_window;
    QString m_language;
};

void TestKeyringProgram::initTestCase()
{
    testsupport::UseCheapKeyDerivation();
    QString why;
    // Before anything asks for the session bus: the program's bus is the test's own.
    QVERIFY2(m_bus.start(&why), qPrintable(why));
    m_language = testsupport::PageLanguage();
    testsupport::StartProgramInLanguage(m_language);
    QVERIFY(MRVData::getInstance()->createNewMRVData(QStringLiteral("keyring@example.org"), QString(),
                                                     QStringLiteral("Keyring pass 1")));
    m_window = std::make_unique<XAppMainWin>();
    m_window->Start();
    QTRY_VERIFY(KeyringService::instance() != nullptr && m_window->isVisible());
    QTest::qWait(200);
}

void TestKeyringProgram::cleanupTestCase()
{
    m_window.reset();
}

void TestKeyringProgram::optionStartsTheKeyring()
{
    // Off by default: nothing owns the keyring's name.
    QVERIFY(!KeyringSettings::enabled());
    QVERIFY(!KeyringService::instance()->isRunning());
    js(QStringLiteral("MRVIndex.showOptions();"));
    QCOMPARE(js(QStringLiteral("document.getElementById('krEnabled').checked")).toBool(), false);
    js(QStringLiteral("var c = document.getElementById('krEnabled'); c.checked = true; c.onchange();"));
    QVERIFY(KeyringSettings::enabled());
    QVERIFY(KeyringService::instance()->isRunning());
    QDBusConnection bus = QDBusConnection::sessionBus();
    QVERIFY(bus.interface()->isServiceRegistered(SecretServiceProvider::kServiceName));
    QVERIFY(!js(QStringLiteral("document.getElementById('krStatus').textContent")).toString().isEmpty());
}

void TestKeyringProgram::accessQuestionAndRememberedProgram()
{
    QVERIFY(KeyringService::instance()->isRunning());
    bool answered = false;
    QString question;
    // The question shows while secret-tool waits; it is photographed and answered "Allow" with
    // "Remember".
    QTimer poll;
    poll.setInterval(50);
    connect(&poll, &QTimer::timeout, this, [&] {
        KeyringAccessDialog* dialog = m_window->keyringHost()->openQuestion();
        if (!dialog || answered || !dialog->isVisible())
            return;
        answered = true;
        question = dialog->questionText();
        QTest::qWait(100);
        shoot(dialog, QStringLiteral("keyring-access"));
        dialog->findChild<QCheckBox*>()->setChecked(true);
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (!button->isDefault())
                button->click(); // Allow (Deny is the default button)
        }
    });
    poll.start();
    const testsupport::ClientRun run = m_bus.run(QStringLiteral("secret-tool"),
                                                 {QStringLiteral("store"), QStringLiteral("--label=Nextcloud"),
                                                  QStringLiteral("server"), QStringLiteral("cloud.example.org")},
                                                 "n3xt");
    poll.stop();
    QVERIFY2(run.finished && run.exitCode == 0, run.err.constData());
    QVERIFY(answered);
    QVERIFY2(question.contains(QLatin1String("secret-tool")) && question.contains(QLatin1String("Nextcloud")),
             qPrintable(question));

    // The record is in the vault under the keyring's label, and the program is remembered.
    QVERIFY(MRVData::getInstance()->getAllPasswordData().contains(QLatin1String("Nextcloud")));
    QCOMPARE(KeyringSettings::rememberedClients().size(), 1);
    const QString client = KeyringSettings::rememberedClients().firstKey();
    QVERIFY(client.endsWith(QLatin1String("/secret-tool")));
    // A lookup needs no question now.
    const testsupport::ClientRun lookup =
        m_bus.run(QStringLiteral("secret-tool"),
                  {QStringLiteral("lookup"), QStringLiteral("server"), QStringLiteral("cloud.example.org")});
    QCOMPARE(lookup.out, QByteArray("n3xt"));

    // The options list the program; Remove forgets it.
    js(QStringLiteral("MRVIndex.showOptions();"));
    QCOMPARE(js(QStringLiteral("document.querySelectorAll('#krClients .krpath').length")).toInt(), 1);
    QCOMPARE(js(QStringLiteral("document.querySelector('#krClients .krpath').textContent")).toString(), client);
    shootOptionsSection(QStringLiteral("keyring-options"));
    js(QStringLiteral("document.querySelector('#krClients button').click();"));
    QVERIFY(KeyringSettings::rememberedClients().isEmpty());
    QCOMPARE(js(QStringLiteral("document.querySelectorAll('#krClients .krpath').length")).toInt(), 0);
}

void TestKeyringProgram::lockedVaultRefusesSecrets()
{
    m_window->LockWin();
    QVERIFY(m_window->IsLocked());
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The service answers from this very thread, so each call runs without blocking it.
    auto call = [&bus](const QString& path, const QString& interface, const QString& member,
                       const QVariantList& arguments) {
        QDBusMessage message =
            QDBusMessage::createMethodCall(SecretServiceProvider::kServiceName, path, interface, member);
        message.setArguments(arguments);
        QDBusPendingCall pending = bus.asyncCall(message);
        QElapsedTimer waited;
        waited.start();
        while (!pending.isFinished() && waited.elapsed() < 10000)
            QTest::qWait(10);
        return pending.reply();
    };
    const QDBusMessage locked =
        call(SecretServiceProvider::kCollectionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
             QStringLiteral("Get"), {QStringLiteral("org.freedesktop.Secret.Collection"), QStringLiteral("Locked")});
    QCOMPARE(locked.arguments().value(0).value<QDBusVariant>().variant().toBool(), true);
    // The item stays listed, among the locked ones; its secret does not leave the vault.
    QMap<QString, QString> attributes{{QStringLiteral("server"), QStringLiteral("cloud.example.org")}};
    const QDBusMessage found =
        call(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
             QStringLiteral("SearchItems"), {QVariant::fromValue(SecretStringMap(attributes))});
    QCOMPARE(found.type(), QDBusMessage::ReplyMessage);
    const auto unlockedItems = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().value(0));
    const auto lockedItems = qdbus_cast<QList<QDBusObjectPath>>(found.arguments().value(1));
    QCOMPARE(unlockedItems.size(), 0);
    QCOMPARE(lockedItems.size(), 1);
    const QDBusMessage session =
        call(QStringLiteral("/org/freedesktop/secrets"), QStringLiteral("org.freedesktop.Secret.Service"),
             QStringLiteral("OpenSession"), {QStringLiteral("plain"), QVariant::fromValue(QDBusVariant(QString()))});
    const QDBusMessage secret =
        call(lockedItems.first().path(), QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("GetSecret"),
             {QVariant::fromValue(session.arguments().value(1).value<QDBusObjectPath>())});
    QCOMPARE(secret.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(secret.errorName(), QStringLiteral("org.freedesktop.Secret.Error.IsLocked"));
}

void TestKeyringProgram::anotherProviderIsNamed()
{
    // The program's service steps down; a provider of another program takes the name.
    js(QStringLiteral("MRVIndex.showOptions(); var c = document.getElementById('krEnabled'); c.checked = false; "
                      "c.onchange();"));
    QVERIFY(!KeyringService::instance()->isRunning());
    QDBusConnection other = m_bus.connect(QStringLiteral("other-provider"));
    QVERIFY(other.registerService(SecretServiceProvider::kServiceName));
    js(QStringLiteral("var c = document.getElementById('krEnabled'); c.checked = true; c.onchange();"));
    QVERIFY(!KeyringService::instance()->isRunning());
    const QString status = js(QStringLiteral("document.getElementById('krStatus').textContent")).toString();
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY2(status.contains(self), qPrintable(status));
    QVERIFY(!js(QStringLiteral("document.getElementById('krTakeOver').className"))
                 .toString()
                 .contains(QLatin1String("hidden")));
    shootOptionsSection(QStringLiteral("keyring-options-other"));
    // Still the other program's: nothing was taken over unasked.
    QCOMPARE(other.interface()->serviceOwner(SecretServiceProvider::kServiceName).value(), other.baseService());
    other.unregisterService(SecretServiceProvider::kServiceName);
    QDBusConnection::disconnectFromBus(QStringLiteral("other-provider"));
    // Once the other program is gone, switching the option on again starts the program's own.
    js(QStringLiteral("var c = document.getElementById('krEnabled'); c.checked = true; c.onchange();"));
    QVERIFY(KeyringService::instance()->isRunning());
}

QTEST_MAIN(TestKeyringProgram)
#include "tst_keyringprogram.moc"
