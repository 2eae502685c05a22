// Crash reports end to end: runs a copy of crash_victim under its own name,
// closes the message boxes it shows (as a user would) and reads the report
// files it leaves in the Documents folder.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "foundation/exceptHandler.h"

namespace {

const char kWritten[] = "Exception report written to file";

std::wstring Wide(const std::string& text) {
  return std::wstring(text.begin(), text.end());
}

std::string ProgramFolder() {
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string folder(path, length);
  return folder.substr(0, folder.find_last_of('\\') + 1);
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// The Windows path of a path on the Linux side (Wine only).
std::string DosPath(const char* unixPath) {
  using ToDos = wchar_t* (*)(const char*);
  const ToDos toDos = reinterpret_cast<ToDos>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  wchar_t* wide = toDos ? toDos(unixPath) : nullptr;
  if (!wide)
    return {};
  char text[MAX_PATH * 2];
  const int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, nullptr, nullptr);
  HeapFree(GetProcessHeap(), 0, wide);
  return length > 0 ? std::string(text) : std::string();
}

std::string ReadFileText(const std::string& path) {
  std::string text;
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return text;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0)
    text.append(chunk, got);
  CloseHandle(file);
  return text;
}

struct Box {
  std::string caption;
  std::string text;
};

// Closes every message box of one process (unless told to leave them up)
// and keeps what it showed.
class BoxCloser {
public:
  BoxCloser(DWORD process, bool close) : process_(process), close_(close) {}

  void Sweep() {
    EnumWindows(Visit, reinterpret_cast<LPARAM>(this));
  }
  const std::vector<Box>& Boxes() const { return boxes_; }

private:
  static BOOL CALLBACK Visit(HWND window, LPARAM self) {
    static_cast<BoxCloser*>(reinterpret_cast<void*>(self))->Check(window);
    return TRUE;
  }

  void Check(HWND window) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    char className[32];
    if (owner != process_ || !IsWindowVisible(window) ||
        !GetClassNameA(window, className, sizeof className) ||
        std::string(className) != "#32770")
      return;
    if (std::find(seen_.begin(), seen_.end(), window) != seen_.end())
      return;
    char caption[256] = {};
    GetWindowTextA(window, caption, sizeof caption);
    if (caption[0] == 0)
      return; // not set up yet
    char text[4200] = {};
    GetDlgItemTextA(window, 0xFFFF, text, sizeof text); // the message box's text
    boxes_.push_back({caption, text});
    seen_.push_back(window);
    if (close_)
      PostMessageW(window, WM_CLOSE, 0, 0);
  }

  DWORD process_;
  bool close_;
  std::vector<Box> boxes_;
  std::vector<HWND> seen_;
};

struct CrashRun {
  bool ended = false;
  DWORD exitCode = 0;
  std::vector<Box> boxes;
  // Report files of this run, in the order they were written.
  std::vector<std::string> paths;
  std::vector<std::string> reports;
};

