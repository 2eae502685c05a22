// Every test program ends through TerminateProcess once its tests have run
// (or been listed). A normal exit has Wine drop its server connection before
// the libraries' exit code runs; on a loaded machine the server takes the
// process for dead and kills it (SIGKILL) while it is still at it, and a
// program whose tests all passed fails.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

void Leave(UINT code) {
  std::fflush(nullptr);
  TerminateProcess(GetCurrentProcess(), code);
}

class QuickExit : public testing::EmptyTestEventListener {
  void OnTestProgramEnd(const testing::UnitTest& unit) override { Leave(unit.Passed() ? 0 : 1); }
};

const bool installed = [] {
  // Unbuffered, so a program that dies shows how far it got (a pipe would
  // otherwise hold everything until the end).
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  testing::UnitTest::GetInstance()->listeners().Append(new QuickExit);
  // The pointer rests in a corner, off every test's window: the mouse
  // messages a test sends are then the only ones its window gets, and a
  // control does not find the pointer over it unless a test puts it there.
  SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
  // Listing (test discovery) returns from main without the event above.
  std::atexit([] {
    if (GTEST_FLAG_GET(list_tests))
      Leave(0);
  });
  return true;
}();

} // namespace
