// Pages of the gallery besides its default window: `gallery --page NAME`.
// Each page's source file registers a maker under its name.
#pragma once

#include <functional>
#include <string>

class ctrlWindow;

namespace gallery {

// Makes the page's top window at (x, y); the window tree owns it.
using PageMaker = std::function<ctrlWindow*(int x, int y)>;

// Returns true, so that a page registers itself with a namespace-scope
// constant.
bool PageRegister(const char* name, PageMaker maker);
// Null when no page has that name.
ctrlWindow* PageMake(const std::string& name, int x, int y);
// The registered names, separated by blanks.
std::string PageNames();

// Set when the page is made for a screenshot: live pages then hold still.
extern bool PageStill;

} // namespace gallery
