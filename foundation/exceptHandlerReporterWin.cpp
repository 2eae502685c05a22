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
volatile DWORD reporterId = 0;
// Set while no reporter takes reports: none started yet, or stopped.
volatile LONG reporterGone = 1;
// Made once and never closed: a thread that gave up on its turn may still
// wait on them after the reporter has stopped.
HANDLE reportAsked = nullptr;    // auto-reset
HANDLE reportWritten = nullptr;  // manual: the last report handed over is written
HANDLE reporterIdle = nullptr;   // manual: ... and its box closed
// Held only to hand a report over or to stop the reporter, never while
// waiting.
SRWLOCK handoffLock = SRWLOCK_INIT;

// The reporter's own copy of the exception: the thread that raised it may
// stop waiting and go on, and its frames with it. Static, as the heap may
// be the failing part; one is enough, as a report is handed over only to
// an idle reporter.
struct HandedException {
  EXCEPTION_POINTERS pointers;
  DWORD thread;
  CONTEXT context;
  EXCEPTION_RECORD records[kExceptRecordChain];
};
HandedException handed;

void CopyException(const EXCEPTION_POINTERS& info) {
  handed.thread = GetCurrentThreadId();
  handed.pointers.ContextRecord = nullptr;
  if (info.ContextRecord) {
    handed.context = *info.ContextRecord;
    // Only the fixed part is copied: no extended state follows it.
    constexpr DWORD kExtendedState = 0x40; // CONTEXT_XSTATE without the AMD64 bit
    handed.context.ContextFlags &= ~kExtendedState;
    handed.pointers.ContextRecord = &handed.context;
  }
  handed.pointers.ExceptionRecord = handed.records;
  handed.records[0] = *info.ExceptionRecord;
  // Read rather than followed: a damaged chain may point anywhere.
  int count = 1;
  for (; count < kExceptRecordChain; ++count) {
    const void* next = handed.records[count - 1].ExceptionRecord;
    SIZE_T got = 0;
    if (!next || !ReadProcessMemory(GetCurrentProcess(), next, &handed.records[count],
                                    sizeof(EXCEPTION_RECORD), &got) ||
        got != sizeof(EXCEPTION_RECORD))
      break;
    handed.records[count - 1].ExceptionRecord = &handed.records[count];
  }
  handed.records[count - 1].ExceptionRecord = nullptr;
}

