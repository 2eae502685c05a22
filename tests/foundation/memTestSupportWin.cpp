/*
 * Makes a fatal error visible on standard error in Windows death tests, using one vectored
 * exception handler put first in line. It copies the messages OutputDebugString raises to standard
 * error. On the breakpoint of the fatal path it reports whether the memory lock is held, writes
 * the manager's report if asked, and ends the process.
 */
#include "tests/foundation/memTestSupport.h"

#include <windows.h>

#include <cstring>

#include "foundation/exceptReport.h"
#include "foundation/mem.h"

namespace {

constexpr DWORD kPrintAnsi = 0x40010006; // DBG_PRINTEXCEPTION_C
constexpr DWORD kPrintWide = 0x4001000A; // DBG_PRINTEXCEPTION_WIDE_C

bool withReport_ = false;

// exceptReport's FileSet takes the handle as an integer, as the standard error descriptor is taken
// elsewhere.
intptr_t StandardError() { return reinterpret_cast<intptr_t>(GetStdHandle(STD_ERROR_HANDLE)); }

void Say(const char* text) {
  exceptReport err;
  err.FileSet(StandardError());
  err.WriteStr(text);
}

// Without a debugger, OutputDebugString raises these exceptions for one;
// a vectored handler sees them first.
LONG CALLBACK OnException(EXCEPTION_POINTERS* info) {
  const EXCEPTION_RECORD* record = info->ExceptionRecord;
  switch (record->ExceptionCode) {
  case kPrintAnsi:
    // For this exception, parameter 1 carries the address of the message text.
    if (record->NumberParameters >= 2)
      Say(reinterpret_cast<const char*>(record->ExceptionInformation[1]));
    // Searching on lets the default handling still run after the copy.
    return EXCEPTION_CONTINUE_SEARCH;
  case kPrintWide:
    if (record->NumberParameters >= 2) {
      char text[4096];
      const int length =
          WideCharToMultiByte(CP_UTF8, 0, reinterpret_cast<LPCWSTR>(record->ExceptionInformation[1]),
                              -1, text, sizeof text, nullptr, nullptr);
      // With a length of -1 the count includes the terminator: "ab" gives 3, so the terminator
      // sits at index 2. A failed conversion gives 0 and leaves an empty string.
      text[length > 0 ? length - 1 : 0] = 0;
      Say(text);
    }
    // Taken as a debugger would take it, so no ANSI copy follows.
    return EXCEPTION_CONTINUE_EXECUTION;
  case EXCEPTION_BREAKPOINT:
    Say(memLock.IsHeld() ? "breakpoint raised, memory lock held\n"
                         : "breakpoint raised, memory lock free\n");
    if (withReport_) {
      exceptReport report;
      report.FileSet(StandardError());
      memReport(&report);
    }
    TerminateProcess(GetCurrentProcess(), 3);
    return EXCEPTION_CONTINUE_SEARCH;
  default:
    return EXCEPTION_CONTINUE_SEARCH;
  }
}

} // namespace

void memTestCatchFatal(bool withReport) {
  withReport_ = withReport;
  // A first argument of 1 places this handler ahead of the ones already registered.
  AddVectoredExceptionHandler(1, OnException);
}
