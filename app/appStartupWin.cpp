#include "app/appStartup.h"

#include "app/appInfo.h"
#include "foundation/exceptHandler.h"
#include "foundation/startupOrder.h"
#include "foundation/utfLocale.h"

namespace {

// Priorities pin the order across files (foundation/startupOrder.h): the
// exception handler before everything (it must see a crash in any other
// initializer), then ours, then the toolkit's and the foundation's.
struct HandlerStep {
  exceptHandler handler{appVersionText};
  HandlerStep() { startupRecord("exception handler"); }
};
HandlerStep handlerStep __attribute__((init_priority(101)));

struct IconStep {
  IconStep() {
    appIcon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
    startupRecord("icon");
  }
};
IconStep iconStep __attribute__((init_priority(102)));

struct GreyPaletteStep {
  GreyPaletteStep() {
    for (unsigned i = 0; i < 16; ++i)
      appGreyPalette[i] = i * 0x101010u;
    startupRecord("grey palette");
  }
};
GreyPaletteStep greyPaletteStep __attribute__((init_priority(103)));

} // namespace

HICON appIcon = nullptr;
COLORREF appGreyPalette[16];

void appStartupFinish() { utfLocaleTable(); }
