/*
 * Gives PollingIdleSource its looks from org.freedesktop.ScreenSaver. isAvailable probes with a
 * blocking GetSessionIdleTime call. start() subscribes to ActiveChanged and begins polling. Each
 * query chains GetSessionIdleTime and then GetActive asynchronously, and answers with the idle
 * time and m_lockedSince. The signal handler and the query share m_lockedSince: either sets it on
 * first seeing the saver active and clears it once it is off, so repeated sightings keep the
 * earliest time.
 */
#include "Platform/ScreenSaverIdleSource.h"

#include "Platform/Clock.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

namespace {
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
constexpr int kProbeTimeoutMs = 2000;

QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(kScreenSaverService, kPath, kInterface, method);
}
} // namespace

ScreenSaverIdleSource::ScreenSaverIdleSource(const QDBusConnection &bus, qint64 thresholdMs, QObject *parent)
    : PollingIdleSource(thresholdMs, parent)
    , m_bus(bus)
{ }

bool ScreenSaverIdleSource::isAvailable(const QDBusConnection &bus)
{
    if (!bus.isConnected())
        return false;
    // Blocks the caller for up to kProbeTimeoutMs; an error reply or a timeout gives false.
    const QDBusMessage reply = bus.call(call(QStringLiteral("GetSessionIdleTime")), QDBus::Block, kProbeTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

QString ScreenSaverIdleSource::name() const
{
    return QStringLiteral("the session's screen saver (org.freedesktop.ScreenSaver)");
}

void ScreenSaverIdleSource::start()
{
    // A lock ending is news at once; the rest can wait for the next look.
    m_bus.connect(kScreenSaverService, kPath, kInterface, QStringLiteral("ActiveChanged"), this,
                  SLOT(activeChanged(bool)));
    PollingIdleSource::start();
}

void ScreenSaverIdleSource::activeChanged(bool active)
{
    // A repeated activation keeps the earlier lock time.
    if (active && !m_lockedSince)
        m_lockedSince = Clock::now();
    else if (!active)
        m_lockedSince.reset();
    // lookNow returns at once while a look is in flight; the change then waits for that look's
    // GetActive answer or for the next scheduled look.
    lookNow();
}

void ScreenSaverIdleSource::query(std::function<void(std::optional<Look>)> answer)
{
    auto *idle = new QDBusPendingCallWatcher(m_bus.asyncCall(call(QStringLiteral("GetSessionIdleTime"))), this);
    connect(idle, &QDBusPendingCallWatcher::finished, this,
            [this, answer = std::move(answer)](QDBusPendingCallWatcher *watcher) {
                watcher->deleteLater();
                const QDBusPendingReply<uint> idleReply = *watcher;
                if (idleReply.isError()) {
                    // std::nullopt makes PollingIdleSource log and schedule no further look, so
                    // polling ends here.
                    answer(std::nullopt);
                    return;
                }
                const qint64 idleMs = idleReply.value();
                // Asked only after the idle time succeeded; both watchers belong to this object
                // and are deleted after use.
                auto *active = new QDBusPendingCallWatcher(m_bus.asyncCall(call(QStringLiteral("GetActive"))), this);
                connect(active, &QDBusPendingCallWatcher::finished, this,
                        [this, idleMs, answer](QDBusPendingCallWatcher *watcher) {
                            watcher->deleteLater();
                            const QDBusPendingReply<bool> activeReply = *watcher;
                            // Not every screen saver tells whether it is on: then only input counts.
                            const bool locked = !activeReply.isError() && activeReply.value();
                            // A lock is dated from when it was first seen, by the signal or here,
                            // which may be later than it began.
                            if (locked && !m_lockedSince)
                                m_lockedSince = Clock::now();
                            else if (!locked)
                                m_lockedSince.reset();
                            answer(Look {idleMs, m_lockedSince});
                        });
            });
}
