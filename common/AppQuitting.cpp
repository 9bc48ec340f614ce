#include "common/AppQuitting.h"

#include <QCoreApplication>
#include <QVariant>

namespace {

const char kAppQuittingProperty[] = "APPISQUITTING";

} // namespace

bool IsAppQuitting()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && app->property(kAppQuittingProperty).toBool();
}

void SetAppQuitting(bool quitting)
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->setProperty(kAppQuittingProperty, quitting);
}
