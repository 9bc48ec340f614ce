#pragma once

#include <QElapsedTimer>

/// Lets pending events of the calling thread run during a long operation, but at most once per
/// time slice, so a long run stays responsive while a short one pays almost nothing. Event
/// handlers may re-enter the caller while pump() runs.
class EventPump
{
public:
    /// sliceMs: the least work time between two passes of the event loop.
    explicit EventPump(int sliceMs = 20);
    virtual ~EventPump();

    /// Runs pending events when the time slice has run out since the last pass.
    void pump();
    /// Runs pending events now.
    void pumpNow();

    /// Runs pending events of the calling thread, counted so that handlers can tell (pumping())
    /// that a store operation is waiting below them.
    static void runPending();
    /// Whether pending events are being run from inside a long operation.
    static bool pumping();

private:
    QElapsedTimer m_timer;
    int m_sliceMs;
};