class CrashReport : public ::testing::Test {
protected:
  void SetUp() override {
    char folder[exceptReport::kPathSize];
    exceptReportFolder(folder, sizeof folder);
    documents_ = folder;
    if (UnderWine()) {
      // Never into the Documents folder of the person running the tests.
      const std::string expected = DosPath(ORB_CRASH_DOCUMENTS) + "\\";
      ASSERT_EQ(CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, documents_.c_str(), -1,
                               expected.c_str(), -1),
                CSTR_EQUAL)
          << "the prefix's \"Personal\" shell folder must be " << expected;
      CreateDirectoryA(documents_.c_str(), nullptr);
      // Otherwise an unhandled exception starts Wine's debugger, which
      // keeps the process or ends it with a code of its own.
      char debugger[256] = {};
      DWORD size = sizeof debugger;
      const LSTATUS status = RegGetValueA(
          HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\AeDebug",
          "Debugger", RRF_RT_REG_SZ, nullptr, debugger, &size);
      ASSERT_TRUE(status == ERROR_FILE_NOT_FOUND || (status == ERROR_SUCCESS && !debugger[0]))
          << "the prefix's AeDebug \"Debugger\" must be empty, not " << debugger;
    }
  }

  // Runs a copy of the victim named after mode and this process, so that
  // its reports are told apart from those of runs in parallel.
  CrashRun Crash(const char* mode, bool closeBoxes = true) {
    CrashRun run;
    const std::string name =
        std::string("crashVictim_") + mode + "_" + std::to_string(GetCurrentProcessId());
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string copy = std::string(temp) + name + ".exe";
    if (!CopyFileA((ProgramFolder() + "crash_victim.exe").c_str(), copy.c_str(), FALSE)) {
      ADD_FAILURE() << "cannot copy crash_victim.exe to " << copy;
      return run;
    }
    DeleteReports(name);

    std::wstring command = L"\"" + Wide(copy) + L"\" " + Wide(mode);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      ADD_FAILURE() << "cannot start " << copy;
      DeleteFileA(copy.c_str());
      return run;
    }
    BoxCloser closer(process.dwProcessId, closeBoxes);
    // Generous: the symbol handler reads the program's debug information.
    const ULONGLONG deadline = GetTickCount64() + 120000;
    while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
      closer.Sweep();
      if (GetTickCount64() > deadline)
        break;
    }
    run.ended = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    if (!run.ended)
      TerminateProcess(process.hProcess, 99);
    WaitForSingleObject(process.hProcess, 10000);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    DeleteFileA(copy.c_str());

    run.boxes = closer.Boxes();
    run.paths = Reports(name);
    for (const std::string& path : run.paths)
      run.reports.push_back(ReadFileText(path));
    return run;
  }

  void TearDown() override {
    // Kept for a look when the test failed.
    if (!HasFailure())
      for (const std::string& path : written_)
        DeleteFileA(path.c_str());
  }

  std::vector<std::string> Reports(const std::string& name) {
    std::vector<std::string> found;
    WIN32_FIND_DATAA entry;
    const std::string pattern = documents_ + name + "_*_ExceptInfo.txt";
    const HANDLE search = FindFirstFileA(pattern.c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE)
      return found;
    do
      found.push_back(documents_ + entry.cFileName);
    while (FindNextFileA(search, &entry));
    FindClose(search);
    // name_YYYYMMDDhhmmss_NNN_ExceptInfo.txt: the counter orders the reports
    // of one process (no run writes a thousand).
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
      return a.substr(a.size() - 19, 3) < b.substr(b.size() - 19, 3);
    });
    written_.insert(written_.end(), found.begin(), found.end());
    return found;
  }

  void DeleteReports(const std::string& name) {
    for (const std::string& path : Reports(name))
      DeleteFileA(path.c_str());
    written_.clear();
  }

  std::string documents_;
  std::vector<std::string> written_;
};

const std::string kSeparator = std::string(80, '-') + "\r\n";

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// The sections every full report has, in their order.
void ExpectFullReport(const std::string& report, const std::string& program) {
  SCOPED_TRACE(program);
  const std::string sections[] = {
      "System information:\r\n  CPU: ",
      "\r\n  OS: ",
      "\r\n\r\nLoaded modules:\r\n    ",
      "\r\n" + kSeparator + "Thread ID: ",
      "    Integer registers:\r\n      RAX=",
      "\r\n" + kSeparator + "Exception: ",
      "\r\nAddress: ",
      "\r\nParameters:\r\n",
      "\r\n\r\nException context:\r\n\r\n    Integer registers:\r\n      RAX=",
      "    Segment registers:\r\n      DS=",
      "    Debug registers:\r\n      DR0=",
      "    Control registers:\r\n      RSP=",
      "    Floating point registers:\r\n      XMM0= ",
      "    Stack ",
      "    Backtrace\r\n      ",
      "\r\n" + kSeparator + "Memory management:\r\nReference address ",
      "\r\nAllocated blocks 1 / 1\r\n",
      "\r\nAllocated zones ",
  };
  size_t at = 0;
  for (const std::string& section : sections) {
    const size_t found = report.find(section, at);
    ASSERT_NE(found, std::string::npos) << "missing, or out of order: " << section;
    at = found;
  }
  EXPECT_TRUE(Has(report, " - " + program + ".exe - ")) << "the program's module line";
  // Every line ends in CR LF.
  for (size_t i = report.find('\n'); i != std::string::npos; i = report.find('\n', i + 1))
    ASSERT_TRUE(i > 0 && report[i - 1] == '\r') << "bare line feed at " << i;
  EXPECT_EQ(report.substr(report.size() - 2), "\r\n");
}

