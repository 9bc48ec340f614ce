// Both machines changed the vault since their last sync: the sync merges the two against the
// copy of the last sync, against the reference storage server. Each case has two machines (two
// vault files of one account) and the cloud copy; the merge runs on machine A, then machine B
// downloads the result.
#include "common/SystemUtils.h"
#include "kvs/MetaData.h"
#include "kvs/ZNTKVS.h"
#include "sqldriver/ZNTSqlDriver.h"
#include "sync/MRVSync.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/support/StorageTestServer.h"
#include "tests/support/SyncRecords.h"
#include "vault/MRVData.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

const QString kPassword = QStringLiteral("Merge Master 5");

using testsupport::RecordJson;

QJsonArray Records(MRVData& vault)
{
    return QJsonDocument::fromJson(vault.getAllPasswordData().toUtf8()).array();
}

QJsonObject RecordByTitle(MRVData& vault, const QString& title)
{
    for (const QJsonValue& r : Records(vault)) {
        if (r.toObject().value(QStringLiteral("Title")).toString() == title)
            return r.toObject();
    }
    return QJsonObject();
}

/// id -> name of the vault's labels.
QMap<QString, QString> LabelNames(MRVData& vault)
{
    QMap<QString, QString> names;
    for (const QJsonValue& entry : QJsonDocument::fromJson(vault.getAllLabelsData().toUtf8()).array()) {
        const QJsonObject object = entry.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            names.insert(it.key(), it.value().toString());
    }
    return names;
}

QString LabelId(MRVData& vault, const QString& name)
{
    return LabelNames(vault).key(name);
}

/// Every record as "title=secret", "[trash]" when trashed, "{label,...}" by label name; sorted.
QString Summary(MRVData& vault)
{
    const QMap<QString, QString> labels = LabelNames(vault);
    QStringList lines;
    for (const QJsonValue& r : Records(vault)) {
        const QJsonObject record = r.toObject();
        QString line = record.value(QStringLiteral("Title")).toString() + QLatin1Char('=') +
                       record.value(QStringLiteral("Fields"))
                           .toObject()
                           .value(QStringLiteral("Fields"))
                           .toArray()
                           .first()
                           .toObject()
                           .value(QStringLiteral("value"))
                           .toString();
        if (record.value(QStringLiteral("Deleted")).toString() == QLatin1String("1"))
            line += QStringLiteral("[trash]");
        QStringList names;
        for (const QString& id :
             record.value(QStringLiteral("Labels")).toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
            names << labels.value(id, QStringLiteral("?") + id);
        if (!names.isEmpty())
            line += QLatin1Char('{') + names.join(QLatin1Char(',')) + QLatin1Char('}');
        lines << line;
    }
    lines.sort();
    return lines.join(QLatin1Char('|'));
}

/// Applies the changes of one machine, separated by ";": "edit T v" (T's secret becomes v),
/// "add T v", "trash T", "purge T", "label N" (a new label), "tag T N" (T's labels become N),
/// "rename N M" (label N becomes M), "unlabel N" (label N deleted).
bool Apply(MRVData& vault, const QString& changes)
{
    for (const QString& change : changes.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QStringList word = change.trimmed().split(QLatin1Char(' '));
        const QString op = word.value(0);
        QJsonObject record = RecordByTitle(vault, word.value(1));
        bool ok = false;
        if (op == QLatin1String("add")) {
            ok = vault.addPasswordData(RecordJson(word.value(1), word.value(2))) > 0;
        } else if (op == QLatin1String("label")) {
            ok = vault.addNewLabel(word.value(1)) > 0;
        } else if (op == QLatin1String("rename")) {
            ok = vault.renameLabel(LabelId(vault, word.value(1)), word.value(2));
        } else if (op == QLatin1String("unlabel")) {
            ok = vault.deleteLabel(LabelId(vault, word.value(1)));
        } else if (record.isEmpty()) {
            ok = false;
        } else if (op == QLatin1String("purge")) {
            ok = vault.deletePasswordData(record.value(QStringLiteral("ID")).toString());
        } else {
            if (op == QLatin1String("edit")) {
                QJsonObject fields = record.value(QStringLiteral("Fields")).toObject();
                QJsonArray list = fields.value(QStringLiteral("Fields")).toArray();
                QJsonObject first = list.at(0).toObject();
                first.insert(QStringLiteral("value"), word.value(2));
                list.replace(0, first);
                fields.insert(QStringLiteral("Fields"), list);
                record.insert(QStringLiteral("Fields"), fields);
            } else if (op == QLatin1String("trash")) {
                record.insert(QStringLiteral("Deleted"), QStringLiteral("1"));
            } else if (op == QLatin1String("tag")) {
                record.insert(QStringLiteral("Labels"),
                              QLatin1Char(',') + LabelId(vault, word.value(2)) + QLatin1Char(','));
            } else {
                return false;
            }
            record.insert(QStringLiteral("TimeStamp"), QString());
            ok = vault.updatePasswordData(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
        }
        if (!ok) {
            qWarning("change failed: %s", qPrintable(change));
            return false;
        }
    }
    return true;
}

int Mode(const QString& path)
{
    struct stat info = {};
    return stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777) : -1;
}

} // namespace

