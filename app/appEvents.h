// The program entry's answers to the main window's events: the About box,
// the help file and the dynamics setting sent once a receiver view exists.
#pragma once

#include "app/appInfo.h"
#include "app/gnssCommUI.h"

// True for the codes it handles (5, 6 and 9). GUI thread.
bool appOnEvent(gnssComm::UI& window, int code);
