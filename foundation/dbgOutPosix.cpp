#include "foundation/dbgOut.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// The host has no debugger channel; standard error stands in for it.
void dbgOut(const char* message) {
  if (!message || message[0] == 0 || message[0] == '\n')
    return;
  std::fputs(message, stderr);
  if (message[std::strlen(message) - 1] != '\n')
    std::fputc('\n', stderr);
  std::fflush(stderr);
}

void fatalInternal(const char* message) {
  if (message)
    dbgOut(message);
  std::raise(SIGTRAP);
  std::abort();
}
