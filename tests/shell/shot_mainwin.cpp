// Screenshots of the tray menu and the options page, not a test: run it through
// run-isolated.sh with a language id ("en", "de", ...) and look at the pictures it writes to
// build/artifacts/.

#include "common/AppQuitting.h"
#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "shell/ProgramSetup.h"
#include "shell/XAppMainWin.h"
#include "tests/support/Artifacts.h"
#include "vault/MRVData.h"

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QTimer>
#include <QWebFrame>
#include <QWebView>
#include <cstdio>

namespace {

using testsupport::ArtifactPath;

void Settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QVariant PageJs(XAppMainWin& window, const QString& script)
{
    return window.GetWebView()->page()->mainFrame()->evaluateJavaScript(script);
}

bool Save(const QPixmap& picture, const QString& name)
{
    const QString path = ArtifactPath(name);
    const bool ok = picture.save(path);
    std::printf("%s %s\n", ok ? "wrote" : "could not write", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const QString lng = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("en");
    OptionsStore::SetLng(lng);
    if (!RegisterUiResource())
        return 1;
    ProgramSetup::InstallServices();
    SetCommandLineArguments({QCoreApplication::applicationFilePath()});
    if (!MRVData::getInstance()->createNewMRVData(QStringLiteral("shots@example.com"), QString(),
                                                  QStringLiteral("Screenshot pass 1")))
        return 1;

    XAppMainWin window;
    window.Start();
    PageJs(window,
           QStringLiteral("MRVIndex.newRecord();"
                          "document.getElementById('editTitle').value = 'Example bank';"
                          "var v = document.querySelectorAll('#editFields .efvalue');"
                          "v[0].value = 'jane'; v[1].value = 'Tr0ub4dor&3'; MRVIndex.saveEditor();"
                          "var r = MRVIndex.records().filter(function (x) { return x.Title === 'Example bank'; })[0];"
                          "MRVIndex.select(r.ID); MRVIndex.copyField(r.ID, 1);"));
    Settle(300);

    bool ok = true;
    QMenu* menu = window.trayMenu();
    menu->popup(QPoint(40, 40));
    Settle(200);
    ok &= Save(menu->grab(), QStringLiteral("traymenu-%1.png").arg(lng));
    menu->hide();
    ok &= Save(window.grab(), QStringLiteral("main-copied-%1.png").arg(lng));

    // The options as this desktop shows them (no notification area here), then as a desktop
    // with one shows them.
    PageJs(window, QStringLiteral("MRVIndex.showOptions();"));
    Settle(300);
    ok &= Save(window.grab(), QStringLiteral("options-notray-%1.png").arg(lng));
    PageJs(window, QStringLiteral("document.getElementById('optHide').disabled = false;"
                                  "document.getElementById('optHideRow').className = 'form-row';"
                                  "document.getElementById('optNoTray').className = 'muted hidden';"));
    Settle(200);
    ok &= Save(window.grab(), QStringLiteral("options-%1.png").arg(lng));
    return ok ? 0 : 1;
}
