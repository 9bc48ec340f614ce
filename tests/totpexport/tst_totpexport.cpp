#include "crypto/OneTimeCode.h"
#include "tests/support/CheapKeyDerivation.h"
#include "tests/support/TestVault.h"
#include "vault/CsvText.h"
#include "vault/KeePassXcCsv.h"
#include "vault/MRVImport.h"
#include "vault/OtpAuthUri.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QXmlStreamWriter>
#include <QtTest>

namespace {

const QString kMaster = QStringLiteral("Export-Master-1");
const QString kPeerPassword = QStringLiteral("peer-db-pw");

QJsonObject Field(const QString& name, const QString& type, const QString& value)
{
    return QJsonObject{{"Title", name}, {"Type", type}, {"value", value}, {"expiredatas", "0"}};
}

QJsonObject RecordObject(const QString& title, const QJsonArray& fields, const QString& labels = QString())
{
    return QJsonObject{{"Title", title}, {"Labels", labels}, {"Fields", QJsonObject{{"Fields", fields}}}};
}

struct Peer
{
    QString exe = QStandardPaths::findExecutable(QStringLiteral("keepassxc-cli"));

    /// Runs keepassxc-cli with input on standard input. True when it ended with 0; *output is
    /// its standard output, *errors its standard error.
    bool run(const QStringList& arguments, const QString& input, QString* output, QString* errors) const
    {
        QProcess process;
        process.start(exe, arguments);
        if (!process.waitForStarted(10000))
            return false;
        process.write(input.toUtf8());
        process.closeWriteChannel();
        const bool finished = process.waitForFinished(60000);
        *output = QString::fromUtf8(process.readAllStandardOutput());
        *errors = QString::fromUtf8(process.readAllStandardError());
        return finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
    }
};

// KeePassXC's CSV import maps the columns of its own export by their names: Title, Username,
// Password, URL and Notes become the entry's fields and TOTP its one-time-code setting, which
// KeePassXC keeps in the attribute "otp". keepassxc-cli 2.7 imports only its XML form, so the
// rows go into that form column by column and keepassxc-cli reads them from there.
QByteArray PeerXml(const QList<QStringList>& rows)
{
    const QStringList header = rows.first();
    const QHash<QString, QString> keys{{"Title", "Title"}, {"Username", "UserName"}, {"Password", "Password"},
                                       {"URL", "URL"},     {"Notes", "Notes"},       {"TOTP", "otp"}};
    QByteArray xml;
    QXmlStreamWriter out(&xml);
    out.writeStartDocument();
    out.writeStartElement("KeePassFile");
    out.writeStartElement("Meta");
    out.writeTextElement("Generator", "tst_totpexport");
    out.writeEndElement();
    out.writeStartElement("Root");
    out.writeStartElement("Group");
    out.writeTextElement("UUID", QByteArray(16, '\x01').toBase64());
    out.writeTextElement("Name", "Root");
    for (int r = 1; r < rows.size(); ++r) {
        out.writeStartElement("Entry");
        QByteArray uuid(16, '\0');
        uuid[15] = char(r);
        out.writeTextElement("UUID", uuid.toBase64());
        for (int c = 0; c < header.size() && c < rows.at(r).size(); ++c) {
            if (!keys.contains(header.at(c)) || rows.at(r).at(c).isEmpty())
                continue;
            out.writeStartElement("String");
            out.writeTextElement("Key", keys.value(header.at(c)));
            out.writeTextElement("Value", rows.at(r).at(c));
            out.writeEndElement();
        }
        out.writeEndElement();
    }
    out.writeEndDocument();
    return xml;
}

} // namespace

class TestTotpExport : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { testsupport::UseCheapKeyDerivation(); }
    void keePassXcReadsTheSameCodes();
};

