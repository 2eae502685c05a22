// Orbilux.exe itself, out of process: it starts on the simulator's port that
// its settings name, finds and configures the receiver, closes on WM_CLOSE
// with exit code 0 and leaves its settings in the registry. Runs under
// tests/engine/serial_peer.py with a u-blox simulator (app/CMakeLists.txt).
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/app/appTestUtil.h"

namespace {

using namespace sertest;

struct Found {
  DWORD pid;
  HWND window;
};

HWND WindowOf(DWORD pid) {
  Found found{pid, nullptr};
  EnumWindows(
      [](HWND window, LPARAM data) -> BOOL {
        auto* f = reinterpret_cast<Found*>(data);
        DWORD owner = 0;
        GetWindowThreadProcessId(window, &owner);
        wchar_t text[64];
        if (owner == f->pid && IsWindowVisible(window) && GetWindowTextW(window, text, 64) > 0 &&
            std::wstring(text) == L"Orbilux") {
          f->window = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found.window;
}

TEST(OrbiluxSmoke, StartsFindsTheReceiverAndClosesCleanly) {
  SERTEST_NEED_PEERS(1);
  const int com = PeerComs()[0];
  apptest::RegKey settings("Software\\Veltamar\\Orbilux");
  settings.SetString("Connection", "Serial port");
  settings.SetString("Serial port", PortName(com));

  std::wstring command = L"\"Z:" ORB_ORBILUX_EXE L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                             &startup, &process));
  HWND window = nullptr;
  EXPECT_TRUE(WaitFor([&] { return (window = WindowOf(process.dwProcessId)) != nullptr; }, 60));
  // A u-blox that talks NMEA at power-up: found, restarted in UBX, then
  // configured through its configuration keys.
  EXPECT_TRUE(WaitFor([&] { return apptest::SimCount(com, "UBX-CFG-VALSET") > 0; }, 150));
  if (window)
    PostMessageW(window, WM_CLOSE, 0, 0);
  const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
  if (!ended)
    TerminateProcess(process.hProcess, 99);
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_TRUE(ended) << "Orbilux did not close";
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(settings.String("Connection"), "Serial port");
  EXPECT_EQ(settings.String("Serial port"), PortName(com));
  EXPECT_EQ(settings.Dword("Server port"), 4003u);
  EXPECT_TRUE(settings.Has("Window - Position - Horizontal"));
}

} // namespace
