// The gallery's graphs page: a PPS error history with a new point every
// second and two RF spectra fed at 10 Hz from a worker thread, the way the
// receiver views feed them.
#pragma once

#include <functional>

#include "gui/ctrlWindow.h"

namespace galleryGraphs {

// Shows the page until it is closed, or, with `shoot`, until it has been
// fed and painted for a while; then `shoot` gets the window. Returns the
// exit code.
int Run(const std::function<bool(ctrlWindow&)>& shoot);

} // namespace galleryGraphs
