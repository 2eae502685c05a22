// Registers the toolkit's pages that are made by their own functions.
#include "tools/gallery/galleryButtonsPage.h"
#include "tools/gallery/galleryListsPage.h"
#include "tools/gallery/galleryPages.h"

namespace {

const bool buttonsPage = gallery::PageRegister(
    "buttons", [](int x, int y) -> ctrlWindow* { return new gallery::ButtonsPage(x, y); });
const bool listsPage = gallery::PageRegister(
    "lists", [](int x, int y) { return gallery::ListsPageMake(x, y, !gallery::PageStill); });

} // namespace
