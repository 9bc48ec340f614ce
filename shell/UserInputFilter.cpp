#include "shell/UserInputFilter.h"

#include <QCoreApplication>
#include <QEvent>

UserInputFilter::UserInputFilter(std::function<void()> onInput, QObject* parent)
    : QObject(parent), m_onInput(std::move(onInput))
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installEventFilter(this);
}

UserInputFilter::~UserInputFilter()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool UserInputFilter::IsUserInput(const QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TabletPress:
        return event->spontaneous();
    default:
        return false;
    }
}

bool UserInputFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (m_onInput && IsUserInput(event))
        m_onInput();
    return QObject::eventFilter(watched, event);
}
