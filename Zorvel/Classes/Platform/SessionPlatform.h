// Which of Qt's platforms the program runs on in the session it finds: on a
// Wayland desktop, through Xwayland, where a window may stand at a point.
#pragma once

#include <QString>

namespace SessionPlatform {

enum class Choice {
    AsChosen, // what the person chose, or Qt's own choice outside Wayland
    Xwayland, // xcb on the Wayland session's X server
    NativeWayland, // no X server: the compositor places the panel
};

// What the choice depends on, as the command line and the environment tell it.
struct Session
{
    bool platformArgument = false; // Qt's own -platform on the command line
    QString platformVariable; // QT_QPA_PLATFORM, which some sessions set for every Qt program
    QString sessionType; // XDG_SESSION_TYPE
    bool hasWaylandDisplay = false; // WAYLAND_DISPLAY is set
    bool hasXDisplay = false; // DISPLAY is set (a compositor with Xwayland announces it)
};

Choice choose(const Session &session);
// Without the command line, platformArgument stays false.
Session current(int argc = 0, char **argv = nullptr);

} // namespace SessionPlatform
