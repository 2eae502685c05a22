// The reporting thread. A report takes far more stack than a thread that
// has overflowed its own has left (a stack overflow leaves a few kilobytes),
// so such a thread hands its report to a thread that waits for it from the
// handler's installation on: handing over takes almost no stack, as nothing
// needs to be made at that moment.
#include <windows.h>

#include <cstdint>

#include "foundation/exceptHandler.h"
#include "foundation/exceptHandlerReporter.h"

DWORD exceptHandoffWriteMs = 60000;
DWORD exceptHandoffBoxMs = 10 * 60 * 1000;

namespace {

// A thread with less stack than this left writes no report itself.
constexpr uintptr_t kReportStack = 256 * 1024;
constexpr SIZE_T kReporterStack = 2 * 1024 * 1024;

HANDLE reporter = nullptr;
HANDLE reportAsked = nullptr; // auto-reset events
HANDLE reportWritten = nullptr;
HANDLE reportDone = nullptr;
volatile LONG reporterStop = 0;
// One report at a time is handed over; the others wait their turn.
SRWLOCK handoffLock = SRWLOCK_INIT;
EXCEPTION_POINTERS* handoffInfo = nullptr;
DWORD handoffThread = 0;

DWORD WINAPI Reporter(void*) {
  for (;;) {
    WaitForSingleObject(reportAsked, INFINITE);
    if (reporterStop)
      return 0;
    exceptWriteHandedReport(handoffInfo, handoffThread, reportWritten);
    SetEvent(reportDone);
  }
}

// The stack below this call (the thread's whole reservation counts: it is
// committed as it is needed).
uintptr_t StackLeft() {
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  return here > low ? here - low : 0;
}

} // namespace

bool exceptReporterStart() {
  if (reporter)
    return false;
  reporterStop = 0;
  reportAsked = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  reportWritten = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  reportDone = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (reportAsked && reportWritten && reportDone)
    reporter = CreateThread(nullptr, kReporterStack, Reporter, nullptr,
                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (reporter)
    return true;
  for (HANDLE* event : {&reportAsked, &reportWritten, &reportDone})
    if (*event) {
      CloseHandle(*event);
      *event = nullptr;
    }
  return false;
}

// A report being handed over keeps the reporter and its handles: they are
// left to the process's end rather than closed under a thread that still
// waits on them.
void exceptReporterStop() {
  if (!TryAcquireSRWLockExclusive(&handoffLock))
    return;
  InterlockedExchange(&reporterStop, 1);
  SetEvent(reportAsked);
  // Bounded: at exit a thread may no longer be able to end.
  if (WaitForSingleObject(reporter, 5000) == WAIT_OBJECT_0) {
    for (HANDLE* handle : {&reporter, &reportAsked, &reportWritten, &reportDone}) {
      CloseHandle(*handle);
      *handle = nullptr;
    }
  }
  ReleaseSRWLockExclusive(&handoffLock);
}

bool exceptReportHandedOver(EXCEPTION_POINTERS* info) {
  if (StackLeft() >= kReportStack || !reporter || GetCurrentThreadId() == GetThreadId(reporter))
    return false;
  const DWORD code = info->ExceptionRecord ? info->ExceptionRecord->ExceptionCode : 0;
  // The search for a handler goes on on this stack, and another overflow
  // there would end the thread alone, leaving the process behind without
  // it. Nothing can continue after a stack overflow: the process ends
  // here, as the system would end it, report or none.
  const bool overflow = code == EXCEPTION_STACK_OVERFLOW;
  if (overflow) {
    // Its turn may never come: a hand-over before it waits for its box as
    // long as that stays open.
    const ULONGLONG deadline =
        GetTickCount64() + static_cast<ULONGLONG>(exceptHandoffWriteMs) + exceptHandoffBoxMs;
    while (!TryAcquireSRWLockExclusive(&handoffLock)) {
      if (GetTickCount64() >= deadline)
        TerminateProcess(GetCurrentProcess(), code);
      Sleep(20);
    }
  } else {
    AcquireSRWLockExclusive(&handoffLock);
  }
  if (!reporterStop) { // else stopped while this thread waited its turn
    handoffInfo = info;
    handoffThread = GetCurrentThreadId();
    SetEvent(reportAsked);
    // The reporter may block on a lock this thread holds (the process
    // heap, the loader's): a process that neither reports nor ends is never
    // restarted by whatever watches it, so after a stack overflow it ends
    // when a wait runs out. Any other exception may be handled, and the
    // program go on: its thread waits for the report and the box as long as
    // they take, as it does for a report it writes itself.
    if (WaitForSingleObject(reportWritten, overflow ? exceptHandoffWriteMs : INFINITE) ==
        WAIT_OBJECT_0)
      WaitForSingleObject(reportDone, overflow ? exceptHandoffBoxMs : INFINITE);
  }
  if (overflow)
    TerminateProcess(GetCurrentProcess(), code);
  ReleaseSRWLockExclusive(&handoffLock);
  return true;
}
