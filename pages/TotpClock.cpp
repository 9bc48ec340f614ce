#include "pages/TotpClock.h"

#include <QDateTime>

namespace {

std::function<qint64()>& Clock()
{
    static std::function<qint64()> clock;
    return clock;
}

} // namespace

qint64 TotpClock::Now()
{
    return Clock() ? Clock()() : QDateTime::currentSecsSinceEpoch();
}

void TotpClock::SetForTesting(std::function<qint64()> clock)
{
    Clock() = std::move(clock);
}
