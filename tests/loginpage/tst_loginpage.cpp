// The vault's page object and the login dialog, driven from page script.

#include "tests/pageops/PageTestSupport.h"
#include "tests/support/CheapKeyDerivation.h"

#include "common/DeploySettings.h"
#include "common/SystemUtils.h"
#include "pages/MRVPageOpera.h"
#include "tests/vault/VaultTestEnvironment.h"
#include "vault/MRVData.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kEmail = QStringLiteral("login.user@example.com");
const QString kPassword = QStringLiteral("Login pass 9");

QString RecordJson(const QString& title, const QString& secret, const QString& id = QString())
{
    QJsonObject field{{"Title", "Password"}, {"Type", "2"}, {"value", secret}, {"expiredatas", ""}};
    QJsonObject record{
        {"Title", title},   {"Deleted", "0"},        {"Star", "0"},
        {"Labels", "1"},    {"IconBGColor", "#fff"}, {"Icon", ""},
        {"TimeStamp", "1"}, {"ExternSeting", "x"},   {"Fields", QJsonObject{{"Fields", QJsonArray{field}}}}};
    if (!id.isEmpty())
        record.insert(QStringLiteral("ID"), id);
    return QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact));
}

QString Quoted(const QString& text)
{
    const QString array = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    return array.mid(1, array.size() - 2);
}

void WriteDeploy(const QString& path, const QString& vaultKey)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QStringLiteral("[deploy]\nWebAddress=\nVaultKey=\"%1\"\nVerifyCodeText=MorvaneVerifyCode!\n"
                              "ObjectSalt=MrvObjSalt26\n")
                   .arg(vaultKey)
                   .toUtf8());
}

} // namespace

class TestLoginPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginPageChoice_data();
    void loginPageChoice();
    void dialogResult_data();
    void dialogResult();
    void loginDialogReachesTheVault();
    void forwardingFromPageScript();
    void passwordChecksGoToTheGivenStore();
    void pathsFromPages_data();
    void pathsFromPages();
    void restoreRefusesAFileTheUserDidNotChoose();
    void importFromThePageReportsCounts();
    void backupAndRestoreThroughTheDialogs();
    void cancelledLoginAfterRestoreOffersThePreviousVault_data();
    void cancelledLoginAfterRestoreOffersThePreviousVault();

private:
    QVariant js(const QString& script) { return m_host->Js(script); }

    QTemporaryDir m_files;
    QString m_standardDeploy;
    QString m_otherKeyDeploy;
    std::unique_ptr<MRVData> m_store;
    std::unique_ptr<HostWindow> m_host;
};

void TestLoginPage::initTestCase()
{
    testsupport::UseCheapKeyDerivation();
    QVERIFY(m_files.isValid());
    m_standardDeploy = QString::fromLocal8Bit(qgetenv("MORVANE_DEPLOY"));
    m_otherKeyDeploy = m_files.filePath(QStringLiteral("otherkey.ini"));
    WriteDeploy(m_otherKeyDeploy, QStringLiteral("AnotherVaultKey-0123456789a"));
}

void TestLoginPage::init()
{
    m_store = std::make_unique<MRVData>();
    m_store->clearMRVData();
}

void TestLoginPage::cleanup()
{
    m_host.reset();
    qputenv("MORVANE_DEPLOY", m_standardDeploy.toLocal8Bit());
    if (m_store)
        m_store->clearMRVData();
    m_store.reset();
}

void TestLoginPage::loginPageChoice_data()
{
    QTest::addColumn<QString>("vault");
    QTest::addColumn<QString>("face");

    QTest::newRow("no vault file") << "none"
                                   << "#face=newdata";
    QTest::newRow("valid vault") << "valid"
                                 << "#face=login";
    QTest::newRow("vault with an empty tb_user") << "empty user"
                                                 << "#face=login";
    // An encrypted file cannot be told from a vault before an unlock: it is offered for
    // unlocking, which then fails.
    QTest::newRow("vault under another key") << "other key"
                                             << "#face=login";
    QTest::newRow("text file") << "text"
                               << "#face=newdata";
}

