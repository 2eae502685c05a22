// Crashes in the way its argument names, with the program's exception
// handler installed; crash_tests runs it and reads the reports it leaves.
#include <windows.h>

#include <cstdio>
#include <new>
#include <cstring>
#include <stdexcept>

#include "foundation/dbgOut.h"
#include "foundation/exceptHandler.h"
#include "foundation/mem.h"

namespace {

// Installed before the other static objects, as the program does.
exceptHandler handler __attribute__((init_priority(101)));

// A type of the program's own, reported at its throw.
struct CrashTestError {
  int code;
};

DWORD WINAPI Idle(void*) {
  Sleep(INFINITE);
  return 0;
}

__attribute__((noinline)) void CrashBadPointer(volatile int* target) { *target = 42; }

void CrashAtBadPointer() {
  // Through a volatile, so the compiler sees no constant bad address.
  volatile uintptr_t bad = 0x10;
  CrashBadPointer(reinterpret_cast<volatile int*>(bad));
}

// Some of the runtime's code lies outside the program's image; a fault there
// must be reported as well.
__attribute__((noinline)) void CrashOutsideImage() {
  using StrLen = size_t (*)(const char*);
  const HMODULE runtime = GetModuleHandleW(L"msvcrt.dll");
  const StrLen strLen =
      runtime ? reinterpret_cast<StrLen>(reinterpret_cast<void*>(GetProcAddress(runtime, "strlen")))
              : nullptr;
  if (!strLen) {
    std::fputs("msvcrt.dll strlen not found\n", stderr);
    ExitProcess(2);
  }
  std::printf("%zu\n", strLen(reinterpret_cast<const char*>(0x10)));
}

__attribute__((noinline)) void ThrowProgramType() { throw CrashTestError{7}; }

// The window of a thread that crashes while a message waits for it.
LRESULT CALLBACK VictimWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP) {
    MessageBoxA(nullptr, "The crashed thread ran a posted message",
                "Posted message ran during the crash report", MB_OK);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void CrashOnAWindowsThread() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = VictimWindowProc;
  windowClass.hInstance = instance;
  windowClass.lpszClassName = L"crashVictimWindow";
  RegisterClassW(&windowClass);
  const HWND window = CreateWindowExW(0, L"crashVictimWindow", L"crash victim", WS_OVERLAPPEDWINDOW,
                                      0, 0, 200, 100, nullptr, nullptr, instance, nullptr);
  ShowWindow(window, SW_SHOWNA);
  PostMessageW(window, WM_APP, 0, 0);
  CrashAtBadPointer();
}

// Never reached: the stack runs out long before.
volatile int stackOverflowLimit = 1 << 30;

// Each call keeps a kilobyte on the stack until the stack runs out (less
// than a page, so that the fault comes in this function and not in the
// compiler's stack probe).
__attribute__((noinline)) int CrashStackOverflow(int depth) {
  volatile char block[1024];
  block[0] = static_cast<char>(depth);
  if (depth == stackOverflowLimit)
    return 0;
  return CrashStackOverflow(depth + 1) + block[0];
}

uintptr_t StackLeft() {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) - low;
}

// What the system raises when a stack overflows, raised by hand.
void RaiseStackOverflow() {
  RaiseException(EXCEPTION_STACK_OVERFLOW, EXCEPTION_NONCONTINUABLE, 0, nullptr);
}

// Goes deeper until less stack is left than a report takes, and raises
// there: a throw of a type of the program's own unless told otherwise.
__attribute__((noinline)) int ThrowDeep(int depth, void (*raise)() = ThrowProgramType) {
  volatile char block[1024];
  block[0] = static_cast<char>(depth);
  if (StackLeft() < 128 * 1024)
    raise();
  if (depth == stackOverflowLimit)
    return 0;
  return ThrowDeep(depth + 1, raise) + block[0];
}

// Overwrites the stack further down than an exception raised by ThrowDeep
// was dispatched, record and context included.
__attribute__((noinline)) int ScribbleDeep(int depth) {
  volatile char block[1024];
  for (volatile char& c : block)
    c = static_cast<char>(0xCC);
  if (StackLeft() < 32 * 1024 || depth == stackOverflowLimit)
    return block[0];
  return ScribbleDeep(depth + 1) + block[0];
}