void ExpectBoxes(const CrashRun& run, size_t count) {
  std::string shown;
  for (const Box& box : run.boxes)
    shown += "[" + box.caption + ": " + box.text + "] ";
  ASSERT_EQ(run.boxes.size(), count)
      << shown << "(no box at all: was DISPLAY set when the wineserver started?)";
  ASSERT_EQ(run.paths.size(), count);
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(run.boxes[i].caption, kWritten);
    EXPECT_EQ(run.boxes[i].text, run.paths[i]);
  }
}

std::string Program(const char* mode) {
  return std::string("crashVictim_") + mode + "_" + std::to_string(GetCurrentProcessId());
}

TEST_F(CrashReport, FatalInternalErrorWritesAFullReport) {
  const CrashRun run = Crash("fatal");
  ASSERT_TRUE(run.ended) << "the crashed program hangs";
  ASSERT_NO_FATAL_FAILURE(ExpectBoxes(run, 1));
  const std::string& report = run.reports[0];
  ASSERT_NO_FATAL_FAILURE(ExpectFullReport(report, Program("fatal")));
  EXPECT_TRUE(Has(report, "Exception: 80000003 EXCEPTION_BREAKPOINT, Continuable\r\n"));
  EXPECT_TRUE(Has(report, "\r\nAllocated zones 3 / 3\r\n"));
  EXPECT_TRUE(Has(report, "\r\n  No errors\r\n"));
  // The backtrace names the functions on the way to the breakpoint.
  EXPECT_TRUE(Has(report, "      fatalInternal + ")) << report;
  EXPECT_TRUE(Has(report, "crashVictim.cpp:")) << "source lines";
}

TEST_F(CrashReport, MemoryManagerFatalErrorShowsItsMessage) {
  const CrashRun run = Crash("memfree");
  ASSERT_TRUE(run.ended);
  ASSERT_NO_FATAL_FAILURE(ExpectBoxes(run, 1));
  const std::string& report = run.reports[0];
  ASSERT_NO_FATAL_FAILURE(ExpectFullReport(report, Program("memfree")));
  EXPECT_TRUE(Has(report, "Exception: 80000003 EXCEPTION_BREAKPOINT"));
  const size_t memory = report.find("Memory management:");
  ASSERT_NE(memory, std::string::npos);
  EXPECT_TRUE(Has(report.substr(memory), "\r\nmemFree - No block for ")) << report.substr(memory);
  EXPECT_TRUE(Has(report.substr(memory), "\r\nMemory usage report\r\n  Block at "));
}

TEST_F(CrashReport, BadPointerInTheProgramIsReported) {
  const CrashRun run = Crash("badptr");
  ASSERT_TRUE(run.ended);
  EXPECT_NE(run.exitCode, 0u);
  ASSERT_NO_FATAL_FAILURE(ExpectBoxes(run, 1));
  const std::string& report = run.reports[0];
  const std::string program = Program("badptr");
  ASSERT_NO_FATAL_FAILURE(ExpectFullReport(report, program));
  EXPECT_TRUE(Has(report, "Exception: C0000005 EXCEPTION_ACCESS_VIOLATION, Continuable\r\n"));
  EXPECT_TRUE(Has(report, " - " + program + ".exe + ")) << "address inside the program";
  EXPECT_TRUE(Has(report, "Parameters:\r\n    Operation: Write\r\n"
                          "    Adress:    0000000000000010\r\n"));
  EXPECT_TRUE(Has(report, "      CrashBadPointer + ")) << report;
}

TEST_F(CrashReport, FaultOutsideTheProgramGetsOneLastChanceReport) {
  const CrashRun run = Crash("outside");
  ASSERT_TRUE(run.ended);
  ASSERT_NO_FATAL_FAILURE(ExpectBoxes(run, 1));
  const std::string& report = run.reports[0];
  ASSERT_NO_FATAL_FAILURE(ExpectFullReport(report, Program("outside")));
  EXPECT_TRUE(Has(report, "Exception: C0000005 EXCEPTION_ACCESS_VIOLATION"));
  EXPECT_TRUE(Has(report, "\r\nAddress: ")) << report;
  EXPECT_TRUE(Has(report, " - msvcrt.dll + ")) << "the fault lies in the runtime's module";
  EXPECT_TRUE(Has(report, "    Operation: Read\r\n"));
}

