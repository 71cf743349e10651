// Logging categories: "zorvel" is the system log (on by default); the service
// client's leveled log "zorvel.network" is off until someone turns it on.
#pragma once

#include "ZorvelKit_export.h"

#include <QLoggingCategory>

ZORVELKIT_EXPORT const QLoggingCategory &lcZorvel();
ZORVELKIT_EXPORT const QLoggingCategory &lcNetwork();