DWORD WINAPI Reporter(void*) {
  for (;;) {
    WaitForSingleObject(reportAsked, INFINITE);
    // A report handed over (the reporter no longer idle) is written, also
    // when the reporter was stopped in the moment after the hand-over.
    if (WaitForSingleObject(reporterIdle, 0) != WAIT_OBJECT_0) {
      exceptWriteHandedReport(&handed.pointers, handed.thread, reportWritten);
      SetEvent(reporterIdle);
    }
    if (reporterGone)
      return 0;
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

bool SignalledBy(HANDLE event, ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  const ULONGLONG left = deadline > now ? deadline - now : 0;
  return WaitForSingleObject(event, static_cast<DWORD>(left < INFINITE ? left : INFINITE - 1)) ==
         WAIT_OBJECT_0;
}

enum class Turn { Taken, NoReporter, TimedOut };

// Waits until the reporter is idle and hands it a copy of the exception.
// The report before may still be written (its thread stopped waiting for
// it) and then shown: that wait has the bounds of a thread's own waits, as
// the reporter may be blocked on a lock this thread holds.
Turn HandOver(const EXCEPTION_POINTERS& info, DWORD writeMs, DWORD boxMs) {
  const ULONGLONG writtenBy = GetTickCount64() + writeMs;
  const ULONGLONG idleBy = writtenBy + boxMs;
  for (;;) {
    if (reporterGone)
      return Turn::NoReporter;
    if (!SignalledBy(reportWritten, writtenBy) || !SignalledBy(reporterIdle, idleBy))
      return Turn::TimedOut;
    // Tried, not waited for: a thread that died while it held the lock (Wine
    // ends a thread whose stack overflows a second time) never lets go.
    if (!TryAcquireSRWLockExclusive(&handoffLock)) {
      if (GetTickCount64() >= idleBy)
        return Turn::TimedOut;
      Sleep(1);
      continue;
    }
    const bool gone = reporterGone != 0;
    // Another thread may have taken the turn in between.
    const bool taken = !gone && WaitForSingleObject(reporterIdle, 0) == WAIT_OBJECT_0;
    if (taken) {
      CopyException(info);
      // Idle: no signal of an earlier report can come after these.
      ResetEvent(reportWritten);
      ResetEvent(reporterIdle);
      SetEvent(reportAsked);
    }
    ReleaseSRWLockExclusive(&handoffLock);
    if (gone)
      return Turn::NoReporter;
    if (taken)
      return Turn::Taken;
  }
}

} // namespace

bool exceptReporterStart() {
  if (reporter) {
    // One stopped while busy leaves once done, and is replaced then.
    if (!reporterGone || WaitForSingleObject(reporter, 5000) != WAIT_OBJECT_0)
      return false;
    CloseHandle(reporter);
    reporter = nullptr;
    reporterId = 0;
  }
  if (!reportAsked)
    reportAsked = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!reportWritten)
    reportWritten = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (!reporterIdle)
    reporterIdle = CreateEventW(nullptr, TRUE, TRUE, nullptr);
  if (!reportAsked || !reportWritten || !reporterIdle)
    return false;
  ResetEvent(reportAsked);
  SetEvent(reportWritten);
  SetEvent(reporterIdle);
  InterlockedExchange(&reporterGone, 0);
  reporter = CreateThread(nullptr, kReporterStack, Reporter, nullptr,
                          STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!reporter) {
    InterlockedExchange(&reporterGone, 1);
    return false;
  }
  reporterId = GetThreadId(reporter);
  return true;
}

// A report still being written (or shown) keeps the reporter: it leaves
// once done, and its thread is left to the process's end. So does a report
// being handed over.
void exceptReporterStop() {
  if (!reporter || !TryAcquireSRWLockExclusive(&handoffLock))
    return;
  InterlockedExchange(&reporterGone, 1);
  const bool idle = WaitForSingleObject(reporterIdle, 0) == WAIT_OBJECT_0;
  ReleaseSRWLockExclusive(&handoffLock);
  SetEvent(reportAsked);
  // Bounded: at exit a thread may no longer be able to end.
  if (idle && WaitForSingleObject(reporter, 5000) == WAIT_OBJECT_0) {
    CloseHandle(reporter);
    reporter = nullptr;
    reporterId = 0;
  }
}

bool exceptReportHandedOver(EXCEPTION_POINTERS* info) {
  if (StackLeft() >= kReportStack || GetCurrentThreadId() == reporterId)
    return false;
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  // The search for a handler goes on on this stack, and another overflow
  // there would end the thread alone, leaving the process behind without
  // it. Nothing can continue after a stack overflow: the process ends
  // here, as the system would end it, report or none.
  const bool overflow = code == EXCEPTION_STACK_OVERFLOW;
  const DWORD writeMs = exceptHandoffWriteMs;
  const DWORD boxMs = exceptHandoffBoxMs;
  const Turn turn = HandOver(*info, writeMs, boxMs);
  if (turn == Turn::NoReporter && !overflow)
    return false;
  // The reporter may be blocked on a lock this thread holds (the process
  // heap, the loader's): a process that neither reports nor ends is never
  // restarted by whatever watches it. So the wait for the report is
  // bounded; when it runs out, any exception but a stack overflow goes on
  // (the reporter finishes its copy later), to be handled or to end the
  // process as it would without a report. Once written, its box is waited
  // for as for a report this thread writes itself.
  if (turn == Turn::Taken && WaitForSingleObject(reportWritten, writeMs) == WAIT_OBJECT_0)
    WaitForSingleObject(reporterIdle, overflow ? boxMs : INFINITE);
  if (overflow)
    TerminateProcess(GetCurrentProcess(), code);
  return true;
}