TEST_F(CrashReport, ProgramTypeThrownAndCaughtIsReportedAtTheThrow) {
  const CrashRun run = Crash("throwcaught");
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exitCode, 0u) << "the program goes on after the report";
  // One report: the standard exception thrown first is not the program's.
  ASSERT_NO_FATAL_FAILURE(ExpectBoxes(run, 1));
  const std::string& report = run.reports[0];
  ASSERT_NO_FATAL_FAILURE(ExpectFullReport(report, Program("throwcaught")));
  EXPECT_TRUE(Has(report, "Exception: 20474343 GCC C++ exception, Continuable\r\n"));
  EXPECT_TRUE(Has(report, " -> N12_GLOBAL__N_114CrashTestErrorE\r\n")) << report;
  EXPECT_TRUE(Has(report, "      ThrowProgramType + ")) << "the backtrace starts at the throw";
}

// A thread with a window crashes while a message waits for that window: the
// crash box's message loop must not run it (the faulting code still holds
// its locks), so the box comes from a thread of its own.
TEST_F(CrashReport, CrashOnAWindowsThreadRunsNoMessageOfIt) {
  const CrashRun run = Crash("window");
  ASSERT_TRUE(run.ended) << "the crashed program hangs";
  EXPECT_NE(run.exitCode, 0u);
  ASSERT_NO_FATAL_FAILURE(ExpectBoxes(run, 1));
  const std::string& report = run.reports[0];
  ASSERT_NO_FATAL_FAILURE(ExpectFullReport(report, Program("window")));
  EXPECT_TRUE(Has(report, "Exception: C0000005 EXCEPTION_ACCESS_VIOLATION"));
}

// The faulting thread has no stack left: the report is written where there
// is some.
TEST_F(CrashReport, StackOverflowIsReported) {
  const CrashRun run = Crash("stackoverflow");
  ASSERT_TRUE(run.ended) << "the crashed program hangs";
  EXPECT_NE(run.exitCode, 0u);
  ASSERT_NO_FATAL_FAILURE(ExpectBoxes(run, 1));
  const std::string& report = run.reports[0];
  ASSERT_NO_FATAL_FAILURE(ExpectFullReport(report, Program("stackoverflow")));
  EXPECT_TRUE(Has(report, "Exception: C00000FD EXCEPTION_STACK_OVERFLOW")) << report;
  EXPECT_TRUE(Has(report, "      CrashStackOverflow + ")) << "the backtrace of the faulting thread";
}

// The reporting thread waits for a lock the thread out of stack holds: the
// wait for the report runs out and the process ends rather than hanging on
// with neither a report nor an exit.
TEST_F(CrashReport, StackOverflowWhoseReportCannotBeWrittenEndsTheProcess) {
  const CrashRun run = Crash("stackoverflowheld");
  ASSERT_TRUE(run.ended) << "the crashed program hangs";
  EXPECT_EQ(run.exitCode, static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW));
}

// Nobody closes the box of a stack overflow's report: the process ends
// once the wait for it runs out.
// A stack overflow ended by the process, one report written.
void ExpectOverflowEndedWithOneReport(const CrashRun& run) {
  ASSERT_TRUE(run.ended) << "the crashed program hangs";
  EXPECT_EQ(run.exitCode, static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW));
  EXPECT_EQ(run.paths.size(), 1u) << "one report written";
}

TEST_F(CrashReport, StackOverflowWhoseBoxStaysOpenEndsTheProcess) {
  ExpectOverflowEndedWithOneReport(Crash("stackoverflowbox", false));
}

// A throw of the program's own type that the program handled: it went on
// and ended normally, with one full report of the throw.
void ExpectHandledThrowReported(const CrashRun& run, const char* mode, const char* exitCodes) {
  ASSERT_TRUE(run.ended) << "the program hangs";
  EXPECT_EQ(run.exitCode, 0u) << exitCodes;
  ASSERT_NO_FATAL_FAILURE(ExpectBoxes(run, 1));
  const std::string& report = run.reports[0];
  ASSERT_NO_FATAL_FAILURE(ExpectFullReport(report, Program(mode)));
  EXPECT_TRUE(Has(report, "Exception: 20474343 GCC C++ exception, Continuable\r\n")) << report;
}

