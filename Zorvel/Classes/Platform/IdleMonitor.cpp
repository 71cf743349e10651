/*
 * Finds which idle sources the desktop offers, picks one in a fixed order of preference, and
 * builds it: current fills the offers, choose turns them into a kind, and create makes the
 * matching source or returns null with a single log line.
 */
#include "Platform/IdleMonitor.h"

#include "Platform/Log.h"
#include "Platform/MutterIdleSource.h"
#include "Platform/ScreenSaverIdleSource.h"
#include "Platform/SessionPlatform.h"
#include "Platform/WaylandIdleSource.h"
#include "Platform/XScreenSaverIdleSource.h"

namespace IdleMonitor {

Kind choose(const Offers &offers)
{
    // Watches before looks; the session's own count before the X server's.
    if (offers.mutterIdleMonitor)
        return Kind::Mutter;
    // Checks waylandSession again although current sets waylandIdleProtocol only in a Wayland
    // session, so offers filled by other code still obey the rule.
    if (offers.waylandIdleProtocol && offers.waylandSession)
        return Kind::WaylandIdle;
    if (offers.screenSaver)
        return Kind::ScreenSaver;
    // Skipped in a Wayland session, even when Xwayland answers.
    if (offers.xScreenSaver && !offers.waylandSession)
        return Kind::XScreenSaver;
    return Kind::None;
}

Offers current(const QDBusConnection &bus)
{
    const SessionPlatform::Session session = SessionPlatform::current();
    Offers offers;
    // Either sign alone is enough: a "wayland" session type, or a Wayland display.
    offers.waylandSession = session.sessionType == QLatin1String("wayland") || session.hasWaylandDisplay;
    offers.mutterIdleMonitor = MutterIdleSource::isAvailable(bus);
    // Not probed when Mutter answers, since choose would pick Mutter first anyway.
    offers.waylandIdleProtocol = offers.waylandSession && !offers.mutterIdleMonitor && WaylandIdleSource::isAvailable();
    offers.screenSaver = !offers.mutterIdleMonitor && ScreenSaverIdleSource::isAvailable(bus);
    offers.xScreenSaver = XScreenSaverIdleSource::isAvailable();
    return offers;
}

std::unique_ptr<IdleSource> create(const QDBusConnection &bus, qint64 thresholdMs, QObject *parent)
{
    std::unique_ptr<IdleSource> source;
    switch (choose(current(bus))) {
    case Kind::Mutter:
        source = std::make_unique<MutterIdleSource>(bus, thresholdMs, parent);
        break;
    case Kind::WaylandIdle:
        source = std::make_unique<WaylandIdleSource>(thresholdMs, parent);
        break;
    case Kind::ScreenSaver:
        source = std::make_unique<ScreenSaverIdleSource>(bus, thresholdMs, parent);
        break;
    case Kind::XScreenSaver:
        source = std::make_unique<XScreenSaverIdleSource>(thresholdMs, parent);
        break;
    // Returns here, before the log line below, which reads the source's name.
    case Kind::None:
        qCInfo(lcZorvel) << "Idle time: this desktop tells no idle time; the program will not ask about time away";
        return nullptr;
    }
    qCInfo(lcZorvel).noquote() << "Idle time from" << source->name();
    return source;
}

} // namespace IdleMonitor
