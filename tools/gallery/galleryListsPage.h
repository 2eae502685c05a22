// The gallery's page of list-like controls: sliders, a check list, a
// combo box of 12 items, the serial-port combo, a satellite-shaped grid fed
// at 10 Hz by a thread of its own, tabbed pages and a three-pane splitter.
#pragma once

#include "gui/ctrlWindow.h"

namespace gallery {

// A framed native window, deleted by its WM_CLOSE. `live` starts the
// 10 Hz feed of the grid.
ctrlWindow* ListsPageMake(int x, int y, bool live);

} // namespace gallery