// A thrown type of the program's own is reported at the throw, also deep in
// a stack, where the reporting thread writes the report. The program
// handles it and goes on, long after the bound that ends a stack overflow's
// wait for its box has run out.
TEST_F(CrashReport, HandledThrowDeepInTheStackLeavesTheProgramRunning) {
  const CrashRun run = Crash("throwdeep");
  ASSERT_NO_FATAL_FAILURE(
      ExpectHandledThrowReported(run, "throwdeep", "the program goes on after the report"));
  EXPECT_TRUE(Has(run.reports[0], "      ThrowDeep + ")) << "the backtrace of the throwing thread";
}

// Another thread's handed-over report keeps its box up for as long as
// nobody closes it: a stack overflow waiting for its turn ends the process
// all the same.
TEST_F(CrashReport, StackOverflowBehindAnOpenBoxEndsTheProcess) {
  ExpectOverflowEndedWithOneReport(Crash("throwdeepthenoverflow", false)); // the throw's report
}

// The reporting thread needs the heap that the thread with a deep throw
// holds. The thread goes on once the wait for its report runs out, and its
// program handles the throw; the report is written once the heap is let
// go, after the frames the throw was dispatched in have been overwritten.
TEST_F(CrashReport, HandledThrowWhoseReportWaitsForAHeldHeapGoesOnAfterTheBound) {
  ExpectHandledThrowReported(Crash("throwdeepheld"), "throwdeepheld",
                             "4: went on before the bound; 5: no box");
}

// The same for a fault that nobody handles: the process ends with its code
// as it would without the handler, instead of hanging without a report.
TEST_F(CrashReport, UnhandledFaultWhoseReportWaitsForAHeldHeapEndsTheProcess) {
  const CrashRun run = Crash("faultdeepheld");
  ASSERT_TRUE(run.ended) << "the crashed program hangs";
  EXPECT_EQ(run.exitCode, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION));
}

// A stack overflow after the handler is gone, seen by its filter through one
// installed after it: with no reporter and no stack for a report of its
// own, the process ends.
TEST_F(CrashReport, StackOverflowWithoutReporterEndsTheProcess) {
  const CrashRun run = Crash("overflownoreporter");
  ASSERT_TRUE(run.ended) << "the crashed program hangs";
  EXPECT_EQ(run.exitCode, static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW));
  EXPECT_TRUE(run.paths.empty()) << "no report begun";
  EXPECT_TRUE(run.boxes.empty());
}

// A handler installed again after the last one went while its reporter
// still showed a box has a reporter of its own.
TEST_F(CrashReport, HandlerInstalledAgainAfterABusyStopReports) {
  const CrashRun run = Crash("reinstalled");
  ASSERT_TRUE(run.ended) << "the crashed program hangs";
  EXPECT_EQ(run.exitCode, static_cast<DWORD>(EXCEPTION_STACK_OVERFLOW));
  ASSERT_EQ(run.reports.size(), 2u);
  EXPECT_TRUE(Has(run.reports[0], "Exception: 20474343 ")) << run.reports[0];
  EXPECT_TRUE(Has(run.reports[1], "Exception: C00000FD EXCEPTION_STACK_OVERFLOW")) << run.reports[1];
}

TEST_F(CrashReport, UncaughtStandardExceptionWritesTwoReports) {
  const CrashRun run = Crash("terminate");
  ASSERT_TRUE(run.ended);
  ASSERT_NO_FATAL_FAILURE(ExpectBoxes(run, 2));
  // First the terminate handler's short report with the message...
  const std::string& first = run.reports[0];
  EXPECT_EQ(first.rfind("System information:\r\n  CPU: ", 0), 0u) << first;
  EXPECT_TRUE(Has(first, "\r\n\r\nMemory map\n"));
  EXPECT_TRUE(Has(first, kSeparator + "crash test: uncaught standard exception\r\n"));
  // ...then the full one of its breakpoint.
  const std::string& second = run.reports[1];
  ASSERT_NO_FATAL_FAILURE(ExpectFullReport(second, Program("terminate")));
  EXPECT_TRUE(Has(second, "Exception: 80000003 EXCEPTION_BREAKPOINT"));
  EXPECT_TRUE(Has(second, "      exceptHandler::OnTerminate")) << second;
}

} // namespace
