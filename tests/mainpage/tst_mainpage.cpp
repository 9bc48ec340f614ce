// The main page on the real index.html: the windowed record list after scrolling, searching and
// changing the view, the keyboard shortcuts, and a detail pane that follows the list.

#include "tests/pageops/PageTestSupport.h"
#include "tests/support/BenchSupport.h"

#include "common/SystemUtils.h"
#include "pages/MRVPageOpera.h"
#include "shell/ProgramSetup.h"
#include "vault/MRVData.h"

#include <QClipboard>
#include <QtTest>

#include <algorithm>

namespace {

constexpr int kRecords = 300;
constexpr int kRowHeight = 50;

QString JsText(const QString& text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

struct Expected
{
    QString id;
    QString title;
};

} // namespace

class TestMainPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void windowedList_data();
    void windowedList();
    void searchMatches_data();
    void searchMatches();
    void shortcuts();
    void paneFollowsTheList();

private:
    QVariant js(const QString& script) { return m_host->Js(script); }
    /// Titles and ids of the rows that exist in the list, top to bottom.
    QList<Expected> drawnRows();
    /// The records a view shows, sorted as the list sorts them, computed here from the vault.
    QList<Expected> expectedList(const std::function<bool(int)>& inView);
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(m_host->GetWebView(), Qt::Key(key), modifiers);
        QTest::qWait(1);
    }

    PreparedDialogs m_dialogs;
    std::unique_ptr<HostWindow> m_host;
    QString m_travelLabel;
    QTemporaryDir m_vaultDir;
    QString m_vaultCopy;
};

void TestMainPage::initTestCase()
{
    QVERIFY(RegisterUiResource());
    ProgramSetup::InstallServices();
    MRVData* store = MRVData::getInstance();
    QVERIFY(store->createNewMRVData(QStringLiteral("page@example.com"), QString(), QStringLiteral("Page pass 42")));
    // The samples of a new vault go, then realistic records: every 10th starred.
    const QJsonArray samples = QJsonDocument::fromJson(store->getAllPasswordData().toUtf8()).array();
    for (const QJsonValue& s : samples)
        store->deletePasswordData(s.toObject().value(QStringLiteral("ID")).toString());
    QVERIFY(store->addPasswordData(bench::Records(1, kRecords)) > 0);
    // Records keep their ids 1..kRecords only relative to the first one.
    const QJsonArray all = QJsonDocument::fromJson(store->getAllPasswordData().toUtf8()).array();
    QCOMPARE(all.size(), kRecords);
    // Star flags as Records() meant them (the insert stores every record unstarred).
    for (const QJsonValue& v : all) {
        QJsonObject rec = v.toObject();
        const int n = rec.value(QStringLiteral("Title")).toString().section(QLatin1Char(' '), 2, 2).toInt();
        if (n % 10 == 0) {
            rec[QStringLiteral("Star")] = QStringLiteral("1");
            QVERIFY(store->updatePasswordData(QString::fromUtf8(QJsonDocument(rec).toJson())));
        }
    }
    // One record with accents and a label whose name only the search by label finds.
    // The records above use the label ids 1 to 5; Travel gets one of its own.
    int spare = 0;
    for (int n = 0; spare >= 0 && spare < 5; ++n)
        spare = store->addNewLabel(QStringLiteral("Spare %1").arg(n));
    m_travelLabel = QString::number(store->addNewLabel(QStringLiteral("Travel")));
    QVERIFY(m_travelLabel.toInt() > 5);
    QJsonObject cafe = bench::Record(9999);
    cafe[QStringLiteral("Title")] = QStringLiteral("Café Zürich");
    cafe[QStringLiteral("Labels")] = QStringLiteral(",%1,").arg(m_travelLabel);
    QVERIFY(store->addPasswordData(QString::fromUtf8(QJsonDocument(QJsonArray{cafe}).toJson())) > 0);

    // Every case starts from this vault: the cases rename, trash and delete records.
    store->closeDatabase();
    QVERIFY(m_vaultDir.isValid());
    m_vaultCopy = m_vaultDir.filePath(QStringLiteral("start.mrvd"));
    QVERIFY(QFile::copy(store->getDataFilePath(), m_vaultCopy));

    m_host = std::make_unique<HostWindow>();
    QVERIFY(m_host->AddOperate(new MRVPageOpera(store)));
    m_host->resize(980, 640);
    m_host->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_host.get()));
}

