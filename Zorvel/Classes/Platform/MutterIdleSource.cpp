/*
 * Notices time away on GNOME through the compositor's idle monitor and screen shield over D-Bus.
 * start() subscribes to WatchFired and ActiveChanged and asks for an idle watch. When that watch
 * fires, watchFired reports the departure and asks for a one-shot user-active watch, whose firing
 * reports the return. lockChanged backdates a lock's departure by the current idle time. m_locked
 * makes input on the lock screen count for nothing. The service watcher asks for the idle watch
 * again whenever the monitor service registers anew.
 */
#include "Platform/MutterIdleSource.h"

#include "Platform/Clock.h"
#include "Platform/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
const QString kInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kShield = QStringLiteral("org.gnome.ScreenSaver");
} // namespace

MutterIdleSource::MutterIdleSource(const QDBusConnection &bus, qint64 thresholdMs, QObject *parent)
    : IdleSource(thresholdMs, parent)
    , m_bus(bus)
    , m_serviceWatcher(kMutterIdleMonitorService, bus, QDBusServiceWatcher::WatchForRegistration)
{
    // A newly registered monitor holds none of the old watches, so the active-watch id is dropped
    // and cannot match a fresh id by chance.
    connect(&m_serviceWatcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        m_activeWatch = 0;
        addIdleWatch();
    });
}

bool MutterIdleSource::isAvailable(const QDBusConnection &bus)
{
    // Needs a connected bus, its interface object and the monitor's name registered on it.
    return bus.isConnected() && bus.interface() && bus.interface()->isServiceRegistered(kMutterIdleMonitorService);
}

QString MutterIdleSource::name() const
{
    return QStringLiteral("GNOME's idle monitor (org.gnome.Mutter.IdleMonitor)");
}

void MutterIdleSource::start()
{
    // String-based SLOT connections need signatures that match the signal's arguments exactly
    // (uint, bool), or no connection is made.
    m_bus.connect(kMutterIdleMonitorService, kMutterIdleMonitorPath, kInterface, QStringLiteral("WatchFired"), this,
                  SLOT(watchFired(uint)));
    m_bus.connect(kShield, QStringLiteral("/org/gnome/ScreenSaver"), kShield, QStringLiteral("ActiveChanged"), this,
                  SLOT(lockChanged(bool)));
    addIdleWatch();
}

void MutterIdleSource::lockChanged(bool locked)
{
    m_locked = locked;
    if (!locked) {
        // Unlocking takes the person's input: they are back.
        reportReturned(Clock::now());
        return;
    }
    // Away from the last input before the lock, which may lie well before it.
    const QDBusMessage message = QDBusMessage::createMethodCall(kMutterIdleMonitorService, kMutterIdleMonitorPath,
                                                                kInterface, QStringLiteral("GetIdletime"));
    // lockedAt is taken now, not when the reply comes: locked at T with 300000 ms idle reports T
    // minus 5 minutes; on an error, T itself.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    const QDateTime lockedAt = Clock::now();
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, lockedAt](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        const QDBusPendingReply<quint64> idle = *watcher;
        // An unlock before the reply arrives clears m_locked, so the stale answer reports nothing.
        if (m_locked)
            reportLeft(lockedAt.addMSecs(idle.isError() ? 0 : -qint64(idle.value())));
    });
}

void MutterIdleSource::addIdleWatch()
{
    addWatch(QStringLiteral("AddIdleWatch"), {quint64(thresholdMs())}, &m_idleWatch);
}

void MutterIdleSource::addWatch(const QString &method, const QVariantList &arguments, uint *id)
{
    *id = 0;
    QDBusMessage message
        = QDBusMessage::createMethodCall(kMutterIdleMonitorService, kMutterIdleMonitorPath, kInterface, method);
    message.setArguments(arguments);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [method, id](QDBusPendingCallWatcher *watcher) {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        // A refused watch leaves its id at 0, which watchFired ignores; nothing asks again until
        // the service registers anew.
        if (reply.isError()) {
            qCInfo(lcZorvel).noquote() << "Idle time:" << method << "refused:" << reply.error().message();
            return;
        }
        *id = reply.value();
    });
}

void MutterIdleSource::watchFired(uint id)
{
    // 0 marks a watch not yet known, so it must never match.
    if (id == 0)
        return;
    // The idle watch is not asked for again here: it stays for the next time away, and reportLeft
    // ignores a repeat while already away.
    if (id == m_idleWatch) {
        // Fires when the idle time reaches the threshold: the last input was that long ago.
        reportLeft(Clock::now().addMSecs(-thresholdMs()));
        // Fires once, at the next input, and is gone.
        addWatch(QStringLiteral("AddUserActiveWatch"), {}, &m_activeWatch);
    } else if (id == m_activeWatch) {
        // Cleared first, since the watch is gone once it has fired.
        m_activeWatch = 0;
        // Input on the lock screen is no return; the unlock is.
        if (!m_locked)
            reportReturned(Clock::now());
    }
}
