// The program entry's answers to the main window's events: the About box,
// the help file and the dynamics setting sent once a receiver view exists.
#pragma once

#include "app/gnssCommUI.h"

// The maker's addresses and notice line shown in the About box.
inline constexpr char appWebAddress[] = "https://orbilux.example";
inline constexpr char appMailAddress[] = "support@orbilux.example";
inline constexpr char appNotice[] = "GNSS receiver monitor - made for timing and positioning receivers";
inline constexpr char appVersionText[] = "1.0.5.5";

// True for the codes it handles (5, 6 and 9). GUI thread.
bool appOnEvent(gnssComm::UI& window, int code);
