#include "Platform/SessionPlatform.h"

#include <QtGlobal>

namespace SessionPlatform {

Choice choose(const Session &session)
{
    if (session.platformChosen)
        return Choice::AsChosen;
    const bool wayland = session.sessionType == QLatin1String("wayland") || session.hasWaylandDisplay;
    if (!wayland)
        return Choice::AsChosen;
    return session.hasXDisplay ? Choice::Xwayland : Choice::NativeWayland;
}

Session current()
{
    return {qEnvironmentVariableIsSet("QT_QPA_PLATFORM"), qEnvironmentVariable("XDG_SESSION_TYPE"),
            !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), !qEnvironmentVariableIsEmpty("DISPLAY")};
}

} // namespace SessionPlatform
