/*
 * Stores page makers by name: PageRegister adds or replaces one, PageMake calls it, and PageNames
 * lists the names in the map's sorted order.
 */
#include "tools/gallery/galleryPages.h"

#include <map>

namespace gallery {

bool PageStill = false;

namespace {

std::map<std::string, PageMaker>& Pages() {
  // Built on first use, so registrations made from other files' static initialisers find the map
  // ready.
  static std::map<std::string, PageMaker> pages;
  return pages;
}

} // namespace

bool PageRegister(const char* name, PageMaker maker) {
  Pages()[name] = std::move(maker);
  return true;
}

ctrlWindow* PageMake(const std::string& name, int x, int y) {
  const auto it = Pages().find(name);
  return it == Pages().end() ? nullptr : it->second(x, y);
}

std::string PageNames() {
  std::string names;
  for (const auto& [name, maker] : Pages())
    names += (names.empty() ? "" : " ") + name;
  return names;
}

} // namespace gallery
