#include "Platform/PollingIdleSource.h"

#include "Platform/Clock.h"
#include "Platform/Log.h"

#include <QPointer>
#include <algorithm>

PollingIdleSource::PollingIdleSource(qint64 thresholdMs, QObject *parent)
    : IdleSource(thresholdMs, parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::CoarseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PollingIdleSource::lookNow);
}

void PollingIdleSource::start()
{
    lookNow();
}

void PollingIdleSource::lookNow()
{
    if (m_querying)
        return;
    m_querying = true;
    m_timer.stop();
    query([self = QPointer<PollingIdleSource>(this)](std::optional<Look> look) {
        if (!self)
            return;
        self->m_querying = false;
        if (!look) {
            qCInfo(lcZorvel) << "Idle time:" << self->name() << "stopped answering; time away is not noticed any more";
            return;
        }
        self->observe(*look, Clock::now());
    });
}

void PollingIdleSource::observe(const Look &look, const QDateTime &now)
{
    const QDateTime lastInput = now.addMSecs(-look.idleMs);
    if (!isAway()) {
        // A screen locked before the threshold was reached counts from the lock.
        if (look.lockedSince)
            reportLeft(std::min(lastInput, *look.lockedSince));
        else if (look.idleMs >= thresholdMs())
            reportLeft(lastInput);
    } else if (!look.lockedSince && leftAt().msecsTo(lastInput) > kSameMomentMs) {
        // Input since the person left: they came back then. Gone again since, they
        // are away anew from that input on.
        reportReturned(lastInput);
        if (look.idleMs >= thresholdMs())
            reportLeft(lastInput);
    }
    m_timer.start(std::chrono::milliseconds(nextLookMs(look, thresholdMs(), isAway())));
}

qint64 PollingIdleSource::nextLookMs(const Look &look, qint64 thresholdMs, bool away)
{
    if (away || look.lockedSince)
        return kAwayLookIntervalMs;
    // The earliest moment the person can have been away for the threshold; a
    // second's slack keeps a look that lands a moment early from repeating.
    return std::max<qint64>(thresholdMs - look.idleMs, kSameMomentMs);
}
