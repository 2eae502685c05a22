#include "tests/foundation/memTestSupport.h"

#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "foundation/exceptReport.h"
#include "foundation/mem.h"

namespace {

bool withReport_ = false;

void Say(const char* text) {
  exceptReport err;
  err.FileSet(STDERR_FILENO);
  err.WriteStr(text);
}

// fatalInternal raises SIGTRAP on this thread, so the handler runs in the
// middle of the fatal path, as the crash report would.
void OnTrap(int) {
  Say(memLock.IsHeld() ? "breakpoint raised, memory lock held\n"
                       : "breakpoint raised, memory lock free\n");
  if (withReport_) {
    exceptReport report;
    report.FileSet(STDERR_FILENO);
    memReport(&report);
  }
  _exit(3);
}

} // namespace

void memTestCatchFatal(bool withReport) {
  withReport_ = withReport;
  struct sigaction action = {};
  action.sa_handler = OnTrap;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTRAP, &action, nullptr);
}