void TestMainPage::init()
{
    MRVData* store = MRVData::getInstance();
    store->closeDatabase();
    QFile::remove(store->getDataFilePath());
    QVERIFY(QFile::copy(m_vaultCopy, store->getDataFilePath()));
    QVERIFY(store->openDatabase());
    QVERIFY(m_host->Load(QStringLiteral("index.html")));
    QCOMPARE(js(QStringLiteral("MRVIndex.records().length")).toInt(), kRecords + 1);
    m_host->GetWebView()->setFocus();
}

QList<Expected> TestMainPage::drawnRows()
{
    const QVariantList rows =
        js(QStringLiteral("(function () { var li = document.querySelectorAll('#recordList li'), out = [];"
                          " var s = Array.prototype.slice.call(li).sort(function (a, b) {"
                          "   return a.offsetTop - b.offsetTop; });"
                          " for (var i = 0; i < s.length; i++) out.push([s[i].getAttribute('data-id'),"
                          "   s[i].querySelector('.rtitle').textContent, s[i].offsetTop]);"
                          " return out; })()"))
            .toList();
    QList<Expected> out;
    for (const QVariant& row : rows) {
        const QVariantList r = row.toList();
        out.append({r.value(0).toString(), r.value(1).toString()});
    }
    return out;
}

QList<Expected> TestMainPage::expectedList(const std::function<bool(int)>& inView)
{
    const QJsonArray all = QJsonDocument::fromJson(MRVData::getInstance()->getAllPasswordData().toUtf8()).array();
    QList<Expected> out;
    QList<QPair<QString, int>> keys;
    for (int i = 0; i < all.size(); ++i) {
        if (inView(i))
            keys.append({all[i].toObject().value(QStringLiteral("Title")).toString().toLower(), i});
    }
    std::sort(keys.begin(), keys.end(), [&](const QPair<QString, int>& a, const QPair<QString, int>& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return all[a.second].toObject().value(QStringLiteral("ID")).toString().toInt() <
               all[b.second].toObject().value(QStringLiteral("ID")).toString().toInt();
    });
    for (const auto& k : keys) {
        const QJsonObject rec = all[k.second].toObject();
        out.append({rec.value(QStringLiteral("ID")).toString(), rec.value(QStringLiteral("Title")).toString()});
    }
    return out;
}

void TestMainPage::windowedList_data()
{
    QTest::addColumn<QString>("view");
    QTest::addColumn<int>("scrollToRow");

    QTest::newRow("all, top") << "all" << 0;
    QTest::newRow("all, middle") << "all" << 150;
    QTest::newRow("all, past the end") << "all" << 5000;
    QTest::newRow("starred, after scrolling") << "star" << 12;
}