void TestLoginPage::loginPageChoice()
{
    QFETCH(QString, vault);
    QFETCH(QString, face);

    if (vault == QLatin1String("valid") || vault == QLatin1String("empty user")) {
        QVERIFY(m_store->createNewMRVData(kEmail, QString(), kPassword));
        if (vault == QLatin1String("empty user")) {
            QSqlQuery query(m_store->getDatabase());
            QVERIFY(query.exec(QStringLiteral("DELETE FROM tb_user")));
        }
        m_store->closeDatabase();
    } else if (vault == QLatin1String("other key")) {
        qputenv("MORVANE_DEPLOY", m_otherKeyDeploy.toLocal8Bit());
        QVERIFY(m_store->createNewMRVData(kEmail, QString(), kPassword));
        m_store->closeDatabase();
        qputenv("MORVANE_DEPLOY", m_standardDeploy.toLocal8Bit());
    } else if (vault == QLatin1String("text")) {
        QFile file(m_store->getDataFilePath());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("just some text, not a vault\n");
    }
    const bool existed = m_store->dataFileExists();

    PopupDriver driver;
    QString seenFace;
    driver.add([&](XPopupDialog* dialog) {
        seenFace = PopupDriver::Js(dialog, QStringLiteral("face")).toString();
        PopupDriver::Js(dialog, QStringLiteral("tztexternal.CloseWin(1)"));
    });
    QVERIFY(MRVPageOpera::initMRVData(m_store.get()));
    QVERIFY(!driver.timedOut());
    QCOMPARE(seenFace, face);
    QCOMPARE(driver.urls.value(0), QStringLiteral("qrc:/App/login.html") + face);
    // Choosing the page neither creates nor removes a file.
    QCOMPARE(m_store->dataFileExists(), existed);
}

void TestLoginPage::dialogResult_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("loggedIn");

    QTest::newRow("CloseWin(1)") << "tztexternal.CloseWin(1)" << true;
    QTest::newRow("CloseWin(0)") << "tztexternal.CloseWin(0)" << false;
    QTest::newRow("CloseWin(3)") << "tztexternal.CloseWin(3)" << false;
    QTest::newRow("closed by the window") << "close" << false;
}

void TestLoginPage::dialogResult()
{
    QFETCH(QString, action);
    QFETCH(bool, loggedIn);

    PopupDriver driver;
    bool modal = false;
    driver.add([&](XPopupDialog* dialog) {
        modal = dialog->windowModality() == Qt::ApplicationModal && !dialog->parentWidget();
        if (action == QLatin1String("close"))
            dialog->close();
        else
            PopupDriver::Js(dialog, action);
    });
    QCOMPARE(MRVPageOpera::initMRVData(m_store.get()), loggedIn);
    QVERIFY(modal);
    QCOMPARE(driver.handled(), 1);
}

void TestLoginPage::loginDialogReachesTheVault()
{
    QVERIFY(m_store->createNewMRVData(kEmail, QString(), kPassword));
    QVERIFY(m_store->addNewLabel(QStringLiteral("Travel")) > 0);
    const QString labels = m_store->getAllLabelsData();
    QVERIFY(labels.contains(QStringLiteral("Travel")));
    m_store->closeDatabase();

    PopupDriver driver;
    QByteArray className;
    QString pageLabels;
    bool loggedIn = false;
    bool wrongRefused = false;
    driver.add([&](XPopupDialog* dialog) {
        if (QObject* object = dialog->GetOperate(QStringLiteral("XPageOpera")))
            className = object->metaObject()->className();
        const QString op = QStringLiteral("tztexternal.GetOperate('XPageOpera')");
        pageLabels = PopupDriver::Js(dialog, op + QStringLiteral(".getAllLabelsData()")).toString();
        wrongRefused =
            !PopupDriver::Js(dialog, op + QStringLiteral(".checkPassword(%1, 'nope')").arg(Quoted(kEmail))).toBool();
        loggedIn =
            PopupDriver::Js(
                dialog, op + QStringLiteral(".checkPassword(%1, %2)").arg(Quoted(kEmail.toUpper()), Quoted(kPassword)))
                .toBool();
        PopupDriver::Js(dialog, QStringLiteral("tztexternal.CloseWin(1)"));
    });
    QVERIFY(MRVPageOpera::initMRVData(m_store.get()));
    QCOMPARE(className, QByteArray("MRVPageOpera"));
    QCOMPARE(pageLabels, labels);
    QVERIFY(wrongRefused);
    QVERIFY(loggedIn);
}