class TestSyncMerge : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void bothSidesChanged_data();
    void bothSidesChanged();
    void withoutBaseTheLocalVaultIsKept();
    void baseIsOwnerOnlyAndGoesWithTheVault();
    void killedMergeLeavesTheVault_data();
    void killedMergeLeavesTheVault();

private:
    /// Machine A (the fixture's vault) holds Alpha, Beta and Gamma and uploads them; machine B
    /// downloads that copy. Both then hold a sync base.
    void shareTwoMachines();
    /// Machine B's first download of the account's cloud copy into b, after a check; whether
    /// it succeeded.
    bool firstDownload(MRVData& b);
    /// Opens machine B's vault, applies changes there and uploads them.
    void changeOnB(const QString& changes);
    QString cloudMeta(const QString& key);

    QTemporaryDir m_root;
    testsupport::StorageTestServer m_server;
    QString m_pathA;
    QString m_pathB;
    QString m_email;
    std::unique_ptr<MRVData> m_a;
    int m_case = 0;
};

void TestSyncMerge::initTestCase()
{
    testsupport::UseCheapKeyDerivation();
    QVERIFY(RegisterZntSqliteDriver());
    QVERIFY(m_server.startDeployed(m_root.path()));
}

void TestSyncMerge::cleanupTestCase()
{
    m_server.stop();
}

void TestSyncMerge::init()
{
    ++m_case;
    const QString folder = m_root.filePath(QStringLiteral("case%1").arg(m_case));
    MakePath(folder + QStringLiteral("/a"));
    MakePath(folder + QStringLiteral("/b"));
    m_pathA = folder + QStringLiteral("/a/Data.mrvd");
    m_pathB = folder + QStringLiteral("/b/Data.mrvd");
    m_email = QStringLiteral("merge%1@example.com").arg(m_case);
    m_a = std::make_unique<MRVData>(m_pathA);
    QVERIFY(m_a->createNewMRVData(m_email, QString(), kPassword));
    // The cases name every record and label they use: the samples of a new vault go.
    for (const QJsonValue& r : Records(*m_a))
        QVERIFY(m_a->deletePasswordData(r.toObject().value(QStringLiteral("ID")).toString()));
    for (const QString& id : LabelNames(*m_a).keys())
        QVERIFY(m_a->deleteLabel(id));
    QCOMPARE(Summary(*m_a), QString());
}

void TestSyncMerge::cleanup()
{
    MRVSync::setMergeStepHookForTesting(nullptr);
    m_a.reset();
}

QString TestSyncMerge::cloudMeta(const QString& key)
{
    ZNTKVS client(QStringLiteral("en-us"));
    MetaData meta;
    client.GetObjectMetaInfoFromSvr(
        MRVSync(m_email, QStringLiteral("en-US"), QStringLiteral("aliyuncs"), m_a.get()).objectKey(), meta);
    return meta.get_User_MetaData_KeyValue(key, QStringLiteral("<missing>"));
}

