/*
 * Tells when the person has gone away and come back, through the compositor's org_kde_kwin_idle
 * protocol on a Wayland connection of its own. The constructor connects and, in one round trip,
 * binds the first seat and the idle manager. start() asks for an idle timeout at the threshold and
 * reads the connection's events on the event loop through a socket notifier. The idle and resumed
 * callbacks turn events into reportLeft and reportReturned calls. Built without
 * ZORVEL_HAVE_WAYLAND_IDLE, every method does nothing.
 */
#include "Platform/WaylandIdleSource.h"

#include "Platform/Clock.h"
#include "Platform/Log.h"

#include <QSocketNotifier>

#ifdef ZORVEL_HAVE_WAYLAND_IDLE
#include "idle-client-protocol.h"
#include <wayland-client.h>
#endif

WaylandIdleSource::WaylandIdleSource(qint64 thresholdMs, QObject *parent)
    : IdleSource(thresholdMs, parent)
{
#ifdef ZORVEL_HAVE_WAYLAND_IDLE
    // No Wayland session, so no connection is attempted and the source stays unconnected.
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return;
    m_display = wl_display_connect(nullptr);
    if (!m_display)
        return;
    // Static, because libwayland keeps the listener's address for as long as the registry lives.
    static const wl_registry_listener listener {&WaylandIdleSource::global, &WaylandIdleSource::globalRemove};
    m_registry = wl_display_get_registry(m_display);
    wl_registry_add_listener(m_registry, &listener, this);
    // Every global is announced by the first round trip.
    wl_display_roundtrip(m_display);
#endif
}

WaylandIdleSource::~WaylandIdleSource()
{
#ifdef ZORVEL_HAVE_WAYLAND_IDLE
    // The notifier goes first so nothing is dispatched during teardown. Objects are destroyed
    // before the registry, and the display is disconnected last.
    m_notifier.reset();
    if (m_timeout)
        org_kde_kwin_idle_timeout_release(m_timeout);
    if (m_idle)
        org_kde_kwin_idle_destroy(m_idle);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display)
        wl_display_disconnect(m_display);
#endif
}

bool WaylandIdleSource::isAvailable()
{
    // A throwaway source with threshold 0 connects and disconnects again on return, only to learn
    // whether the globals are there.
    return WaylandIdleSource(0).isConnected();
}

QString WaylandIdleSource::name() const
{
    return QStringLiteral("the compositor's idle protocol (org_kde_kwin_idle)");
}

void WaylandIdleSource::global(void *data, wl_registry *registry, uint32_t name, const char *interface,
                               uint32_t version)
{
#ifdef ZORVEL_HAVE_WAYLAND_IDLE
    Q_UNUSED(version);
    auto *self = static_cast<WaylandIdleSource *>(data);
    const QByteArray kind(interface);
    // The first seat is the person's; version 1 of both is all that is used.
    if (kind == wl_seat_interface.name && !self->m_seat)
        self->m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (kind == org_kde_kwin_idle_interface.name && !self->m_idle)
        self->m_idle
            = static_cast<org_kde_kwin_idle *>(wl_registry_bind(registry, name, &org_kde_kwin_idle_interface, 1));
#else
    Q_UNUSED(data);
    Q_UNUSED(registry);
    Q_UNUSED(name);
    Q_UNUSED(interface);
    Q_UNUSED(version);
#endif
}

// A removed global is ignored; the seat and idle objects already bound are kept.
void WaylandIdleSource::globalRemove(void *, wl_registry *, uint32_t) { }

void WaylandIdleSource::start()
{
#ifdef ZORVEL_HAVE_WAYLAND_IDLE
    // Only one timeout is ever requested.
    if (!isConnected() || m_timeout)
        return;
    static const org_kde_kwin_idle_timeout_listener listener {&WaylandIdleSource::idle, &WaylandIdleSource::resumed};
    // The compositor sends idle once the seat has had no input for this many milliseconds.
    m_timeout = org_kde_kwin_idle_get_idle_timeout(m_idle, m_seat, uint32_t(thresholdMs()));
    org_kde_kwin_idle_timeout_add_listener(m_timeout, &listener, this);
    // Sends the request now; without the flush it could sit in the buffer while nothing else
    // writes.
    wl_display_flush(m_display);
    // Events from the compositor are read on the event loop whenever the socket becomes readable.
    m_notifier = std::make_unique<QSocketNotifier>(wl_display_get_fd(m_display), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &WaylandIdleSource::dispatch);
#endif
}

void WaylandIdleSource::dispatch()
{
#ifdef ZORVEL_HAVE_WAYLAND_IDLE
    // The socket is readable, so this does not block; -1: the compositor went away.
    if (wl_display_dispatch(m_display) == -1) {
        qCInfo(lcZorvel)
            << "Idle time: the Wayland compositor closed the connection; time away is not noticed any more";
        // Disabled, because a closed socket stays readable and would fire again and again.
        m_notifier->setEnabled(false);
        return;
    }
    // Sends any requests the event handlers queued.
    wl_display_flush(m_display);
#endif
}

void WaylandIdleSource::simulateUserActivity()
{
#ifdef ZORVEL_HAVE_WAYLAND_IDLE
    if (!m_timeout)
        return;
    // Starts the compositor's idle countdown over, as real input would.
    org_kde_kwin_idle_timeout_simulate_user_activity(m_timeout);
    wl_display_flush(m_display);
#endif
}

void WaylandIdleSource::idle(void *data, org_kde_kwin_idle_timeout *)
{
    // With a threshold of 300000 ms, an idle event at time T reports that the person left at T
    // minus five minutes.
    auto *self = static_cast<WaylandIdleSource *>(data);
    // Sent when the seat has been idle for the timeout: the last input was that long ago.
    self->reportLeft(Clock::now().addMSecs(-self->thresholdMs()));
}

void WaylandIdleSource::resumed(void *data, org_kde_kwin_idle_timeout *)
{
    // The return is dated at the moment the event is handled.
    static_cast<WaylandIdleSource *>(data)->reportReturned(Clock::now());
}
