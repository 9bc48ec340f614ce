#include "common/LngMessageBox.h"
#include "common/OptionsStore.h"
#include "common/SystemUtils.h"
#include "common/ZNTLng.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// The message box the program shows for a missing language file.
class TestLngBox : public QObject
{
    Q_OBJECT

private slots:
    void missingFileShowsInformationBox();
};

void TestLngBox::missingFileShowsInformationBox()
{
    InstallLngMessageBox();
    OptionsStore::OpenSettings()->clear();
    SetCommandLineArguments({QStringLiteral("morvane")});
    QTemporaryDir temp;
    ZNTLng lng(temp.path() + QStringLiteral("/lng/"), [] { return QStringLiteral("en-US"); });

    QString title = QStringLiteral("not shown");
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QList<QAbstractButton*> buttons;
    bool hadParent = true;
    QTimer::singleShot(100, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        buttons = box->buttons();
        hadParent = box->parentWidget() != nullptr;
        box->button(QMessageBox::Ok)->click();
    });
    lng.GetLngFilePath();

    QCOMPARE(text, QStringLiteral("Error to load language file!"));
    QCOMPARE(title, QString());
    QCOMPARE(icon, QMessageBox::Information);
    QCOMPARE(buttons.size(), 1);
    QVERIFY(!hadParent);
    QCoreApplication::processEvents(); // the quit request it posted
}

QTEST_MAIN(TestLngBox)
#include "tst_lngbox.moc"
