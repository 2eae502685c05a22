// The static objects that set the program up before its entry point note
// here, in the order they ran, what they built, so that a test can check
// the order their priorities pin:
//   101  the exception handler (it must see a crash in any later one)
//   102  the application icon, 103 the grey palette
//   1000 the shared timer, 1001 the application object
//   1002 the message-box captions, 1003 the graphics objects,
//   1004 the processor description
// Everything else follows at the default priority.
#pragma once

#include <cstddef>

// Constant-initialised: usable by any static initializer.
constexpr size_t startupOrderCapacity = 16;
extern const char* startupOrder[startupOrderCapacity];
extern size_t startupOrderCount;

// Start-up thread only; names beyond the capacity are dropped.
void startupRecord(const char* what);
