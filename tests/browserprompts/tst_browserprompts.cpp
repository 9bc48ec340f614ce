// The program's windows for the browser integration's questions, in the page language: what
// each answer gives the server, that Deny is what Enter picks, and a screenshot of each.

#include "shell/BrowserPromptDialog.h"
#include "shell/ShellBrowserPrompts.h"
#include "tests/support/Artifacts.h"
#include "tests/support/ProgramLanguage.h"

#include <QApplication>
#include <QCheckBox>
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
};

void TestBrowserPrompts::initTestCase()
{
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

QTEST_MAIN(TestBrowserPrompts)
#include "tst_browserprompts.moc"
