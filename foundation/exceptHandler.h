// The process's exception handler and the Windows sections of the crash
// report. Windows only.
#pragma once

#include <windows.h>
#include <tlhelp32.h>
#include <unwind.h>

#include <cstdint>

#include "foundation/exceptReport.h"

// The program defines one instance, constructed before any other static
// object and destroyed after them.
class exceptHandler {
public:
  // appVersion (may be null) is written into every report. Unless a debugger
  // is attached, sets the error mode that keeps the system's error boxes away
  // and installs OnException first in line, with a last-chance report for
  // what it lets pass. The terminate hook is installed in any case.
  explicit exceptHandler(const char* appVersion = nullptr);
  ~exceptHandler();
  exceptHandler(const exceptHandler&) = delete;
  exceptHandler& operator=(const exceptHandler&) = delete;

  // Writes a report for every exception that is not on the list of the
  // harmless ones; the system's handling goes on afterwards.
  static LONG CALLBACK OnException(EXCEPTION_POINTERS* info);
  // The standard library's terminate handler.
  [[noreturn]] static void TerminateHook();
  // A standard exception that nobody caught: a short report with its message,
  // then a breakpoint for the full one. Returns for any other exception.
  static void OnTerminate();

  bool VectoredHandlerInstalled() const { return vectoredHandler_ != nullptr; }

private:
  // An exception that reached the top of its thread: reported here when the
  // vectored handler did not report it (it ignores faults outside the
  // program's image, and the error mode hides the system's box).
  static LONG WINAPI OnUnhandled(EXCEPTION_POINTERS* info);

  void* vectoredHandler_ = nullptr;
  uint32_t errorModeBefore_ = 0;
  bool reporterStarted_ = false; // the reporting thread is this object's
};

// How long a thread that handed its report to the reporting thread waits
// for it to be written and, after a stack overflow, for its box to be
// closed (after any other exception, as long as the box stays); tests
// shorten them. When a wait runs out after a stack overflow, the process
// ends; any other exception goes on without its report, which the reporter
// may still finish. A hand-over waits for its turn behind another one at
// most the write bound for that report to be written, and the sum of both
// for its box.
extern DWORD exceptHandoffWriteMs;
extern DWORD exceptHandoffBoxMs;

// The optional "Application version: " line of every report (empty: none).
extern char exceptAppVersion[128];

// Shows the report's path (or failure) to the user, both texts UTF-8; a
// message box unless a test replaces it.
extern int (*exceptReportBox)(const char* text, const char* caption);

// Exception codes the report names or treats specially.
constexpr DWORD kExceptGccThrow = 0x20474343;  // GCC's C++ throw ("\x20GCC")
constexpr DWORD kExceptMsvcThrow = 0xE06D7363; // the Microsoft compiler's throw
constexpr DWORD kExceptMsvcMagic = 0x19930520; // its throw parameters' version

// The address range of the program's own executable.
struct exceptImage {
  uintptr_t base = 0;
  uintptr_t size = 0;
  bool Contains(uintptr_t address) const { return address - base < size; }
};
exceptImage exceptProgramImage();

// True for the exceptions that produce no report: informational and system
// codes that other components raise and handle, faults the system expects to
// recover from outside the program's image, and C++ throws of types that are
// not the program's own.
bool exceptIsSilent(const EXCEPTION_RECORD& record, const exceptImage& image);

// The C++ runtime's header in front of every thrown object (the layout of
// GCC's libstdc++ on 64-bit Windows). The throw passes the address of its
// last member; the thrown object follows the header.
struct exceptGccHeader {
  // A dependent exception (std::rethrow_exception) holds the primary thrown
  // object's address here instead.
  const void* exceptionType;
  void (*exceptionDestructor)(void*);
  void (*unexpectedHandler)();
  void (*terminateHandler)();
  exceptGccHeader* nextException;
  int handlerCount; // negated by a rethrow of a caught exception
  int handlerSwitchValue;
  const unsigned char* actionRecord;
  const unsigned char* languageSpecificData;
  uintptr_t catchTemp;
  void* adjustedPtr;
  _Unwind_Exception unwindHeader;
};
// "GNUCC++\0" and "GNUCC++\x01" (dependent) in unwindHeader.exception_class.
constexpr uint64_t kExceptGccPrimaryClass = 0x474E5543432B2B00;
constexpr uint64_t kExceptGccDependentClass = 0x474E5543432B2B01;

// What a GCC C++ throw carries: its only parameter is the unwind header that
// ends the runtime's exception header; the thrown object follows it.
struct exceptGccThrowInfo {
  uintptr_t unwindHeader = 0;
  uintptr_t object = 0;
  uintptr_t typeInfo = 0;  // the object's std::type_info
  bool rethrow = false;    // "throw;" of an exception already caught
  char typeName[256] = {}; // mangled, as std::type_info::name gives it
};
// Reads the exception header of a GCC throw without faulting; false when
// the record is no GCC C++ throw or the header cannot be read.
bool exceptGccThrowRead(const EXCEPTION_RECORD& record, exceptGccThrowInfo& info);
// True for a type of the standard library or the compiler's runtime (its
// mangled name lies in namespace std, __gnu_cxx or __cxxabiv1), pointers
// and cv-qualified forms included.
bool exceptIsLibraryType(const char* mangledName);

// The exception's name as written after its code, with a leading blank.
const char* exceptName(DWORD code);

// The modules of a Toolhelp snapshot, sorted by base address. Kept in pages
// of their own: the heap may be the failing part.
class exceptModuleList {
public:
  exceptModuleList() = default;
  ~exceptModuleList();
  exceptModuleList(const exceptModuleList&) = delete;
  exceptModuleList& operator=(const exceptModuleList&) = delete;

  bool Read(HANDLE snapshot);
  const MODULEENTRY32W* Entries() const { return entries_; }
  uint32_t Count() const { return count_; }

private:
  MODULEENTRY32W* entries_ = nullptr;
  uint32_t count_ = 0;
};

// The report's sections; each line ends in CR LF.
// "System information:" with the processor and the system.
void exceptWriteSystem(exceptReport& report);
// "Loaded modules:", one line per module.
void exceptWriteModules(exceptReport& report, const MODULEENTRY32W* modules, uint32_t count);
// Every other thread of this process in the snapshot, with its context;
// the reporting thread and the faulting one (whose context the report
// shows from its exception) are left out.
void exceptWriteThreads(exceptReport& report, HANDLE snapshot, const MODULEENTRY32W* modules,
                        uint32_t count, DWORD faultingThread = 0);
// The exception record and the records it chains to, at most this many (a
// damaged chain could point back at itself).
constexpr int kExceptRecordChain = 16;
void exceptWriteRecord(exceptReport& report, const EXCEPTION_RECORD* record,
                       const MODULEENTRY32W* modules, uint32_t count);
// The line of 80 "-" between sections.
void exceptWriteSeparator(exceptReport& report);

// Reads the "Personal" shell folder of the current user into folder (size
// bytes, UTF-8) followed by "\", or just "\" (the root of the current drive)
// when there is none. The subkeys can be replaced for tests.
void exceptReportFolder(char* folder, size_t size,
                        const char* shellFolders =
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                        const char* userShellFolders =
                            "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell "
                            "Folders");
