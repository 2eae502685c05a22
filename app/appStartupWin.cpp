#include "app/appStartup.h"

#include "app/appInfo.h"
#include "foundation/exceptHandler.h"
#include "foundation/utfLocale.h"

appStartupStep appStartupOrder[size_t(appStartupStep::Count)];
size_t appStartupDone = 0;

namespace {

void Record(appStartupStep step) {
  if (appStartupDone < size_t(appStartupStep::Count))
    appStartupOrder[appStartupDone++] = step;
}

// Priorities pin the order across files: the exception handler before
// everything (it must see a crash in any other initializer), then ours,
// then the toolkit's timer (1000) and application object (1001).
struct HandlerStep {
  exceptHandler handler{appVersionText};
  HandlerStep() { Record(appStartupStep::ExceptHandler); }
};
HandlerStep handlerStep __attribute__((init_priority(101)));

struct IconStep {
  IconStep() {
    appIcon = LoadIconA(GetModuleHandleA(nullptr), "MAINICON");
    Record(appStartupStep::Icon);
  }
};
IconStep iconStep __attribute__((init_priority(102)));

struct GreyPaletteStep {
  GreyPaletteStep() {
    for (unsigned i = 0; i < 16; ++i)
      appGreyPalette[i] = i * 0x101010u;
    Record(appStartupStep::GreyPalette);
  }
};
GreyPaletteStep greyPaletteStep __attribute__((init_priority(103)));

} // namespace

HICON appIcon = nullptr;
COLORREF appGreyPalette[16];

void appStartupFinish() { utfLocaleTable(); }
