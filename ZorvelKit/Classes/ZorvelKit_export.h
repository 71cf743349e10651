// The library is built with hidden symbols; ZORVELKIT_EXPORT marks its
// interface, the classes and functions the program and its tests use.
#pragma once

#define ZORVELKIT_EXPORT __attribute__((visibility("default")))
