// Screenshots, not a test: the main page's export dialog and the report of a Bitwarden CSV
// import, in the language given as /lng=<code>. Run through run-isolated.sh with the output
// folder as the last argument.
#include "tests/pageops/PageTestSupport.h"

#include "common/SystemUtils.h"
#include "pages/MRVPageOpera.h"
#include "shell/ProgramSetup.h"
#include "shell/XAppMainWin.h"
#include "vault/MRVData.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtTest>

namespace {

/// File dialogs answered with one path; message boxes shown, photographed and closed.
class ShotDialogs : public PreparedDialogs
{
public:
    QString folder;
    QString language;
    void information(QWidget* parent, const QString& title, const QString& text) override
    {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        box.setTextFormat(Qt::RichText);
        box.show();
        QTest::qWait(100);
        box.grab().save(folder + QStringLiteral("/import-report-%1.png").arg(language));
    }
};

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString language = args.value(1).section(QLatin1Char('='), 1);
    const QString folder = args.value(2);
    SetCommandLineArguments({QCoreApplication::applicationFilePath(), args.value(1)});
    RegisterUiResource();
    ProgramSetup::InstallServices();
    MRVData* vault = MRVData::getInstance();
    vault->clearMRVData();
    if (!vault->createNewMRVData(QStringLiteral("shot@example.com"), QString(), QStringLiteral("Shot master 1")))
        return 1;

    XAppMainWin window;
    window.Start();
    auto js = [&window](const QString& script) {
        return window.GetWebView()->page()->mainFrame()->evaluateJavaScript(script);
    };
    QTest::qWait(300);

    // The export dialog, after a wrong password.
    js(QStringLiteral("document.getElementById('menuExport').click();"
                      "document.getElementById('expPassword').value = 'wrong';"
                      "document.getElementById('expOk').click();"));
    QTest::qWait(200);
    window.grab().save(folder + QStringLiteral("/export-dialog-%1.png").arg(language));
    js(QStringLiteral("document.getElementById('expCancel').click()"));

    // A Bitwarden CSV with a row without values.
    QTemporaryDir files;
    const QString csv = files.filePath(QStringLiteral("bitwarden.csv"));
    QFile file(csv);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    QFile fixture(QStringLiteral(MORVANE_TEST_DATA "/import/bitwarden.csv"));
    if (!fixture.open(QIODevice::ReadOnly))
        return 1;
    file.write(fixture.readAll());
    file.close();
    ShotDialogs dialogs;
    dialogs.folder = folder;
    dialogs.language = language;
    dialogs.fileAnswer = csv;
    js(QStringLiteral("document.getElementById('menuImport').click()"));
    QTest::qWait(200);
    window.grab().save(folder + QStringLiteral("/import-status-%1.png").arg(language));

    // A file that is not text.
    const QString binary = files.filePath(QStringLiteral("binary.csv"));
    QFile junk(binary);
    if (!junk.open(QIODevice::WriteOnly))
        return 1;
    junk.write(QByteArray(2000, '\0'));
    junk.close();
    dialogs.language = language + QStringLiteral("-binary");
    dialogs.fileAnswer = binary;
    js(QStringLiteral("document.getElementById('menuImport').click()"));
    return 0;
}