void TestMainPage::windowedList()
{
    QFETCH(QString, view);
    QFETCH(int, scrollToRow);

    const QJsonArray all = QJsonDocument::fromJson(MRVData::getInstance()->getAllPasswordData().toUtf8()).array();
    const QList<Expected> expected = expectedList([&](int i) {
        return view == QLatin1String("all") || all[i].toObject().value(QStringLiteral("Star")).toString() == "1";
    });
    js(QStringLiteral("MRVIndex.selectView(%1)").arg(JsText(view)));
    js(QStringLiteral("document.getElementById('recordList').scrollTop = %1").arg(scrollToRow * kRowHeight));
    QTest::qWait(50); // the scroll event redraws the rows

    const int scrollTop = js(QStringLiteral("document.getElementById('recordList').scrollTop")).toInt();
    const int height = js(QStringLiteral("document.getElementById('recordList').clientHeight")).toInt();
    QVERIFY(height > 5 * kRowHeight);
    const QList<Expected> rows = drawnRows();
    // Only the rows on screen (and a few around them) exist, and every row on screen does.
    QVERIFY2(rows.size() <= height / kRowHeight + 6, qPrintable(QString::number(rows.size())));
    const int firstOnScreen = scrollTop / kRowHeight;
    const int lastOnScreen = qMin(expected.size(), (scrollTop + height + kRowHeight - 1) / kRowHeight) - 1;
    QVERIFY(lastOnScreen > firstOnScreen);
    const int rowTop = js(QStringLiteral("(function () { var m = 1e9, li = document.querySelectorAll('#recordList li');"
                                         " for (var i = 0; i < li.length; i++) m = Math.min(m, li[i].offsetTop);"
                                         " return m; })()"))
                           .toInt();
    const int firstIndex = rowTop / kRowHeight;
    QVERIFY(firstIndex <= firstOnScreen);
    for (int k = 0; k < rows.size(); ++k) {
        QCOMPARE(rows[k].title, expected.value(firstIndex + k).title);
        QCOMPARE(rows[k].id, expected.value(firstIndex + k).id);
    }
    QVERIFY(firstIndex + rows.size() - 1 >= lastOnScreen);
    // The spacer gives the scroll range of the whole list.
    QCOMPARE(js(QStringLiteral("document.getElementById('recordList').scrollHeight")).toInt(),
             qMax(height, int(expected.size()) * kRowHeight));
    QCOMPARE(js(QStringLiteral("document.getElementById('listCount').textContent")).toString(),
             QString::number(expected.size()));
}

void TestMainPage::searchMatches_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("titles"); // empty: computed from the title part below
    QTest::addColumn<QString>("titlePart");

    QTest::newRow("title, any case") << "ACCOUNT 12 " << QStringList() << "account 12 ";
    QTest::newRow("field value") << "user27@example" << QStringList{"Shop account 27 at example-shop.com"} << "";
    QTest::newRow("accents ignored") << "cafe zur" << QStringList{"Café Zürich"} << "";
    QTest::newRow("accents in the query") << "ZÜRICH" << QStringList{"Café Zürich"} << "";
    QTest::newRow("label name") << "travel" << QStringList{"Café Zürich"} << "";
    QTest::newRow("note") << "first pet" << QStringList() << "";
    QTest::newRow("password not searched") << "Pw!7919" << QStringList() << "";
}

void TestMainPage::searchMatches()
{
    QFETCH(QString, query);
    QFETCH(QStringList, titles);
    QFETCH(QString, titlePart);

    QList<Expected> expected;
    if (!titlePart.isEmpty()) {
        expected = expectedList([&](int) { return true; });
        expected.erase(
            std::remove_if(expected.begin(), expected.end(),
                           [&](const Expected& e) { return !e.title.toLower().contains(titlePart.trimmed()); }),
            expected.end());
    }
    // Typed into the field: the list follows once typing pauses.
    js(QStringLiteral("document.getElementById('search').focus()"));
    QTest::keyClicks(m_host->GetWebView(), query);
    QTRY_COMPARE(js(QStringLiteral("MRVIndex.searching()")).toBool(), false);
    const QList<Expected> rows = drawnRows();
    if (QTest::currentDataTag() == QLatin1String("note")) {
        // Every third record has the note.
        QCOMPARE(js(QStringLiteral("MRVIndex.shown().length")).toInt(), kRecords / 3 + 1);
    } else if (!titlePart.isEmpty()) {
        QVERIFY(expected.size() >= 2);
        QCOMPARE(rows.size(), expected.size());
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i].title, expected[i].title);
    } else {
        QStringList got;
        for (const Expected& r : rows)
            got << r.title;
        QCOMPARE(got, titles);
    }
    const int count = js(QStringLiteral("MRVIndex.shown().length")).toInt();
    QVERIFY(js(QStringLiteral("document.getElementById('listCount').textContent"))
                .toString()
                .contains(QString::number(count)));
    QCOMPARE(js(QStringLiteral("document.getElementById('emptyList').className.indexOf('hidden') >= 0")).toBool(),
             count > 0);
    // The clear button empties the field and brings back the whole list.
    QVERIFY(js(QStringLiteral("document.getElementById('searchClear').className.indexOf('hidden') < 0")).toBool());
    js(QStringLiteral("document.getElementById('searchClear').click()"));
    QCOMPARE(js(QStringLiteral("MRVIndex.shown().length")).toInt(), kRecords + 1);
}

