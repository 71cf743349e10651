// The library is built with hidden symbols; ZORVELKIT_EXPORT marks its
// interface: what the program uses. The tests reach the rest through the
// static library built from the same objects.
#pragma once

#define ZORVELKIT_EXPORT __attribute__((visibility("default")))
