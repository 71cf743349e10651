// The compositor's idle protocol on wlroots desktops (sway 1.7 offers KDE's
// org_kde_kwin_idle): a timeout of the threshold that says when the seat went
// idle and when it resumed. The program draws through Xwayland there, so it
// keeps a Wayland connection of its own for this.
#pragma once

#include "Platform/IdleSource.h"

#include <memory>

class QSocketNotifier;
struct wl_display;
struct wl_registry;
struct wl_seat;
struct org_kde_kwin_idle;
struct org_kde_kwin_idle_timeout;

class WaylandIdleSource final : public IdleSource
{
    Q_OBJECT
public:
    // Connects to WAYLAND_DISPLAY; isConnected() is false where no compositor
    // answers or it offers no idle protocol.
    explicit WaylandIdleSource(qint64 thresholdMs, QObject *parent = nullptr);
    ~WaylandIdleSource() override;

    bool isConnected() const { return m_idle && m_seat; }
    // Built with the protocol, and the session's compositor offers it.
    static bool isAvailable();

    QString name() const override;
    void start() override;

    // As if the person had touched the seat (the protocol's own request); for tests.
    void simulateUserActivity();

private:
    static void global(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    static void globalRemove(void *data, wl_registry *registry, uint32_t name);
    static void idle(void *data, org_kde_kwin_idle_timeout *timeout);
    static void resumed(void *data, org_kde_kwin_idle_timeout *timeout);
    void dispatch();

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    org_kde_kwin_idle *m_idle = nullptr;
    org_kde_kwin_idle_timeout *m_timeout = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