void TestLoginPage::forwardingFromPageScript()
{
    // The standard deployment with a site, so the recovery address is not empty.
    QFile standard(m_standardDeploy);
    QVERIFY(standard.open(QIODevice::ReadOnly));
    QByteArray deploy = standard.readAll();
    QVERIFY(deploy.contains("\nWebAddress=\n"));
    deploy.replace("\nWebAddress=\n", "\nWebAddress=https://site.example.net/account/\n");
    const QString withSite = m_files.filePath(QStringLiteral("withsite.ini"));
    QFile file(withSite);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(file.write(deploy) == deploy.size());
    file.close();
    qputenv("MORVANE_DEPLOY", withSite.toLocal8Bit());

    m_host = std::make_unique<HostWindow>();
    QVERIFY(m_host->AddOperate(new MRVPageOpera(m_store.get())));
    QVERIFY(m_host->Load(QStringLiteral("host.html")));

    QCOMPARE(js(QStringLiteral("op().mrvDataFileExists()")).toBool(), false);
    QVERIFY(js(QStringLiteral("op().createNewMRVData(%1, '+49 30 1', %2)").arg(Quoted(kEmail), Quoted(kPassword)))
                .toBool());
    QCOMPARE(js(QStringLiteral("op().mrvDataFileExists()")).toBool(), true);
    QCOMPARE(m_store->getEmail(), kEmail);

    // Labels.
    const int label = js(QStringLiteral("op().addNewLabel('Work')")).toInt();
    QVERIFY(label > 0);
    QVERIFY(m_store->getAllLabelsData().contains(QStringLiteral("Work")));
    QVERIFY(js(QStringLiteral("op().renameLabel('%1', 'Job')").arg(label)).toBool());
    QVERIFY(m_store->getAllLabelsData().contains(QStringLiteral("Job")));
    QCOMPARE(js(QStringLiteral("op().getAllLabelsData()")).toString(), m_store->getAllLabelsData());
    QVERIFY(js(QStringLiteral("op().deleteLabel('%1')").arg(label)).toBool());
    QVERIFY(!m_store->getAllLabelsData().contains(QStringLiteral("Job")));

    // Field names.
    QVERIFY(js(QStringLiteral("op().addFieldData('Door PIN')")).toBool());
    QVERIFY(m_store->getAllFields().contains(QStringLiteral("Door PIN")));
    QCOMPARE(js(QStringLiteral("op().getAllFields()")).toString(), m_store->getAllFields());

    // Records; the page's text is data, never part of a statement.
    const QString hostile = QStringLiteral("Bank'); DROP TABLE tb_password; --");
    const int id = js(QStringLiteral("op().addPasswordData(%1)")
                          .arg(Quoted(QLatin1Char('[') + RecordJson(hostile, "s3cret") + ']')))
                       .toInt();
    QVERIFY(id > 0);
    QCOMPARE(js(QStringLiteral("op().getAllPasswordData()")).toString(), m_store->getAllPasswordData());
    QVERIFY(
        js(QStringLiteral("JSON.parse(op().getAllPasswordData()).some(function (r) { return r.ID == '%1'; })").arg(id))
            .toBool());
    QVERIFY(js(QStringLiteral("op().updatePasswordData(%1)")
                   .arg(Quoted(RecordJson(QStringLiteral("Renamed"), "s3cret", QString::number(id)))))
                .toBool());
    QVERIFY(js(QStringLiteral("JSON.parse(op().getAllPasswordData()).some(function (r) { return r.Title == "
                              "'Renamed'; })"))
                .toBool());
    QVERIFY(js(QStringLiteral("op().deletePasswordData('%1')").arg(id)).toBool());
    QVERIFY(
        !js(QStringLiteral("JSON.parse(op().getAllPasswordData()).some(function (r) { return r.ID == '%1'; })").arg(id))
             .toBool());
    QVERIFY(js(QStringLiteral("op().emptyTrash()")).toBool());

    // Account, recovery and cloud settings.
    QCOMPARE(js(QStringLiteral("op().getCloudDriveInfoValueByName('CloudDriveName')")).toString(),
             m_store->getCloudDriveInfoValueByName(QStringLiteral("CloudDriveName")));
    QCOMPARE(js(QStringLiteral("op().getRecoverUrl()")).toString(),
             QStringLiteral("https://site.example.net/account/sendrecoverinfo.asp"));
    QVERIFY(!js(QStringLiteral("op().getRecoverData(%1)").arg(Quoted(kEmail))).toString().isEmpty());
    QCOMPARE(js(QStringLiteral("op().checkValidataNum('')")).toBool(), false);
    QCOMPARE(js(QStringLiteral("op().checkValidataNum(%1)").arg(Quoted(m_store->getValidateNumber()))).toBool(), true);

    // The general operations are reachable through the same object.
    QCOMPARE(js(QStringLiteral("op().Base64Encode('hi')")).toString(), QStringLiteral("aGk="));

    js(QStringLiteral("op().clearMRVData()"));
    QCOMPARE(js(QStringLiteral("op().mrvDataFileExists()")).toBool(), false);
    QVERIFY(!QFile::exists(m_store->getDataFilePath()));
}

