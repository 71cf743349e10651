// Which idle source fits the desktop the program runs on, and its creation:
// the compositor's own monitor where one answers on the session bus or on
// Wayland, the X server's count only in an X11 session (through Xwayland it
// sees X input alone).
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <memory>

class IdleSource;

namespace IdleMonitor {

enum class Kind {
    None, // nothing answers: time away goes unnoticed
    Mutter, // org.gnome.Mutter.IdleMonitor: watches
    WaylandIdle, // the compositor's org_kde_kwin_idle: a timeout
    ScreenSaver, // org.freedesktop.ScreenSaver: looked at
    XScreenSaver, // MIT-SCREEN-SAVER on the program's X server: looked at
};

// What the session offers.
struct Offers
{
    bool waylandSession = false;
    bool mutterIdleMonitor = false;
    bool waylandIdleProtocol = false; // the Wayland compositor offers org_kde_kwin_idle
    bool screenSaver = false; // answers GetSessionIdleTime
    bool xScreenSaver = false; // the program's X server has MIT-SCREEN-SAVER
};

Kind choose(const Offers &offers);
// Asks the session bus and the X server; blocks for a moment at most.
Offers current(const QDBusConnection &bus);
// The source for this session, or null (with one log line) where none answers.
std::unique_ptr<IdleSource> create(const QDBusConnection &bus, qint64 thresholdMs, QObject *parent = nullptr);

} // namespace IdleMonitor
