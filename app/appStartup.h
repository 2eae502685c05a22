// What the program sets up before its entry point runs: the exception
// handler first, then the application icon and the grey palette. The
// toolkit's and the foundation's own static objects follow (the shared
// timer and the application object by their priorities, the graphics
// objects, the message-box captions and the processor description after
// them); the entry point then reads the regional settings table.
#pragma once

#include <windows.h>

#include <cstdint>

// The "MAINICON" resource of the program's own module; null when missing.
// Never released.
extern HICON appIcon;
// 16 greys, entry i = i x 0x101010.
extern COLORREF appGreyPalette[16];

// The steps above in the order they ran, for the start-up test.
enum class appStartupStep : uint8_t { ExceptHandler, Icon, GreyPalette, Count };
extern appStartupStep appStartupOrder[size_t(appStartupStep::Count)];
extern size_t appStartupDone;

// Start-up work that cannot run as a static initializer of this program:
// objects that other parts build on first use, built here in a fixed order
// before the first window (the regional settings table).
void appStartupFinish();