void TestLoginPage::passwordChecksGoToTheGivenStore()
{
    // A store away from the default path: the checks must reach it, not the process's store.
    const QString path = m_files.filePath(QStringLiteral("elsewhere/Data.mrvd"));
    MakePath(m_files.filePath(QStringLiteral("elsewhere")));
    MRVData other(path);
    QVERIFY(other.createNewMRVData(kEmail, QString(), kPassword));

    MRVPageOpera opera(&other);
    XPageOpera* general = &opera;
    QVERIFY(general->checkPassword(kEmail, kPassword));
    QVERIFY(!general->checkPassword(kEmail, QStringLiteral("wrong")));
    QCOMPARE(general->resetPassword(kEmail, QStringLiteral("wrong"), QStringLiteral("Next 1")), -1);
    QVERIFY(other.checkPassword(kEmail, kPassword));
    // A change that fails (here: the new file cannot be put in place) reports -2, and the old
    // password still opens the vault.
    MRVData::setFailurePointForTesting([](const QString& step) { return step == QLatin1String("rekey.replace"); });
    QCOMPARE(general->resetPassword(kEmail, kPassword, QStringLiteral("Next 1")), -2);
    MRVData::setFailurePointForTesting(nullptr);
    QVERIFY(other.checkPassword(kEmail, kPassword));
    QCOMPARE(general->resetPassword(kEmail, kPassword, QStringLiteral("Next 1")), 1);
    QVERIFY(other.checkPassword(kEmail, QStringLiteral("Next 1")));
    QVERIFY(!QFile::exists(m_store->getDataFilePath()));
    other.clearMRVData();
}

void TestLoginPage::pathsFromPages_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("allowed");

    const QString data = DocumentsDataFolder(QStringLiteral("Zentrik/Morvane"));
    QTest::newRow("file in the data folder") << data + QStringLiteral("Morvane_20140307.mrvd") << true;
    QTest::newRow("file in a sub-folder") << data + QStringLiteral("log/x.mrvd") << true;
    QTest::newRow("climbing out of the data folder") << data + QStringLiteral("../../secret.mrvd") << false;
    QTest::newRow("link out of the data folder") << data + QStringLiteral("link/passwd") << false;
    QTest::newRow("the data folder's twin") << data.left(data.size() - 1) + QStringLiteral("X/a.mrvd") << false;
    QTest::newRow("system file") << "/etc/passwd" << false;
    QTest::newRow("relative name") << "Data.mrvd" << false;
    QTest::newRow("empty") << "" << false;
}

void TestLoginPage::pathsFromPages()
{
    QFETCH(QString, path);
    QFETCH(bool, allowed);
    const QString data = DocumentsDataFolder(QStringLiteral("Zentrik/Morvane"));
    QFile::link(QStringLiteral("/etc"), data + QStringLiteral("link"));
    QCOMPARE(MRVPageOpera::IsPathAllowed(path), allowed);
}