void TestSyncMerge::shareTwoMachines()
{
    QVERIFY(Apply(*m_a, QStringLiteral("add Alpha a1; add Beta b1; add Gamma g1")));
    QVERIFY(testsupport::CheckAndUpload(m_a.get()));
    QVERIFY(QFileInfo(m_a->syncBasePath()).isFile());
    m_a->closeDatabase();
    MRVData b(m_pathB);
    QVERIFY(firstDownload(b));
    QVERIFY(QFileInfo(b.syncBasePath()).isFile());
    QVERIFY(b.checkPassword(m_email, kPassword));
    QCOMPARE(Summary(b), QStringLiteral("Alpha=a1|Beta=b1|Gamma=g1"));
}

bool TestSyncMerge::firstDownload(MRVData& b)
{
    MRVSync first(m_email, QStringLiteral("en-US"), QStringLiteral("aliyuncs"), &b);
    first.checkNewer();
    first.downloadVault();
    return first.downloadOk();
}

void TestSyncMerge::changeOnB(const QString& changes)
{
    MRVData b(m_pathB);
    QVERIFY(b.checkPassword(m_email, kPassword));
    QVERIFY(Apply(b, changes));
    MRVSync sync(&b);
    sync.checkNewer();
    QCOMPARE(sync.outcome(), QStringLiteral("localNewer"));
    sync.uploadVault();
    QVERIFY(sync.uploadOk());
}

void TestSyncMerge::bothSidesChanged_data()
{
    QTest::addColumn<QString>("changesA");
    QTest::addColumn<QString>("changesB");
    QTest::addColumn<QString>("expected"); // "<date>" stands for today's date
    QTest::addColumn<int>("fromCloud");
    QTest::addColumn<int>("fromHere");
    QTest::addColumn<int>("conflicts");

    QTest::newRow("different records") << "edit Alpha a2"
                                       << "edit Beta b2"
                                       << "Alpha=a2|Beta=b2|Gamma=g1" << 1 << 1 << 0;
    QTest::newRow("same record, different changes")
        << "edit Alpha fromA"
        << "edit Alpha fromB"
        << "Alpha (conflict <date>)=fromA|Alpha=fromB|Beta=b1|Gamma=g1" << 1 << 0 << 1;
    QTest::newRow("same record, same change") << "edit Alpha same"
                                              << "edit Alpha same"
                                              << "Alpha=same|Beta=b1|Gamma=g1" << 0 << 0 << 0;
    QTest::newRow("deleted here, edited there") << "purge Beta"
                                                << "edit Beta b2"
                                                << "Alpha=a1|Beta=b2|Gamma=g1" << 1 << 0 << 0;
    QTest::newRow("edited here, deleted there") << "edit Beta b2"
                                                << "purge Beta"
                                                << "Alpha=a1|Beta=b2|Gamma=g1" << 0 << 1 << 0;
    QTest::newRow("trashed here, edited there") << "trash Beta"
                                                << "edit Beta b2"
                                                << "Alpha=a1|Beta=b2|Gamma=g1" << 1 << 0 << 0;
    QTest::newRow("edited here, trashed there") << "edit Beta b2"
                                                << "trash Beta"
                                                << "Alpha=a1|Beta=b2|Gamma=g1" << 0 << 1 << 0;
    QTest::newRow("deleted here, unchanged there") << "purge Gamma; trash Beta"
                                                   << "edit Alpha a2"
                                                   << "Alpha=a2|Beta=b1[trash]" << 1 << 2 << 0;
    QTest::newRow("unchanged here, deleted there") << "edit Alpha a2"
                                                   << "purge Gamma; trash Beta"
                                                   << "Alpha=a2|Beta=b1[trash]" << 2 << 1 << 0;
    QTest::newRow("added on both") << "add Delta d1; add Zeta z1"
                                   << "add Epsilon e1"
                                   << "Alpha=a1|Beta=b1|Delta=d1|Epsilon=e1|Gamma=g1|Zeta=z1" << 1 << 2 << 0;
    QTest::newRow("labels merged by name")
        << "label Work; label Home; tag Alpha Work; add Delta d1; tag Delta Home"
        << "label Travel; label Work; tag Beta Work; tag Gamma Travel"
        << "Alpha=a1{Work}|Beta=b1{Work}|Delta=d1{Home}|Gamma=g1{Travel}" << 2 << 2 << 0;
    QTest::newRow("label renamed here, used there") << "rename Shared Common"
                                                    << "tag Beta Shared"
                                                    << "Alpha=a1{Common}|Beta=b1{Common}|Gamma=g1" << 1 << 0 << 0;
}

