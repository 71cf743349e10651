// Umbrella header of libZorvelKit and its version symbols.
#pragma once

#include "ZorvelKit_export.h"

extern "C" {
// "@(#)PROGRAM:ZorvelKit  PROJECT:ZorvelKit-1"
ZORVELKIT_EXPORT extern const char ZorvelKitVersionString[];
ZORVELKIT_EXPORT extern const double ZorvelKitVersionNumber;
}
