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
    runPending();
    m_timer.restart();
}

namespace {
int g_pumpDepth = 0;
}

void EventPump::runPending()
{
    if (!QCoreApplication::instance())
        return;
    ++g_pumpDepth;
    QCoreApplication::processEvents();
    --g_pumpDepth;
}

bool EventPump::pumping()
{
    return g_pumpDepth > 0;
}