DWORD WINAPI ThrowDeepAndCatch(void*) {
  try {
    std::printf("%d\n", ThrowDeep(0));
  } catch (const CrashTestError&) {
  }
  return 0;
}

BOOL CALLBACK FindOwnBox(HWND window, LPARAM found) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  char className[16] = {};
  if (process == GetCurrentProcessId() && IsWindowVisible(window) &&
      GetClassNameA(window, className, sizeof className) && std::strcmp(className, "#32770") == 0) {
    *reinterpret_cast<bool*>(found) = true;
    return FALSE;
  }
  return TRUE;
}

int (*reportBoxBefore)(const char* text, const char* caption) = nullptr;
HANDLE reportBoxClosed = nullptr;

// Shows the report's box as the handler would, and tells once it is closed.
int ReportBoxThenSignal(const char* text, const char* caption) {
  const int answer = reportBoxBefore(text, caption);
  SetEvent(reportBoxClosed);
  return answer;
}

HANDLE reportBoxUp = nullptr, reportBoxLetGo = nullptr;

// Stands for a box that stays up until the victim lets it go.
int ReportBoxHeld(const char*, const char*) {
  SetEvent(reportBoxUp);
  WaitForSingleObject(reportBoxLetGo, 60000);
  return IDOK;
}

LPTOP_LEVEL_EXCEPTION_FILTER filterBeforeChaining = nullptr;

// A filter installed after the handler's, which hands on to it.
LONG WINAPI ChainingFilter(EXCEPTION_POINTERS* info) {
  return filterBeforeChaining ? filterBeforeChaining(info) : EXCEPTION_CONTINUE_SEARCH;
}