void TestLoginPage::restoreRefusesAFileTheUserDidNotChoose()
{
    QVERIFY(m_store->createNewMRVData(kEmail, QString(), kPassword));
    const QString outside = m_files.filePath(QStringLiteral("backup.mrvd"));
    QVERIFY(QFile::copy(m_store->getDataFilePath(), outside));

    m_host = std::make_unique<HostWindow>();
    QVERIFY(m_host->AddOperate(new MRVPageOpera(m_store.get())));
    QVERIFY(m_host->Load(QStringLiteral("host.html")));
    QCOMPARE(js(QStringLiteral("op().recoverMRVData(%1)").arg(Quoted(outside))).toInt(), 2);
    QCOMPARE(js(QStringLiteral("op().recoverMRVData('/etc/hostname')")).toInt(), 2);
    QVERIFY(m_store->checkPassword(kEmail, kPassword));

    // Once the user has chosen it in the program's dialog, the same path is accepted.
    MRVPageOpera::RememberChosenPath(outside);
    QVERIFY(MRVPageOpera::IsPathAllowed(outside));
}

void TestLoginPage::importFromThePageReportsCounts()
{
    QVERIFY(m_store->createNewMRVData(kEmail, QString(), kPassword));
    const QString csv = m_files.filePath(QStringLiteral("chosen.csv"));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("folder,name,login_password\nNew label,a,1\n,,\nNew label,b,2\n");
    file.close();
    m_host = std::make_unique<HostWindow>();
    QVERIFY(m_host->AddOperate(new MRVPageOpera(m_store.get())));
    QVERIFY(m_host->Load(QStringLiteral("host.html")));
    const QString call = QStringLiteral("op().importFile(%1, 'CSV')").arg(Quoted(csv));

    // A file the user never chose is not read.
    const QJsonObject refused = QJsonDocument::fromJson(js(call).toString().toUtf8()).object();
    QCOMPARE(refused["ok"].toBool(), false);
    QCOMPARE(refused["error"].toString(), QStringLiteral("unreadable"));

    MRVPageOpera::RememberChosenPath(csv);
    const QJsonObject result = QJsonDocument::fromJson(js(call).toString().toUtf8()).object();
    QCOMPARE(result["ok"].toBool(), true);
    QCOMPARE(result["added"].toInt(), 2);
    QCOMPARE(result["labelsCreated"].toInt(), 1);
    QCOMPARE(result["skipped"].toObject()["empty"].toInt(), 1);
    QCOMPARE(result["layout"].toString(), QStringLiteral("generic"));
}

void TestLoginPage::backupAndRestoreThroughTheDialogs()
{
    auto environment = std::make_shared<VaultTestEnvironment>();
    environment->samplesFolder = QStringLiteral(MORVANE_TEST_DATA "/vault/");
    m_store->setEnvironment(environment);
    QVERIFY(m_store->createNewMRVData(kEmail, QString(), kPassword));
    QVERIFY(m_store->addNewLabel(QStringLiteral("Before")) > 0);

    m_host = std::make_unique<HostWindow>();
    QVERIFY(m_host->AddOperate(new MRVPageOpera(m_store.get())));
    QVERIFY(m_host->Load(QStringLiteral("host.html")));

    // A backup outside the data folder, chosen in the save dialog.
    const QString backup = m_files.filePath(QStringLiteral("chosen-backup.mrvd"));
    environment->answers.enqueue(backup);
    QCOMPARE(js(QStringLiteral("op().BackupMRVDFile()")).toString(), backup);
    QVERIFY(QFile::exists(backup));

    QVERIFY(m_store->addNewLabel(QStringLiteral("After")) > 0);
    QCOMPARE(js(QStringLiteral("op().recoverMRVData(%1)").arg(Quoted(backup))).toInt(), 0);
    QVERIFY(m_store->getAllLabelsData().contains(QStringLiteral("Before")));
    QVERIFY(!m_store->getAllLabelsData().contains(QStringLiteral("After")));

    // A file chosen in the open dialog.
    const QString picked = m_files.filePath(QStringLiteral("picked.mrvd"));
    QVERIFY(QFile::copy(backup, picked));
    environment->answers.enqueue(picked);
    QCOMPARE(js(QStringLiteral("op().openExistMRVData()")).toString(), picked);
    QCOMPARE(js(QStringLiteral("op().recoverMRVData(%1)").arg(Quoted(picked))).toInt(), 0);

    // Cancelled dialogs give empty text; an empty name is "no file".
    QCOMPARE(js(QStringLiteral("op().openExistMRVData()")).toString(), QString());
    QCOMPARE(js(QStringLiteral("op().BackupMRVDFile()")).toString(), QString());
    QCOMPARE(js(QStringLiteral("op().recoverMRVData('')")).toInt(), 2);

    // A file inside the data folder goes to the store, which finds it is no vault.
    const QString text = DocumentsDataFolder(QStringLiteral("Zentrik/Morvane")) + QStringLiteral("notes.mrvd");
    QFile file(text);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("plain text\n");
    file.close();
    QCOMPARE(js(QStringLiteral("op().recoverMRVData(%1)").arg(Quoted(text))).toInt(), 1);
    QVERIFY(m_store->checkPassword(kEmail, kPassword));
    QFile::remove(text);
}

