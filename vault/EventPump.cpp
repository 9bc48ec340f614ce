#include "vault/EventPump.h"

#include <QCoreApplication>

EventPump::EventPump(int sliceMs) : m_sliceMs(sliceMs)
{
    m_timer.start();
}

EventPump::~EventPump() = default;

void EventPump::pump()
{
    if (m_timer.elapsed() >= m_sliceMs)
        pumpNow();
}

void EventPump::pumpNow()
{
    if (QCoreApplication::instance())
        QCoreApplication::processEvents();
    m_timer.restart();
}
