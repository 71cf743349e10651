// Logging categories, one per area, so that a person can turn on one area's
// diagnostics alone (QT_LOGGING_RULES="zorvel.keyring.debug=true"). The lines
// a person may need are on by default; the per-second timer line and the
// service client's leveled log are off until turned on.
#pragma once

#include "ZorvelKit_export.h"

#include <QLoggingCategory>

// The declarations take no semicolon, which clang-format cannot tell.
// clang-format off

// The program at large: start-up, quitting, internal errors.
ZORVELKIT_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcZorvel)
// The tray icon and the desktop's tray host.
ZORVELKIT_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcTray)
// Where the panel opens.
ZORVELKIT_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPanel)
// Every activity row's time on every tick: off, or a day of twenty running
// activities writes well over a million lines.
ZORVELKIT_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcTimer)

// Inside the library only.
// The token store: which keyring, and why it failed.
Q_DECLARE_LOGGING_CATEGORY(lcKeyring)
// Failed requests of the service client.
Q_DECLARE_LOGGING_CATEGORY(lcClient)
// The service client's leveled log, "NetworkManager: …": no destination attached.
Q_DECLARE_LOGGING_CATEGORY(lcNetwork)
