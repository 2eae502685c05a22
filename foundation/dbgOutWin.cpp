/*
 * Sends messages to the Windows debugger as UTF-16, adding a newline when missing; the fatal error
 * reports its message, then breaks, aborting if the breakpoint returns.
 */
#include "foundation/dbgOut.h"

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/utf.h"

void dbgOut(const char* message) {
  if (!message || message[0] == 0 || message[0] == '\n')
    return;
  std::wstring wide;
  utf8To16(wide, message, utfAll);
  // The check above leaves only non-empty messages, so strlen - 1 is the last byte.
  if (message[std::strlen(message) - 1] != '\n')
    wide += L'\n';
  OutputDebugStringW(wide.c_str());
}

void fatalInternal(const char* message) {
  if (message)
    dbgOut(message);
  // The exception handler turns the breakpoint into a crash report.
  DebugBreak();
  std::abort();
}
