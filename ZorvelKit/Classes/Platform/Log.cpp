/*
 * Defines the categories declared in Log.h. The third argument is the lowest level enabled by
 * default, so lcTimer drops debug lines and lcNetwork keeps only fatal ones until logging rules
 * turn more on.
 */
#include "Platform/Log.h"

Q_LOGGING_CATEGORY(lcZorvel, "zorvel", QtDebugMsg)
Q_LOGGING_CATEGORY(lcTray, "zorvel.tray", QtDebugMsg)
Q_LOGGING_CATEGORY(lcPanel, "zorvel.panel", QtDebugMsg)
Q_LOGGING_CATEGORY(lcTimer, "zorvel.timer", QtInfoMsg)
Q_LOGGING_CATEGORY(lcKeyring, "zorvel.keyring", QtDebugMsg)
Q_LOGGING_CATEGORY(lcClient, "zorvel.client", QtDebugMsg)
// QT_LOGGING_RULES="zorvel.network=true" (or a test) attaches a destination.
Q_LOGGING_CATEGORY(lcNetwork, "zorvel.network", QtFatalMsg)