void TestTotpExport::keePassXcReadsTheSameCodes()
{
    const Peer peer;
    QVERIFY2(!peer.exe.isEmpty(), "keepassxc-cli (Debian package keepassxc) is needed");
    testsupport::TestVault v(QStringLiteral("erin@example.org"), kMaster);
    QVERIFY(v.ok);
    QVERIFY(v.exec(QStringLiteral("DELETE FROM tb_password")));
    const int label = v.store->addNewLabel(QStringLiteral("Work"));
    QVERIFY(label > 0);
    const QString sha256 = "otpauth://totp/ACME:erin?secret=JBSWY3DPEHPK3PXP&period=45&digits=7&algorithm=SHA256";
    const QString steam = "otpauth://totp/Steam:erin?secret=JBSWY3DPEHPK3PXPJBSWY3DP&digits=5&encoder=steam";
    const QJsonArray records{RecordObject("ACME, \"Inc\"",
                                          {Field("User name", "1", "erin"), Field("Password", "2", "pw,1"),
                                           Field("Website", "3", "https://a.example"), Field("TOTP", "8", sha256)},
                                          QStringLiteral(",%1,").arg(label)),
                             RecordObject("Steam", {Field("User name", "1", "erin"), Field("TOTP", "8", steam)}),
                             // A secret an older import kept as a hidden field named TOTP.
                             RecordObject("Old import", {Field("TOTP", "2", "jbsw y3dp ehpk 3pxp")}),
                             RecordObject("No code", {Field("User name", "1", "x")})};
    QVERIFY(v.store->addPasswordData(QString::fromUtf8(QJsonDocument(records).toJson())) > 0);

    const QString csv = v.file("keepassxc.csv");
    QVERIFY(KeePassXcCsv::Write(v.store.get(), csv));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    const QList<QStringList> rows = ParseCsv(QString::fromUtf8(file.readAll()).remove(QChar(0xFEFF)));
    QCOMPARE(rows.size(), 5);
    QCOMPARE(rows.first(), QStringList({"Group", "Title", "Username", "Password", "URL", "Notes", "TOTP", "Icon",
                                        "Last Modified", "Created"}));
    QCOMPARE(rows.at(1).mid(0, 5), QStringList({"Work", "ACME, \"Inc\"", "erin", "pw,1", "https://a.example"}));
    QCOMPARE(rows.at(1).at(6), sha256);
    QVERIFY(rows.at(3).at(6).startsWith("otpauth://totp/Old%20import?secret=JBSWY3DPEHPK3PXP&"));
    QCOMPARE(rows.at(4).at(6), QString());

    // KeePassXC computes the same codes from the exported column.
    QTemporaryDir peerDir;
    const QString xmlPath = peerDir.filePath("export.xml");
    const QString db = peerDir.filePath("export.kdbx");
    QFile xml(xmlPath);
    QVERIFY(xml.open(QIODevice::WriteOnly));
    xml.write(PeerXml(rows));
    xml.close();
    QString output;
    QString errors;
    QVERIFY2(peer.run({"import", "-q", "-p", "-t", "100", xmlPath, db}, kPeerPassword + "\n" + kPeerPassword + "\n",
                      &output, &errors),
             qPrintable(errors));
    for (int r = 1; r <= 3; ++r) {
        const OtpAuthUri uri = OtpAuthUri::Parse(rows.at(r).at(6));
        QVERIFY(uri.isValid());
        const qint64 before = QDateTime::currentSecsSinceEpoch();
        QVERIFY2(peer.run({"show", "-q", "-t", db, rows.at(r).at(1)}, kPeerPassword + "\n", &output, &errors),
                 qPrintable(errors));
        const qint64 after = QDateTime::currentSecsSinceEpoch();
        const QString shown = output.trimmed();
        // The peer may have read the clock in the next period.
        QVERIFY2(shown == OneTimeCode::Totp(uri.parameters, before) ||
                     shown == OneTimeCode::Totp(uri.parameters, after),
                 qPrintable(rows.at(r).at(1) + ": " + shown + " vs " + OneTimeCode::Totp(uri.parameters, before)));
    }

    // The program's own import reads the file back into one-time-code fields.
    testsupport::TestVault back(QStringLiteral("erin@example.org"), kMaster);
    QVERIFY(back.ok);
    QVERIFY(back.exec(QStringLiteral("DELETE FROM tb_password")));
    QVERIFY(MRVImport::Run(back.store.get(), csv, QStringLiteral("CSV")).ok());
    const QJsonArray imported = back.records();
    QCOMPARE(imported.size(), 4);
    for (int r = 0; r < 3; ++r) {
        bool found = false;
        for (const QJsonValue& field : imported.at(r).toObject()["Fields"].toObject()["Fields"].toArray()) {
            if (field.toObject()["Type"].toString() == "8") {
                QCOMPARE(field.toObject()["value"].toString(), rows.at(r + 1).at(6));
                found = true;
            }
        }
        QVERIFY2(found, qPrintable(rows.at(r + 1).at(1)));
    }
}

QTEST_GUILESS_MAIN(TestTotpExport)
#include "tst_totpexport.moc"
