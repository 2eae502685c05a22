// The program's entry point: the main window, its event handler and the
// message loop until no window is left.
#include <windows.h>

#include "app/appEvents.h"
#include "app/appStartup.h"
#include "app/cmdLine.h"
#include "app/gnssCommUI.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, char*, int) {
  cmdLineParse(cmdLineArgs);
  appStartupFinish();
  // Closing the window deletes it; the loop ends when no window is left.
  auto* window = new gnssComm::UI(nullptr, "Software\\Veltamar\\Orbilux", "", "",
                                  gnssComm::UI::OptionAbout | gnssComm::UI::OptionHelp);
  window->OnEvent = [window](int code) { return appOnEvent(*window, code); };
  window->IconSet(appIcon);
  window->Show();
  // Centring a window that came back where the user left it would undo
  // its stored position.
  if (!window->PositionLoaded())
    window->Center();
  window->Start();
  while (ctrlWindow::MessageLoopStep(true)) {
  }
  return 0;
}
