// An idle source for desktops that only tell how long ago the last input was:
// it looks when the threshold could first be crossed, and once a minute while
// the person is away, never more often.
#pragma once

#include "Platform/IdleSource.h"

#include <QTimer>
#include <functional>
#include <optional>

class PollingIdleSource : public IdleSource
{
    Q_OBJECT
public:
    static constexpr qint64 kAwayLookIntervalMs = 60'000;
    // Inputs closer than this to the moment the person left are that same moment.
    static constexpr qint64 kSameMomentMs = 1'000;

    explicit PollingIdleSource(qint64 thresholdMs, QObject *parent = nullptr);

    void start() override;

    // What one look found: the time since the last input, and since when the
    // screen has been locked, if it is.
    struct Look
    {
        qint64 idleMs = 0;
        std::optional<QDateTime> lockedSince;
    };
    // Decides from one look at `now` whether the person left or came back, and
    // when to look next: any two gaps between looks in a row add up to at
    // least the threshold, since a look that finds input came after the last.
    void observe(const Look &look, const QDateTime &now);
    // Milliseconds to the next look.
    static qint64 nextLookMs(const Look &look, qint64 thresholdMs, bool away);

    QTimer *lookTimer() { return &m_timer; }

protected:
    // Answers once, now or later; std::nullopt when the desktop no longer tells.
    virtual void query(std::function<void(std::optional<Look>)> answer) = 0;
    // Looks at once (a lock ending, say), instead of at the scheduled time.
    void lookNow();

private:
    QTimer m_timer;
    bool m_querying = false;
};