void TestLoginPage::cancelledLoginAfterRestoreOffersThePreviousVault_data()
{
    QTest::addColumn<QString>("closeWith");
    QTest::addColumn<bool>("putBack");
    QTest::addColumn<QString>("labelAfter"); // the label the vault holds afterwards
    QTest::newRow("cancelled, put back") << "tztexternal.CloseWin(0)" << true << "Current";
    QTest::newRow("cancelled, keep the restored") << "tztexternal.CloseWin(0)" << false << "Restored";
    QTest::newRow("closed by the window, put back") << "close" << true << "Current";
    QTest::newRow("logged in: nothing offered") << "tztexternal.CloseWin(1)" << true << "Restored";
}

void TestLoginPage::cancelledLoginAfterRestoreOffersThePreviousVault()
{
    QFETCH(QString, closeWith);
    QFETCH(bool, putBack);
    QFETCH(QString, labelAfter);
    auto environment = std::make_shared<VaultTestEnvironment>();
    environment->samplesFolder = QStringLiteral(MORVANE_TEST_DATA "/vault/");
    m_store->setEnvironment(environment);
    QVERIFY(m_store->createNewMRVData(kEmail, QString(), kPassword));
    QVERIFY(m_store->addNewLabel(QStringLiteral("Restored")) > 0);
    const QString backup = m_files.filePath(QStringLiteral("offer-backup.mrvd"));
    QFile::remove(backup);
    environment->answers.enqueue(backup);
    QCOMPARE(m_store->BackupMRVDFile(), backup);
    QVERIFY(m_store->renameLabel(m_store->getAllLabelsData().section('"', 1, 1), QStringLiteral("Current")));
    QCOMPARE(m_store->recoverMRVData(backup), 0);

    PreparedDialogs dialogs;
    dialogs.confirmAnswer = putBack;
    const bool loggedIn = closeWith.endsWith(QLatin1String("(1)"));
    for (int round = 0; round < 2; ++round) {
        PopupDriver driver;
        driver.add([&](XPopupDialog* dialog) {
            if (closeWith == QLatin1String("close"))
                dialog->close();
            else
                PopupDriver::Js(dialog, closeWith);
        });
        QCOMPARE(MRVPageOpera::initMRVData(m_store.get()), loggedIn);
        QCOMPARE(driver.handled(), 1);
    }
    // Asked once, after the first cancelled login only; in the language of the program.
    QCOMPARE(dialogs.confirmTexts.size(), loggedIn ? 0 : 1);
    if (!loggedIn)
        QVERIFY(dialogs.confirmTexts.first().contains(QStringLiteral("previous vault")));
    QVERIFY(m_store->checkPassword(kEmail, kPassword));
    const QString labels = m_store->getAllLabelsData();
    QVERIFY2(labels.contains(labelAfter), qPrintable(labels));
}

QTEST_MAIN(TestLoginPage)

#include "tst_loginpage.moc"
