#pragma once

#include <QtGlobal>

#include <functional>

/// The clock the pages' one-time codes are made at: the system's, unless a test set another.
class TotpClock
{
public:
    /// Seconds since 1970-01-01 UTC.
    static qint64 Now();
    /// Replaces the clock; an empty function goes back to the system's.
    static void SetForTesting(std::function<qint64()> clock);
};
