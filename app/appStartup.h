// What the program sets up before its entry point runs: the exception
// handler first, then the application icon and the grey palette. The
// toolkit's and the foundation's own static objects follow by their
// priorities (foundation/startupOrder.h: the shared timer, the application
// object, the message-box captions, the graphics objects, the processor
// description); the entry point then reads the regional settings table.
#pragma once

#include <windows.h>

#include <cstdint>

// The "MAINICON" resource of the program's own module; null when missing.
// Never released.
extern HICON appIcon;
// 16 greys, entry i = i x 0x101010.
extern COLORREF appGreyPalette[16];

// Start-up work that cannot run as a static initializer of this program:
// objects that other parts build on first use, built here in a fixed order
// before the first window (the regional settings table).
void appStartupFinish();
