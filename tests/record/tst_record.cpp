// The record type: reading the stored form, writing it back byte for byte, edits, and which
// fields are secret.
#include "vault/Record.h"
#include "vault/VaultText.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

QJsonObject Object(const QByteArray& json)
{
    return QJsonDocument::fromJson(json).object();
}

/// The stored form of a record whose field object is content.
QJsonObject Stored(const QByteArray& content, const QByteArray& labels = "")
{
    return Object(R"({"ID":"7","Title":"T","Deleted":"0","Star":"1","Labels":")" + labels +
                  R"(","IconBGColor":"#008000","Icon":"","TimeStamp":"1700000000123","ExternSeting":"",)"
                  R"("Fields":)" +
                  content + "}");
}

} // namespace

class TestRecord : public QObject
{
    Q_OBJECT

private slots:
    void readsStoredForm_data();
    void readsStoredForm();
    void fixtureRecordsRoundTrip_data();
    void fixtureRecordsRoundTrip();
    void editsWriteStoredForm();
    void newRecordLayout();
    void secretFields_data();
    void secretFields();
};

void TestRecord::readsStoredForm_data()
{
    QTest::addColumn<QJsonObject>("stored");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("labelIds");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QStringList>("fields"); ///< "name|kind code|value" each
    QTest::addColumn<QList<int>>("kinds");

    for (int kind = 1; kind <= 7; ++kind) {
        const QByteArray code = QByteArray::number(kind);
        QTest::newRow(("kind " + code).constData())
            << Stored(R"({"Fields":[{"Title":"F","Type":")" + code + R"(","expiredatas":"0","value":"v"}],"Note":[]})")
            << "T" << QStringList() << "" << QStringList{"F|" + QString::fromLatin1(code) + "|v"}
            << QList<int>{kind - 1};
    }
    QTest::newRow("unknown kind kept")
        << Stored(R"({"Fields":[{"Title":"F","Type":"totp-x","value":"v","color":"red"}],"Note":[]})") << "T"
        << QStringList() << "" << QStringList{"F|totp-x|v"} << QList<int>{int(FieldKind::Unknown)};
    QTest::newRow("kind as a number") << Stored(R"({"Fields":[{"Title":"F","Type":2,"value":"v"}]})") << "T"
                                      << QStringList() << "" << QStringList{"F|2|v"}
                                      << QList<int>{int(FieldKind::Password)};
    QTest::newRow("labels") << Stored(R"({"Fields":[],"Note":[]})", ",1,12,") << "T" << QStringList{"1", "12"} << ""
                            << QStringList() << QList<int>();
    QTest::newRow("label without commas") << Stored(R"({"Fields":[],"Note":[]})", "-4") << "T" << QStringList{"-4"}
                                          << "" << QStringList() << QList<int>();
    // "Größe, 你好, привет" and "zweite" as Base64 of UTF-8.
    QTest::newRow("non-Latin note in two parts")
        << Stored(R"({"Fields":[],"Note":[{"Text":"R3LDtsOfZSwg5L2g5aW9LCDQv9GA0LjQstC10YI="},{"Text":"endlaXRl"}]})")
        << "T" << QStringList() << QString::fromUtf8("Größe, 你好, привет\nzweite") << QStringList() << QList<int>();
    QTest::newRow("empty note entry") << Stored(R"({"Fields":[],"Note":[{"Text":""}]})") << "T" << QStringList() << ""
                                      << QStringList() << QList<int>();
    QTest::newRow("no field object") << Stored(R"({})") << "T" << QStringList() << "" << QStringList() << QList<int>();
    QTest::newRow("malformed entry shown as text")
        << Stored(R"({"Fields":["loose text",{"Title":"A","Type":"1","value":{"x":1}}],"Note":[]})") << "T"
        << QStringList() << "" << QStringList{"||loose text", "A|1|{\"x\":1}"}
        << QList<int>{int(FieldKind::Unknown), int(FieldKind::Text)};
    QTest::newRow("field object not an object")
        << Stored(R"("scrambled")") << "T" << QStringList() << "" << QStringList() << QList<int>();
    QTest::newRow("non-Latin title") << Object(R"({"ID":"3","Title":"邮箱 – Почта","Fields":{}})")
                                     << QString::fromUtf8("邮箱 – Почта") << QStringList() << "" << QStringList()
                                     << QList<int>();
}

