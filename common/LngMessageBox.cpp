#include "common/LngMessageBox.h"

#include "common/ZNTLng.h"

#include <QMessageBox>

void InstallLngMessageBox()
{
    ZNTLng::SetMessageHandler([](const QString& title, const QString& text) {
        QMessageBox::information(nullptr, title, text, QMessageBox::Ok);
    });
}
