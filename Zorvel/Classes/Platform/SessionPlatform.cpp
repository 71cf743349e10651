#include "Platform/SessionPlatform.h"

#include <QtGlobal>
#include <cstring>

namespace SessionPlatform {

Choice choose(const Session &session)
{
    // A -platform argument is this program's own, asked for by the person.
    if (session.platformArgument)
        return Choice::AsChosen;
    // A session-wide QT_QPA_PLATFORM=wayland is meant for every Qt program,
    // not for one that must place its panel: any other value is a choice.
    const bool variableSaysWayland = session.platformVariable.startsWith(QLatin1String("wayland"));
    if (!session.platformVariable.isEmpty() && !variableSaysWayland)
        return Choice::AsChosen;
    const bool wayland = session.sessionType == QLatin1String("wayland") || session.hasWaylandDisplay;
    if (!wayland)
        return Choice::AsChosen;
    return session.hasXDisplay ? Choice::Xwayland : Choice::NativeWayland;
}

Session current(int argc, char **argv)
{
    bool argument = false;
    for (int i = 1; i < argc; ++i)
        argument |= std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0;
    return {argument, qEnvironmentVariable("QT_QPA_PLATFORM"), qEnvironmentVariable("XDG_SESSION_TYPE"),
            !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"), !qEnvironmentVariableIsEmpty("DISPLAY")};
}

} // namespace SessionPlatform
