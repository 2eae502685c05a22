// Shared by the settings tests: whether a death test of the fatal internal
// error can run here.
#pragma once

#ifdef _WIN32
#include <windows.h>
#endif

namespace settingstest {

// Wine starts the post-mortem debugger named under AeDebug for an unhandled
// breakpoint, and a death test's child would then wait for it.
inline bool FatalTrapTestable() {
#ifdef _WIN32
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll || !GetProcAddress(ntdll, "wine_get_version"))
    return true;
  wchar_t debugger[512] = {};
  DWORD size = sizeof debugger;
  const LSTATUS status =
      RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug",
                   L"Debugger", RRF_RT_REG_SZ, nullptr, debugger, &size);
  return status != ERROR_SUCCESS || debugger[0] == 0;
#else
  return true;
#endif
}

} // namespace settingstest
