// Writes a small vault fixture and the listings the store reads back from it.
//
// Not a test: it was run once per vault format and its output is checked in under tests/data/:
//
//   build/bin/make_vault_fixture tests/data/vault-v1      (built from the code before the
//                                                          vault key was derived from the password)
//   build/bin/make_vault_fixture tests/data/vault-v2      (built from the current code)
//
// run with MORVANE_DEPLOY=tests/data/morvane-test.ini, so the installation key is the test one.
// Each run writes <prefix>.mrvd and <prefix>.expected.json: the account, labels, field names
// and records as the writing program read them back right after writing. Tests open the
// checked-in vault with the current code and compare with that listing.
#include "sqldriver/ZNTSqlDriver.h"
#include "vault/MRVData.h"
#include "vault/MRVDataEnvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

const char* const kEmail = "Fixture.User@Example.com";
const char* const kPassword = "Fixture-Pässwort 7 密码";

class FixtureEnvironment : public MRVDataEnvironment
{
public:
    explicit FixtureEnvironment(const QString& folder) : m_folder(folder) {}
    QString translate(const QString& key, const QString& defaultText) override
    {
        if (key == QLatin1String("SampleLabelType"))
            return QStringLiteral("Work;私人;Банк");
        return defaultText;
    }
    QString languageFolder() override { return m_folder; }

private:
    QString m_folder;
};

QJsonObject Field(const QString& title, const QString& type, const QString& value)
{
    return QJsonObject{{"Title", title}, {"Type", type}, {"value", value}, {"expiredatas", "0"}};
}

QJsonObject RecordObject(const QString& title, const QString& labels, const QJsonObject& fields, const QString& star)
{
    return QJsonObject{{"Title", title},
                       {"Labels", labels},
                       {"IconBGColor", "#008000"},
                       {"Icon", "data:image/png;base64,iVBORw0KGgo="},
                       {"TimeStamp", "1700000000123"},
                       {"ExternSeting", "extra ✓"},
                       {"Star", star},
                       {"Fields", fields}};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_vault_fixture <output prefix>\n");
        return 2;
    }
    RegisterZntSqliteDriver();
    const QString prefix = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir work;
    {
        QFile samples(work.filePath(QStringLiteral("samples.data")));
        samples.open(QIODevice::WriteOnly);
        const QJsonObject sample =
            RecordObject(QStringLiteral("Sample"), QString(),
                         QJsonObject{{"Fields", QJsonArray{Field("User", "1", "sample")}}, {"Note", QJsonArray()}},
                         QStringLiteral("0"));
        samples.write(QJsonDocument(QJsonArray{sample}).toJson(QJsonDocument::Compact));
    }
    const QString path = prefix + QStringLiteral(".mrvd");
    QFile::remove(path);
    MRVData vault(path);
    vault.setEnvironment(std::make_shared<FixtureEnvironment>(work.path() + QLatin1Char('/')));
    if (!vault.createNewMRVData(QString::fromUtf8(kEmail), QStringLiteral("+49 30 1234"),
                                QString::fromUtf8(kPassword))) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
        return 1;
    }
    vault.addNewLabel(QStringLiteral("Família ❤"));
    vault.addFieldData(QStringLiteral("PIN-码"));
    const QString note = QString::fromLatin1(QStringLiteral("Zweite Zeile: Grüße, 你好, привет").toUtf8().toBase64());
    QJsonArray records{
        RecordObject(QStringLiteral("Bank – Überweisung"), QStringLiteral("3"),
                     QJsonObject{{"Fields", QJsonArray{Field("Konto", "1", "DE12 3456"), Field("PIN-码", "2", "4711")}},
                                 {"Note", QJsonArray{QJsonObject{{"Text", note}}}}},
                     QStringLiteral("1")),
        RecordObject(
            QStringLiteral("邮箱 – mail.example.cn"), QStringLiteral("2"),
            QJsonObject{{"Fields", QJsonArray{Field("用户名", "1", "张伟"), Field("密码", "2", "p@ss \"quoted\"")}},
                        {"Note", QJsonArray()}},
            QStringLiteral("0")),
        RecordObject(QStringLiteral("Почта"), QStringLiteral("-4"),
                     QJsonObject{{"Fields", QJsonArray{Field("Пароль", "2", "секрет")}}, {"Note", QJsonArray()}},
                     QStringLiteral("0"))};
    if (vault.addPasswordData(QString::fromUtf8(QJsonDocument(records).toJson(QJsonDocument::Compact))) < 0) {
        std::fprintf(stderr, "cannot add records\n");
        return 1;
    }
    const QJsonObject expected{{"email", vault.getEmail()},
                               {"password", QString::fromUtf8(kPassword)},
                               {"labels", vault.getAllLabelsData()},
                               {"fields", vault.getAllFields()},
                               {"records", vault.getAllPasswordData()}};
    vault.closeDatabase();
    QFile out(prefix + QStringLiteral(".expected.json"));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    out.write(QJsonDocument(expected).toJson(QJsonDocument::Indented));
    std::printf("wrote %s\n", qPrintable(path));
    return 0;
}