void TestSyncMerge::bothSidesChanged()
{
    QFETCH(QString, changesA);
    QFETCH(QString, changesB);
    QFETCH(QString, expected);
    QFETCH(int, fromCloud);
    QFETCH(int, fromHere);
    QFETCH(int, conflicts);
    expected.replace(QStringLiteral("<date>"), QDate::currentDate().toString(Qt::ISODate));
    if (QByteArray(QTest::currentDataTag()).startsWith("label renamed")) {
        // A label both machines know from the last sync.
        QVERIFY(Apply(*m_a, QStringLiteral("label Shared; add Alpha a1; tag Alpha Shared; add Beta b1; add Gamma g1")));
        QVERIFY(testsupport::CheckAndUpload(m_a.get()));
        m_a->closeDatabase();
        MRVData b(m_pathB);
        QVERIFY(firstDownload(b));
    } else {
        shareTwoMachines();
    }
    changeOnB(changesB);
    const QString cloudCounter = cloudMeta(QStringLiteral("x-kvs-meta-lastcount"));

    QVERIFY(m_a->checkPassword(m_email, kPassword));
    QVERIFY(Apply(*m_a, changesA));
    MRVSync a(m_a.get());
    a.checkNewer();
    QCOMPARE(a.outcome(), QStringLiteral("bothChanged"));
    a.mergeVault();
    QVERIFY(a.mergeOk());
    QCOMPARE(a.outcome(), QStringLiteral("merged"));
    QCOMPARE(Summary(*m_a), expected);
    QCOMPARE(a.mergeCounts().fromCloud, fromCloud);
    QCOMPARE(a.mergeCounts().fromHere, fromHere);
    QCOMPARE(a.mergeCounts().conflicts, conflicts);
    // Uploaded above both counters; nothing left to do on A, and the merge left no files behind.
    QCOMPARE(cloudMeta(QStringLiteral("x-kvs-meta-lastcount")), QString::number(cloudCounter.toInt() + 1));
    QCOMPARE(m_a->getCloudDriveInfoValueByName(QStringLiteral("Counter")), QString::number(cloudCounter.toInt() + 1));
    QVERIFY(!QFile::exists(m_pathA + QStringLiteral(".tmp")));
    QVERIFY(!QFile::exists(m_pathA + QStringLiteral(".merge.tmp")));
    QCOMPARE(FileMd5Hex(m_a->syncBasePath()), FileMd5Hex(m_pathA));
    MRVSync again(m_a.get());
    again.checkNewer();
    QCOMPARE(again.outcome(), QStringLiteral("nothingToDo"));
    // Label names stay unique where both machines added the same one.
    const QStringList names = LabelNames(*m_a).values();
    if (expected.contains(QStringLiteral("Work")))
        QCOMPARE(names.count(QStringLiteral("Work")), 1);
    m_a->closeDatabase();

    // Machine B takes the merged copy.
    MRVData b(m_pathB);
    QVERIFY(b.checkPassword(m_email, kPassword));
    MRVSync sync(&b);
    sync.checkNewer();
    QCOMPARE(sync.outcome(), QStringLiteral("cloudNewer"));
    sync.downloadVault();
    QCOMPARE(sync.outcome(), QStringLiteral("downloaded"));
    QCOMPARE(Summary(b), expected);
}

void TestSyncMerge::withoutBaseTheLocalVaultIsKept()
{
    shareTwoMachines();
    changeOnB(QStringLiteral("edit Beta b2"));
    QVERIFY(m_a->checkPassword(m_email, kPassword));
    QVERIFY(Apply(*m_a, QStringLiteral("edit Alpha a2")));
    // A machine that never synced with a base (or lost it): nothing to merge against.
    QVERIFY(QFile::remove(m_a->syncBasePath()));
    MRVSync a(m_a.get());
    a.checkNewer();
    a.mergeVault();
    QVERIFY(a.mergeOk());
    QCOMPARE(a.outcome(), QStringLiteral("downloadedKeptCopy"));
    QCOMPARE(Summary(*m_a), QStringLiteral("Alpha=a1|Beta=b2|Gamma=g1"));
    const QString copy = a.reason();
    QVERIFY(copy.startsWith(m_a->backupFolder()));
    // The download made the base the merges of later syncs need.
    QCOMPARE(FileMd5Hex(m_a->syncBasePath()), FileMd5Hex(m_pathA));
    m_a->closeDatabase();
    MRVData kept(copy);
    QVERIFY(kept.checkPassword(m_email, kPassword));
    QCOMPARE(Summary(kept), QStringLiteral("Alpha=a2|Beta=b1|Gamma=g1"));
}