int Run(const char* mode) {
  // Something for the memory manager's section to show.
  void* zones[3] = {memAlloc(100), memAlloc(2000), memAlloc(30000)};
  // Another thread for the thread section.
  CloseHandle(CreateThread(nullptr, 0, Idle, nullptr, 0, nullptr));
  const auto survived = [&zones] {
    for (void* zone : zones)
      memFree(zone);
    std::puts("survived");
    return 0;
  };

  if (std::strcmp(mode, "fatal") == 0) {
    fatalInternal("crash test: internal fatal error");
  } else if (std::strcmp(mode, "memfree") == 0) {
    static char notABlock[64];
    memFree(notABlock + 32);
  } else if (std::strcmp(mode, "badptr") == 0) {
    CrashAtBadPointer();
  } else if (std::strcmp(mode, "outside") == 0) {
    CrashOutsideImage();
  } else if (std::strcmp(mode, "throwcaught") == 0) {
    try {
      throw std::runtime_error("standard, caught");
    } catch (const std::exception&) {
    }
    try {
      ThrowProgramType();
    } catch (const CrashTestError&) {
    }
    return survived();
  } else if (std::strcmp(mode, "window") == 0) {
    CrashOnAWindowsThread();
  } else if (std::strcmp(mode, "stackoverflow") == 0) {
    std::printf("%d\n", CrashStackOverflow(0));
  } else if (std::strcmp(mode, "stackoverflowheld") == 0) {
    // Out of stack while holding the process heap, which the reporting
    // thread needs: it cannot write, and the process must end all the same.
    exceptHandoffWriteMs = 3000;
    HeapLock(GetProcessHeap());
    std::printf("%d\n", CrashStackOverflow(0));
  } else if (std::strcmp(mode, "throwdeep") == 0) {
    // Handled: the program goes on after its report, long after the bound
    // of a stack overflow's wait for its box has run out.
    exceptHandoffBoxMs = 1;
    try {
      std::printf("%d\n", ThrowDeep(0));
    } catch (const CrashTestError&) {
    }
    return survived();
  } else if (std::strcmp(mode, "stackoverflowbox") == 0) {
    // Nobody closes the box: the wait for it runs out.
    exceptHandoffBoxMs = 1000;
    std::printf("%d\n", CrashStackOverflow(0));
  } else if (std::strcmp(mode, "throwdeepthenoverflow") == 0) {
    // Another thread's report is handed over and its box stays up: the
    // stack overflow's turn never comes, and the process ends when the
    // wait for it runs out.
    exceptHandoffWriteMs = 500;
    exceptHandoffBoxMs = 500;
    CloseHandle(CreateThread(nullptr, 0, ThrowDeepAndCatch, nullptr, 0, nullptr));
    for (bool boxShown = false; !boxShown; Sleep(20))
      EnumWindows(FindOwnBox, reinterpret_cast<LPARAM>(&boxShown));
    std::printf("%d\n", CrashStackOverflow(0));
  } else if (std::strcmp(mode, "throwdeepheld") == 0) {
    // The reporting thread needs the heap this thread holds: the thread
    // goes on once the wait for the report runs out, and the report is
    // written when the heap is let go, after the frames the throw was
    // dispatched in have been overwritten.
    exceptHandoffWriteMs = 2000;
    reportBoxClosed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    reportBoxBefore = exceptReportBox;
    exceptReportBox = ReportBoxThenSignal;
    HeapLock(GetProcessHeap());
    const ULONGLONG start = GetTickCount64();
    try {
      std::printf("%d\n", ThrowDeep(0));
    } catch (const CrashTestError&) {
    }
    const ULONGLONG waited = GetTickCount64() - start;
    ScribbleDeep(0);
    HeapUnlock(GetProcessHeap());
    if (waited < exceptHandoffWriteMs / 2) { // half: clocks tick in steps
      std::fputs("went on before the wait for the report ran out\n", stderr);
      return 4;
    }
    if (WaitForSingleObject(reportBoxClosed, 100000) != WAIT_OBJECT_0) {
      std::fputs("no report box shown and closed\n", stderr);
      return 5;
    }
    return survived();
  } else if (std::strcmp(mode, "faultdeepheld") == 0) {
    // The same for a fault that nobody handles: it ends the process.
    exceptHandoffWriteMs = 2000;
    HeapLock(GetProcessHeap());
    std::printf("%d\n", ThrowDeep(0, CrashAtBadPointer));
  } else if (std::strcmp(mode, "overflownoreporter") == 0) {
    // The handler is gone (as at exit) while a filter installed after it
    // still calls its filter, and there is no stack for a report. Under
    // Wine a real stack overflow never reaches the filters: its own search
    // for a handler overflows the little stack that is left and ends the
    // thread. So the overflow is raised where less is left than a report
    // takes.
    filterBeforeChaining = SetUnhandledExceptionFilter(ChainingFilter);
    handler.~exceptHandler(); // the process ends before its exit runs it again
    std::printf("%d\n", ThrowDeep(0, RaiseStackOverflow));
  } else if (std::strcmp(mode, "reinstalled") == 0) {
    // The handler goes while another thread's report box is up, and one is
    // installed again once it has closed: the new one has a reporter, which
    // reports a stack overflow.
    reportBoxUp = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    reportBoxLetGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    exceptReportBox = ReportBoxHeld;
    const HANDLE thrower = CreateThread(nullptr, 0, ThrowDeepAndCatch, nullptr, 0, nullptr);
    if (WaitForSingleObject(reportBoxUp, 60000) != WAIT_OBJECT_0) {
      std::fputs("no report box\n", stderr);
      return 6;
    }
    handler.~exceptHandler();
    SetEvent(reportBoxLetGo);
    WaitForSingleObject(thrower, 60000);
    CloseHandle(thrower);
    new (&handler) exceptHandler(nullptr); // the process ends before its exit runs it
    std::printf("%d\n", ThrowDeep(0, RaiseStackOverflow));
  } else if (std::strcmp(mode, "terminate") == 0) {
    throw std::runtime_error("crash test: uncaught standard exception");
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode);
    return 2;
  }
  std::fputs("still running after the crash\n", stderr);
  return 3;
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: crash_victim "
               "fatal|memfree|badptr|outside|throwcaught|window|stackoverflow|stackoverflowheld|"
               "throwdeep|stackoverflowbox|throwdeepthenoverflow|throwdeepheld|faultdeepheld|"
               "overflownoreporter|terminate\n",
               stderr);
    return 2;
  }
  return Run(argv[1]);
}
