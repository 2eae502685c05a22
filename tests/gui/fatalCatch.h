// Death tests of the fatal internal error: the child ends with exit code 3
// when (and only when) the breakpoint that the error raises arrives, as the
// program's exception handler would take it.
#pragma once

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#include <unistd.h>
#endif

namespace guiTest {

constexpr int kBreakpointExit = 3;

inline void CatchBreakpoint() {
#ifdef _WIN32
  AddVectoredExceptionHandler(1, [](EXCEPTION_POINTERS* info) -> LONG {
    if (info->ExceptionRecord->ExceptionCode == EXCEPTION_BREAKPOINT)
      TerminateProcess(GetCurrentProcess(), kBreakpointExit);
    return EXCEPTION_CONTINUE_SEARCH;
  });
#else
  std::signal(SIGTRAP, [](int) { _exit(kBreakpointExit); });
#endif
}

} // namespace guiTest