void TestMainPage::shortcuts()
{
    const QList<Expected> expected = expectedList([](int) { return true; });
    QWebView* view = m_host->GetWebView();
    auto active = [&] {
        return js(QStringLiteral("document.activeElement ? document.activeElement.id : ''")).toString();
    };

    // Ctrl+F goes to the search; Escape clears it, a second Escape leaves the field.
    key(Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(active(), QStringLiteral("search"));
    QTest::keyClicks(view, QStringLiteral("account 2"));
    QTRY_COMPARE(js(QStringLiteral("MRVIndex.searching()")).toBool(), false);
    QVERIFY(js(QStringLiteral("MRVIndex.shown().length")).toInt() < kRecords);
    key(Qt::Key_Escape);
    QCOMPARE(js(QStringLiteral("document.getElementById('search').value")).toString(), QString());
    QCOMPARE(js(QStringLiteral("MRVIndex.shown().length")).toInt(), kRecords + 1);
    QCOMPARE(active(), QStringLiteral("search"));
    key(Qt::Key_Escape);
    QVERIFY(active() != QLatin1String("search"));

    // Down from no selection takes the first row; End the last, scrolled into view; Home, Page Down.
    key(Qt::Key_Down);
    QCOMPARE(js(QStringLiteral("MRVIndex.selected()")).toString(), expected[0].id);
    key(Qt::Key_Down);
    QCOMPARE(js(QStringLiteral("MRVIndex.selected()")).toString(), expected[1].id);
    key(Qt::Key_End);
    QCOMPARE(js(QStringLiteral("MRVIndex.selected()")).toString(), expected.last().id);
    QCOMPARE(js(QStringLiteral("document.querySelector('#recordList li.active .rtitle').textContent")).toString(),
             expected.last().title);
    QCOMPARE(js(QStringLiteral("document.getElementById('viewTitle').textContent")).toString(), expected.last().title);
    key(Qt::Key_Home);
    key(Qt::Key_PageDown);
    const int page =
        js(QStringLiteral("Math.floor(document.getElementById('recordList').clientHeight / 50) - 1")).toInt();
    QCOMPARE(js(QStringLiteral("MRVIndex.selected()")).toString(), expected[page].id);
    QVERIFY(js(QStringLiteral("document.querySelector('#recordList li.active') !== null")).toBool());
    key(Qt::Key_Up);
    QCOMPARE(js(QStringLiteral("MRVIndex.selected()")).toString(), expected[page - 1].id);

    // Ctrl+C copies the password, Ctrl+B the user name of the selected record.
    const QString id = expected[page - 1].id;
    const QString n = expected[page - 1].title.section(QLatin1Char(' '), 2, 2);
    QApplication::clipboard()->clear();
    key(Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("Pw!%1-xQ7#mZ2").arg(n.toInt() * 7919));
    key(Qt::Key_B, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("user%1@example.com").arg(n));

    // Enter edits; Escape cancels; Ctrl+S saves a changed title in place.
    key(Qt::Key_Return);
    QVERIFY(js(QStringLiteral("document.getElementById('editView').className.indexOf('hidden') < 0")).toBool());
    key(Qt::Key_Escape);
    QVERIFY(js(QStringLiteral("document.getElementById('editView').className.indexOf('hidden') >= 0")).toBool());
    key(Qt::Key_Return);
    js(QStringLiteral("document.getElementById('editTitle').value = 'AAA first now'; "
                      "document.getElementById('editTitle').focus()"));
    key(Qt::Key_S, Qt::ControlModifier);
    QVERIFY(js(QStringLiteral("document.getElementById('editView').className.indexOf('hidden') >= 0")).toBool());
    QCOMPARE(drawnRows().value(0).title, QStringLiteral("AAA first now"));
    QVERIFY(MRVData::getInstance()->getAllPasswordData().contains(QStringLiteral("AAA first now")));

    // Delete asks in the page; Enter confirms: the record goes to the trash, the next one is shown.
    key(Qt::Key_Delete);
    QCOMPARE(js(QStringLiteral("document.querySelectorAll('.overlay.dlg').length")).toInt(), 1);
    key(Qt::Key_Return);
    QCOMPARE(js(QStringLiteral("document.querySelectorAll('.overlay.dlg').length")).toInt(), 0);
    QCOMPARE(
        js(QStringLiteral("MRVIndex.records().filter(function (r) { return r.ID === %1; })[0].Deleted").arg(JsText(id)))
            .toString(),
        QStringLiteral("1"));
    QCOMPARE(js(QStringLiteral("MRVIndex.selected()")).toString(), expected[0].id);

    // Ctrl+N opens an empty editor.
    key(Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(js(QStringLiteral("document.getElementById('editTitle').value")).toString(), QString());
    QCOMPARE(active(), QStringLiteral("editTitle"));
}

void TestMainPage::paneFollowsTheList()
{
    const QList<Expected> expected = expectedList([](int) { return true; });
    auto paneTitle = [&] {
        return js(QStringLiteral("document.getElementById('detailView').className.indexOf('hidden') < 0 ? "
                                 "document.getElementById('viewTitle').textContent : ''"))
            .toString();
    };
    // A search that hides the selected record empties the pane.
    js(QStringLiteral("MRVIndex.select(%1)").arg(JsText(expected[5].id)));
    QCOMPARE(paneTitle(), expected[5].title);
    js(QStringLiteral("MRVIndex.search('cafe')"));
    QCOMPARE(paneTitle(), QString());
    QCOMPARE(js(QStringLiteral("MRVIndex.selected()")).toString(), QString());
    js(QStringLiteral("MRVIndex.search('')"));

    // Moving to the trash shows the record that took its place; in the trash, Restore and Delete show.
    js(QStringLiteral("MRVIndex.select(%1)").arg(JsText(expected[5].id)));
    QVERIFY(js(QStringLiteral("MRVIndex.deleteRecord(%1)").arg(JsText(expected[5].id))).toBool());
    QCOMPARE(paneTitle(), expected[6].title);
    js(QStringLiteral("MRVIndex.selectView('trash')"));
    QCOMPARE(paneTitle(), QString());
    QVERIFY(js(QStringLiteral("document.getElementById('emptyTrashBtn').className.indexOf('hidden') < 0")).toBool());
    js(QStringLiteral("MRVIndex.select(%1)").arg(JsText(expected[5].id)));
    QVERIFY(js(QStringLiteral("document.getElementById('restoreBtn').className.indexOf('hidden') < 0")).toBool());
    QVERIFY(js(QStringLiteral("document.getElementById('editBtn').className.indexOf('hidden') >= 0")).toBool());

    // Unstarring in the starred view drops the record from the list and the pane.
    js(QStringLiteral("MRVIndex.selectView('star')"));
    const QString starred = js(QStringLiteral("MRVIndex.shown()[0].ID")).toString();
    js(QStringLiteral("MRVIndex.select(%1); MRVIndex.setStar(%1, false)").arg(JsText(starred)));
    QVERIFY(js(QStringLiteral("MRVIndex.selected()")).toString() != starred);
    QVERIFY(js(QStringLiteral("MRVIndex.shown().every(function (r) { return r.Star === '1'; })")).toBool());

    // Emptying the trash clears the pane and the button at once, and the vault agrees.
    js(QStringLiteral("MRVIndex.selectView('trash'); MRVIndex.select(%1)").arg(JsText(expected[5].id)));
    QCOMPARE(paneTitle(), expected[5].title);
    QVERIFY(js(QStringLiteral("MRVIndex.emptyTrash()")).toBool());
    QCOMPARE(paneTitle(), QString());
    QVERIFY(js(QStringLiteral("document.getElementById('emptyTrashBtn').className.indexOf('hidden') >= 0")).toBool());
    QVERIFY(js(QStringLiteral("document.getElementById('emptyList').className.indexOf('hidden') < 0")).toBool());
    QCOMPARE(QJsonDocument::fromJson(MRVData::getInstance()->getAllPasswordData().toUtf8()).array().size(), kRecords);
}

QTEST_MAIN(TestMainPage)
#include "tst_mainpage.moc"