void TestRecord::readsStoredForm()
{
    QFETCH(QJsonObject, stored);
    QFETCH(QString, title);
    QFETCH(QStringList, labelIds);
    QFETCH(QString, note);
    QFETCH(QStringList, fields);
    QFETCH(QList<int>, kinds);

    const Record record = Record::fromStored(stored);
    QCOMPARE(record.title(), title);
    QCOMPARE(record.labelIds(), labelIds);
    QCOMPARE(record.note(), note);
    QStringList read;
    QList<int> readKinds;
    for (const Field& field : record.fields()) {
        read << field.name() + '|' + field.kindCode() + '|' + field.value();
        readKinds << int(field.kind());
    }
    QCOMPARE(read, fields);
    QCOMPARE(readKinds, kinds);
    // Unchanged, it goes back exactly as it came, whatever it holds.
    QCOMPARE(record.toStored(), stored);
}

void TestRecord::fixtureRecordsRoundTrip_data()
{
    QTest::addColumn<QString>("fixture");
    QTest::newRow("vault-v1") << "vault-v1";
    QTest::newRow("vault-v2") << "vault-v2";
}

void TestRecord::fixtureRecordsRoundTrip()
{
    QFETCH(QString, fixture);
    // The record lists the fixture vaults give (see tst_vault and tst_vaultkey, which open them).
    QFile file(QStringLiteral(MORVANE_TEST_DATA "/") + fixture + QStringLiteral(".expected.json"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString listText = QJsonDocument::fromJson(file.readAll()).object().value("records").toString();
    const QJsonArray list = QJsonDocument::fromJson(listText.toUtf8()).array();
    QVERIFY(list.size() >= 4);
    const QList<Record> records = Record::listFromJsonText(listText);
    QCOMPARE(records.size(), list.size());
    for (int i = 0; i < list.size(); ++i) {
        const QJsonObject stored = list.at(i).toObject();
        QCOMPARE(records.at(i).toStored(), stored);
        // The encrypted column holds this text: the same bytes as before the conversion.
        QCOMPARE(SerializeJsonValue(records.at(i).storedFieldObject()), SerializeJsonValue(stored.value("Fields")));
    }
    QCOMPARE(records.at(1).note(), QString::fromUtf8("Zweite Zeile: Grüße, 你好, привет"));
}

void TestRecord::editsWriteStoredForm()
{
    Record record = Record::fromStored(
        Stored(R"({"Fields":[{"Title":"User","Type":"1","expiredatas":"0","value":"a"},)"
               R"({"Title":"Code","Type":"9","value":"x","extra":"kept"}],"Note":[{"Text":"b2xk"}]})",
               "3"));
    record.setNote(QString::fromUtf8("neu – 新"));
    record.setLabelIds({"3", "5"});
    record.setStarred(false);
    record.fields()[0].setValue("b");
    record.fields()[1].setKind(FieldKind::Pin);
    record.fields() << Field("Password", FieldKind::Password, "pw");
    const QJsonObject stored = record.toStored();
    QCOMPARE(stored.value("Labels").toString(), QStringLiteral(",3,5,"));
    QCOMPARE(stored.value("Star").toString(), QStringLiteral("0"));
    const QJsonObject content = stored.value("Fields").toObject();
    const QJsonObject note{{"Text", QString::fromLatin1(QString::fromUtf8("neu – 新").toUtf8().toBase64())}};
    QCOMPARE(content.value("Note").toArray(), QJsonArray{note});
    const QJsonArray fields = content.value("Fields").toArray();
    QCOMPARE(fields.size(), 3);
    QCOMPARE(fields.at(0).toObject(),
             (QJsonObject{{"Title", "User"}, {"Type", "1"}, {"expiredatas", "0"}, {"value", "b"}}));
    QCOMPARE(fields.at(1).toObject(),
             (QJsonObject{{"Title", "Code"}, {"Type", "7"}, {"value", "x"}, {"extra", "kept"}}));
    QCOMPARE(fields.at(2).toObject(),
             (QJsonObject{{"Title", "Password"}, {"Type", "2"}, {"expiredatas", "0"}, {"value", "pw"}}));
    // Read back, the edits are what was set.
    const Record again = Record::fromStored(stored);
    QCOMPARE(again.note(), QString::fromUtf8("neu – 新"));
    QCOMPARE(again.labelIds(), (QStringList{"3", "5"}));

    // A removed note and the last label gone.
    record.setNote(QString());
    record.setLabelIds({});
    const QJsonObject cleared = record.toStored();
    QCOMPARE(cleared.value("Labels").toString(), QString());
    QCOMPARE(cleared.value("Fields").toObject().value("Note").toArray(), QJsonArray());
}

void TestRecord::newRecordLayout()
{
    // A new record carries every member the store reads, fields and note as the editor writes them.
    Record record;
    record.setTitle("New");
    record.fields() << Field("User", FieldKind::Text, "u");
    const QJsonObject stored = record.toStored();
    QVERIFY(!stored.contains("ID"));
    for (const char* key : {"Title", "Deleted", "Star", "Labels", "IconBGColor", "Icon", "TimeStamp", "ExternSeting"})
        QVERIFY2(stored.value(QLatin1String(key)).isString(), key);
    QCOMPARE(stored.value("Deleted").toString(), QStringLiteral("0"));
    QCOMPARE(
        SerializeJsonValue(stored.value("Fields")),
        QStringLiteral(R"({ "Fields" : [ { "Title" : "User", "Type" : "1", "expiredatas" : "0", "value" : "u" } ], )"
                       R"("Note" : [  ] })"));
}

void TestRecord::secretFields_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("secret");
    QTest::newRow("password") << "2"
                              << "Anything" << true;
    QTest::newRow("PIN") << "7"
                         << "Code" << true;
    QTest::newRow("text named password") << "1"
                                         << "Password" << false;
    QTest::newRow("web address") << "3"
                                 << "Pass portal" << false;
    QTest::newRow("e-mail") << "4"
                            << "E-mail" << false;
    QTest::newRow("number") << "5"
                            << "PIN" << false;
    QTest::newRow("imported password") << "6"
                                       << "Password" << true;
    QTest::newRow("imported pwd") << "6"
                                  << "db_pwd" << true;
    QTest::newRow("imported Kennwort") << "6"
                                       << "Kennwort" << true;
    QTest::newRow("imported Chinese") << "6" << QString::fromUtf8("登录密码") << true;
    QTest::newRow("one-time code") << "8"
                                   << "Code" << true;
    QTest::newRow("imported TOTP") << "6"
                                   << "TOTP" << true;
    QTest::newRow("imported OTP") << "6"
                                  << " otp " << true;
    QTest::newRow("imported Hotpot") << "6"
                                     << "Hotpot" << false;
    QTest::newRow("imported user") << "6"
                                   << "User name" << false;
    QTest::newRow("unknown kind, secret name") << "42"
                                               << "Secret key" << true;
    QTest::newRow("unknown kind, plain name") << "42"
                                              << "Colour" << false;
}

void TestRecord::secretFields()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(bool, secret);
    Field field(name, FieldKind::Text, QStringLiteral("v"));
    field.setKindCode(kind);
    QCOMPARE(IsSecret(field), secret);
    // The pattern the pages get (JavaScript \u escapes) names the same fields of the kinds
    // judged by name.
    if (kind == QLatin1String("6") || kind == QLatin1String("42")) {
        QString pcre = SecretFieldNamePattern();
        pcre.replace(QRegularExpression(QStringLiteral("\\\\u([0-9a-fA-F]{4})")), QStringLiteral("\\x{\\1}"));
        const QRegularExpression pattern(pcre, QRegularExpression::CaseInsensitiveOption);
        QVERIFY2(pattern.isValid(), qPrintable(pcre));
        QCOMPARE(pattern.match(name).hasMatch(), secret);
    }
}

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
