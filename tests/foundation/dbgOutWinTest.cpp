#include "foundation/dbgOut.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// Wine starts the post-mortem debugger named here for an unhandled
// breakpoint, and the death test's child would then wait for it.
bool PostMortemDebuggerSet() {
  wchar_t debugger[512] = {};
  DWORD size = sizeof debugger;
  const LSTATUS status =
      RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug",
                   L"Debugger", RRF_RT_REG_SZ, nullptr, debugger, &size);
  return status == ERROR_SUCCESS && debugger[0] != 0;
}

TEST(DbgOutWindowsDeathTest, FatalInternalNeverReturns) {
  if (UnderWine() && PostMortemDebuggerSet())
    GTEST_SKIP() << "Wine would start its debugger for the breakpoint; clear AeDebug\\Debugger";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The message goes to the debugger, not to standard error.
  EXPECT_DEATH(fatalInternal("fatal test message"), "");
}

} // namespace