void TestSyncMerge::baseIsOwnerOnlyAndGoesWithTheVault()
{
    const mode_t previousMask = umask(022);
    QVERIFY(Apply(*m_a, QStringLiteral("add Alpha a1")));
    MRVSync a(m_a.get());
    a.checkNewer();
    a.uploadVault();
    umask(previousMask);
    QVERIFY(a.uploadOk());
    const QString base = m_a->syncBasePath();
    QCOMPARE(QFileInfo(base).absolutePath(), QFileInfo(m_pathA).absolutePath());
    QCOMPARE(Mode(base), 0600);
    // Encrypted as the vault: no plain database header, opens only with the account's key.
    QFile file(base);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.read(16).startsWith("SQLite format 3"));
    file.close();
    QVERIFY(m_a->opensWithSessionKey(base));
    QVERIFY(!MRVData::opensWithKey(base, QByteArray()));
    QVERIFY(m_a->clearMRVData());
    QVERIFY(!QFile::exists(base));
    QVERIFY(!QFile::exists(m_pathA));
}

void TestSyncMerge::killedMergeLeavesTheVault_data()
{
    QTest::addColumn<QString>("step");
    QTest::newRow("after the download") << "downloaded";
    QTest::newRow("inside the merge transaction") << "merging";
    QTest::newRow("merged, not yet in place") << "merged";
}

void TestSyncMerge::killedMergeLeavesTheVault()
{
    QFETCH(QString, step);
    shareTwoMachines();
    changeOnB(QStringLiteral("edit Beta b2"));
    QVERIFY(m_a->checkPassword(m_email, kPassword));
    QVERIFY(Apply(*m_a, QStringLiteral("edit Alpha a2; add Delta d1")));
    const QString before = FileMd5Hex(m_pathA);
    const QString baseBefore = FileMd5Hex(m_a->syncBasePath());
    m_a->closeDatabase();

    // Another process runs the merge and stops at the step; it is killed there with SIGKILL.
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationDirPath() + QStringLiteral("/sync_merge_child"),
                {m_pathA, m_email, kPassword, step});
    QVERIFY(child.waitForStarted(10000));
    QVERIFY(child.waitForReadyRead(30000));
    QCOMPARE(QString::fromLatin1(child.readLine()).trimmed(), step);
    child.kill();
    QVERIFY(child.waitForFinished(10000));
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);

    QCOMPARE(FileMd5Hex(m_pathA), before);
    QCOMPARE(FileMd5Hex(m_a->syncBasePath()), baseBefore);
    QVERIFY(MRVData::testDataFile(m_pathA));
    m_a->prepareDataFolder();
    QVERIFY(!QFile::exists(m_pathA + QStringLiteral(".tmp")));
    QVERIFY(!QFile::exists(m_pathA + QStringLiteral(".merge.tmp")));
    QVERIFY(m_a->checkPassword(m_email, kPassword));
    QCOMPARE(Summary(*m_a), QStringLiteral("Alpha=a2|Beta=b1|Delta=d1|Gamma=g1"));
    // The next sync merges as if nothing had happened.
    MRVSync a(m_a.get());
    a.checkNewer();
    QCOMPARE(a.outcome(), QStringLiteral("bothChanged"));
    a.mergeVault();
    QCOMPARE(a.outcome(), QStringLiteral("merged"));
    QCOMPARE(Summary(*m_a), QStringLiteral("Alpha=a2|Beta=b2|Delta=d1|Gamma=g1"));
}

QTEST_GUILESS_MAIN(TestSyncMerge)
#include "tst_syncmerge.moc"
