// windows.h comes first: the headers below need it, and after
// exceptReport.h it would rename the report's CopyFile member.
#include <windows.h>
#include <dbghelp.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "foundation/cpuInfo.h"
#include "foundation/exceptHandler.h"
#include "foundation/exceptHandlerReporter.h"
#include "foundation/mem.h"

char exceptAppVersion[128] = {};

namespace {

// ---- Thread-local state, in TLS slots: thread_local would allocate on
// first use in a thread, and the heap may be the failing part.

DWORD busySlot = TLS_OUT_OF_INDEXES;         // set while this thread reports
DWORD reportedCodeSlot = TLS_OUT_OF_INDEXES; // code | 1 << 32 of its last report
DWORD reportedAddressSlot = TLS_OUT_OF_INDEXES;

LPTOP_LEVEL_EXCEPTION_FILTER filterBefore = nullptr;

// The debug-help library is single-threaded; reports on several threads
// take turns for their symbol work.
SRWLOCK symbolLock = SRWLOCK_INIT;

void SlotsAllocate() {
  for (DWORD* slot : {&busySlot, &reportedCodeSlot, &reportedAddressSlot})
    if (*slot == TLS_OUT_OF_INDEXES)
      *slot = TlsAlloc();
}

bool SlotValid(DWORD slot) { return slot != TLS_OUT_OF_INDEXES; }

bool ThreadBusy() { return SlotValid(busySlot) && TlsGetValue(busySlot) != nullptr; }

// Marks this thread as reporting, so that a fault inside the report (or
// the terminate hook's own rethrow) starts no second one.
class BusyScope {
public:
  BusyScope() : owner_(SlotValid(busySlot) && !ThreadBusy()) {
    if (owner_)
      TlsSetValue(busySlot, reinterpret_cast<void*>(1));
  }
  ~BusyScope() {
    if (owner_)
      TlsSetValue(busySlot, nullptr);
  }
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

private:
  bool owner_;
};

void* ReportedKey(const EXCEPTION_RECORD& record) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(record.ExceptionCode) | (1ull << 32));
}

void MarkReported(const EXCEPTION_RECORD& record) {
  if (SlotValid(reportedCodeSlot) && SlotValid(reportedAddressSlot)) {
    TlsSetValue(reportedCodeSlot, ReportedKey(record));
    TlsSetValue(reportedAddressSlot, record.ExceptionAddress);
  }
}

class LastErrorKept {
public:
  LastErrorKept() : error_(GetLastError()) {}
  ~LastErrorKept() { SetLastError(error_); }
  LastErrorKept(const LastErrorKept&) = delete;
  LastErrorKept& operator=(const LastErrorKept&) = delete;

private:
  DWORD error_;
};

bool WasReported(const EXCEPTION_RECORD& record) {
  return SlotValid(reportedCodeSlot) && SlotValid(reportedAddressSlot) &&
         TlsGetValue(reportedCodeSlot) == ReportedKey(record) &&
         TlsGetValue(reportedAddressSlot) == record.ExceptionAddress;
}

// ---- Reading memory that may not be there, without faulting.

bool ReadMemory(uintptr_t address, void* to, size_t size) {
  SIZE_T got = 0;
  return address != 0 &&
         ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(address), to, size,
                           &got) &&
         got == size;
}

// A zero-terminated text at address, cut to size - 1 bytes. Read a page at
// a time, so that a text that ends just before unreadable memory is found.
bool ReadText(uintptr_t address, char* text, size_t size) {
  constexpr uintptr_t kPage = 4096;
  size_t used = 0;
  text[0] = 0;
  while (used < size - 1) {
    const uintptr_t at = address + used;
    size_t chunk = kPage - at % kPage;
    if (chunk > size - 1 - used)
      chunk = size - 1 - used;
    if (!ReadMemory(at, text + used, chunk))
      break;
    const void* end = std::memchr(text + used, 0, chunk);
    if (end)
      return true;
    used += chunk;
  }
  text[used] = 0;
  return used > 0;
}

// ---- Scratch pages of their own, away from both heaps.

class Pages {
public:
  explicit Pages(size_t size)
      : memory_(size ? VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE)
                     : nullptr) {}
  ~Pages() {
    if (memory_)
      VirtualFree(memory_, 0, MEM_RELEASE);
  }
  Pages(const Pages&) = delete;
  Pages& operator=(const Pages&) = delete;
  void* Get() const { return memory_; }

private:
  void* memory_;
};

class Handle {
public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (Valid())
      CloseHandle(handle_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

private:
  HANDLE handle_;
};

HANDLE TakeSnapshot() {
  for (;;) {
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPALL, GetCurrentProcessId());
    if (snapshot != INVALID_HANDLE_VALUE || GetLastError() != ERROR_BAD_LENGTH)
      return snapshot;
  }
}

uintptr_t ModuleBase(const MODULEENTRY32W& module) {
  return reinterpret_cast<uintptr_t>(module.modBaseAddr);
}

bool InModule(const MODULEENTRY32W& module, uintptr_t address) {
  return address >= ModuleBase(module) && address - ModuleBase(module) < module.modBaseSize;
}

void Line(exceptReport& report, const char* text) {
  report.WriteStr(text);
  report.WriteStr("\r\n");
}

void WriteDecimal(exceptReport& report, int64_t value, unsigned minDigits) {
  if (value < 0)
    report.WriteStr("-");
  report.WriteNum(value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value), 10,
                  minDigits);
}

void WriteUtf8AsAnsi(exceptReport& report, const char* text) {
  wchar_t wide[2048];
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, 2048);
  if (length > 0) {
    report.WriteWide(wide);
    return;
  }
  // Longer than the room here, or not UTF-8: the bytes as they are.
  report.WriteStr(text);
}

} // namespace

// ---- Which exceptions produce no report.

exceptImage exceptProgramImage() {
  exceptImage image;
  MODULEINFO info = {};
  if (K32GetModuleInformation(GetCurrentProcess(), GetModuleHandleW(nullptr), &info, sizeof info)) {
    image.base = reinterpret_cast<uintptr_t>(info.lpBaseOfDll);
    image.size = info.SizeOfImage;
  }
  return image;
}

bool exceptIsLibraryType(const char* name) {
  if (!name)
    return false;
  // A pointer to a library type, or a qualified one, belongs to the library
  // as much as the type itself.
  while (*name == 'P' || *name == 'K' || *name == 'V' || *name == 'r')
    ++name;
  // Namespace std is "St" before an unqualified name, and "S" plus one of
  // a, b, s, i, o, d abbreviates allocator, basic_string, string and the
  // streams; nested names start with "N".
  if (*name == 'N')
    ++name;
  if (name[0] == 'S' && name[1] != 0 && std::strchr("tabsiod", name[1]))
    return true;
  // The compiler's own namespaces.
  return std::strncmp(name, "9__gnu_cxx", 10) == 0 || std::strncmp(name, "10__cxxabiv1", 12) == 0;
}

bool exceptGccThrowRead(const EXCEPTION_RECORD& record, exceptGccThrowInfo& info) {
  info = exceptGccThrowInfo{};
  if (record.ExceptionCode != kExceptGccThrow || record.NumberParameters < 1)
    return false;
  constexpr uintptr_t kHeaderOffset = offsetof(exceptGccHeader, unwindHeader);
  const uintptr_t unwindHeader = record.ExceptionInformation[0];
  if (unwindHeader < kHeaderOffset)
    return false;
  exceptGccHeader header;
  if (!ReadMemory(unwindHeader - kHeaderOffset, &header, sizeof header))
    return false;
  info.unwindHeader = unwindHeader;
  info.rethrow = header.handlerCount < 0;

  const uint64_t kind = header.unwindHeader.exception_class;
  if (kind == kExceptGccPrimaryClass) {
    info.object = unwindHeader - kHeaderOffset + sizeof(exceptGccHeader);
    info.typeInfo = reinterpret_cast<uintptr_t>(header.exceptionType);
  } else if (kind == kExceptGccDependentClass) {
    // The thrown object is the primary exception's, with its header in front.
    info.object = reinterpret_cast<uintptr_t>(header.exceptionType);
    exceptGccHeader primary;
    if (info.object < sizeof primary || !ReadMemory(info.object - sizeof primary, &primary,
                                                    sizeof primary))
      return false;
    info.typeInfo = reinterpret_cast<uintptr_t>(primary.exceptionType);
  } else {
    return false; // another language's exception
  }

  // std::type_info: its table pointer, then the mangled name, which carries
  // a leading "*" when the type must be compared by address.
  uintptr_t name = 0;
  if (!ReadMemory(info.typeInfo + sizeof(void*), &name, sizeof name) ||
      !ReadText(name, info.typeName, sizeof info.typeName))
    return false;
  if (info.typeName[0] == '*')
    std::memmove(info.typeName, info.typeName + 1, std::strlen(info.typeName));
  return true;
}

bool exceptIsSilent(const EXCEPTION_RECORD& record, const exceptImage& image) {
  const DWORD code = record.ExceptionCode;
  if ((code >> 30) == 1) // informational severity, debug output among them
    return true;
  if ((code & 0xFFFF) == 0x06B5) // RPC calls that the system retries
    return true;
  if ((code & 0xCFFF0000) == 0x80010000) // COM's RPC status codes
    return true;
  switch (code) {
  case 0x000006BA: // RPC server unavailable
  case 0x000006C5: // RPC tag mismatch
  case 0x0000071A: // RPC call cancelled
  case 0x0EEDFADE: // Delphi exception
  case 0x80004005: // E_FAIL
  case 0x80040155: // interface not registered
  case 0xC0000008: // invalid handle
  case 0xE0434352: // .NET exception
    return true;
  case EXCEPTION_ACCESS_VIOLATION:
    // Outside the program the system's code probes memory and recovers.
    return record.ExceptionFlags != EXCEPTION_NONCONTINUABLE &&
           !image.Contains(reinterpret_cast<uintptr_t>(record.ExceptionAddress));
  case kExceptMsvcThrow:
    return !image.Contains(record.NumberParameters >= 3 ? record.ExceptionInformation[2] : 0);
  case kExceptGccThrow: {
    // The program's own thrown types are reported at the throw, as a thrown
    // type whose throw information lies in the image is with the Microsoft
    // compiler. With static linking the library's types live in the image
    // too, so they are told apart by their namespace.
    exceptGccThrowInfo info;
    return !exceptGccThrowRead(record, info) || info.rethrow || !image.Contains(info.typeInfo) ||
           exceptIsLibraryType(info.typeName);
  }
  default:
    return false;
  }
}

const char* exceptName(DWORD code) {
  struct Name {
    DWORD code;
    const char* text;
  };
  static const Name kNames[] = {
      {0x000006F4, " RPC_X_NULL_REF_POINTER"},
      {0xC0000005, " EXCEPTION_ACCESS_VIOLATION"},
      {0xC000008C, " EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
      {0x80000003, " EXCEPTION_BREAKPOINT"},
      {0x80000002, " EXCEPTION_DATATYPE_MISALIGNMENT"},
      {0xC000008D, " EXCEPTION_FLT_DENORMAL_OPERAND"},
      {0xC000008E, " EXCEPTION_FLT_DIVIDE_BY_ZERO"},
      {0xC000008F, " EXCEPTION_FLT_INEXACT_RESULT"},
      {0xC0000090, " EXCEPTION_FLT_INVALID_OPERATION"},
      {0xC0000091, " EXCEPTION_FLT_OVERFLOW"},
      {0xC0000092, " EXCEPTION_FLT_STACK_CHECK"},
      {0xC0000093, " EXCEPTION_FLT_UNDERFLOW"},
      {0xC000001D, " EXCEPTION_ILLEGAL_INSTRUCTION"},
      {0xC0000006, " EXCEPTION_IN_PAGE_ERROR"},
      {0xC0000094, " EXCEPTION_INT_DIVIDE_BY_ZERO"},
      {0xC0000095, " EXCEPTION_INT_OVERFLOW"},
      {0xC0000026, " EXCEPTION_INVALID_DISPOSITION"},
      {0xC0000025, " EXCEPTION_NONCONTINUABLE_EXCEPTION"},
      {0xC0000096, " EXCEPTION_PRIV_INSTRUCTION"},
      {0x80000004, " EXCEPTION_SINGLE_STEP"},
      {0xC00000FD, " EXCEPTION_STACK_OVERFLOW"},
      {0xC00002B4, " STATUS_FLOAT_MULTIPLE_FAULTS"},
      {0xC00002B5, " STATUS_FLOAT_MULTIPLE_TRAPS"},
      {0xC0000374, " STATUS_HEAP_CORRUPTION"},
      {kExceptGccThrow, " GCC C++ exception"},
      {kExceptMsvcThrow, " Microsoft C++ exception"},
  };
  for (const Name& name : kNames)
    if (name.code == code)
      return name.text;
  return " Unknown exception";
}

// ---- Module list.

exceptModuleList::~exceptModuleList() {
  if (entries_)
    VirtualFree(entries_, 0, MEM_RELEASE);
}

bool exceptModuleList::Read(HANDLE snapshot) {
  MODULEENTRY32W entry = {};
  entry.dwSize = sizeof entry;
  uint32_t total = 0;
  for (BOOL more = Module32FirstW(snapshot, &entry); more; more = Module32NextW(snapshot, &entry))
    ++total;
  if (total == 0)
    return false;
  entries_ = static_cast<MODULEENTRY32W*>(
      VirtualAlloc(nullptr, total * sizeof entry, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!entries_)
    return false;
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32FirstW(snapshot, &entry); more && count_ < total;
       more = Module32NextW(snapshot, &entry)) {
    // Insertion by base address; a process has a few hundred modules at most.
    uint32_t at = count_;
    while (at > 0 && ModuleBase(entries_[at - 1]) > ModuleBase(entry)) {
      entries_[at] = entries_[at - 1];
      --at;
    }
    entries_[at] = entry;
    ++count_;
  }
  return true;
}

// ---- Report sections.

void exceptWriteSeparator(exceptReport& report) {
  Line(report, "--------------------------------------------------------------------------------");
}

namespace {

void WriteCpu(exceptReport& report) {
  Line(report, "System information:");
  const char* brand = cpuInfoGet().brand;
  report.WriteStr("  CPU: ");
  report.Write(brand, strnlen(brand, sizeof cpuInfoGet().brand));
  report.WriteStr("\r\n");
}

bool AtLeastWindows10() {
  OSVERSIONINFOEXW wanted = {};
  wanted.dwOSVersionInfoSize = sizeof wanted;
  wanted.dwMajorVersion = 10;
  wanted.dwMinorVersion = 0;
  wanted.wServicePackMajor = 0;
  ULONGLONG mask = 0;
  mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
  return VerifyVersionInfoW(&wanted, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                            mask);
}

// " - Ver a.b.c.d" when the module file has version information.
void WriteVersion(exceptReport& report, const wchar_t* path, void* scratch, DWORD scratchSize) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path, &ignored);
  if (!scratch || size == 0 || size > scratchSize || !GetFileVersionInfoW(path, 0, size, scratch))
    return;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(scratch, L"\\", &value, &length) || length < sizeof(VS_FIXEDFILEINFO))
    return;
  const VS_FIXEDFILEINFO* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  report.WriteStr(" - Ver ");
  report.WriteNum(HIWORD(fixed->dwFileVersionMS));
  report.WriteStr(".");
  report.WriteNum(LOWORD(fixed->dwFileVersionMS));
  report.WriteStr(".");
  report.WriteNum(HIWORD(fixed->dwFileVersionLS));
  report.WriteStr(".");
  report.WriteNum(LOWORD(fixed->dwFileVersionLS));
}

const MODULEENTRY32W* FindModule(const MODULEENTRY32W* modules, uint32_t count,
                                 uintptr_t address) {
  for (uint32_t i = 0; i < count; ++i)
    if (InModule(modules[i], address))
      return &modules[i];
  return nullptr;
}

void WriteMsvcThrow(exceptReport& report, const EXCEPTION_RECORD& record,
                    const MODULEENTRY32W* modules, uint32_t count) {
  const ULONG_PTR* p = record.ExceptionInformation;
  const uintptr_t base = record.NumberParameters >= 4 ? p[3] : 0;
  report.WriteStr("    Info version:    ");
  report.WriteHex(p[0]);
  report.WriteStr("\r\n    Throwing object: ");
  report.WriteHex(p[1]);
  report.WriteStr("\r\n    Exception info:  ");
  report.WriteHex(p[2]);
  // Throw information -> catchable type array -> its first catchable type ->
  // type descriptor -> decorated name; the links are offsets from the base.
  uint32_t throwInfo[4];
  if (ReadMemory(p[2], throwInfo, sizeof throwInfo)) {
    const uintptr_t array = base + throwInfo[3];
    report.WriteStr(" -> ");
    report.WriteHex(array);
    uint32_t first = 0;
    if (ReadMemory(array + 4, &first, sizeof first)) {
      const uintptr_t catchable = base + first;
      report.WriteStr(" -> ");
      report.WriteHex(catchable);
      uint32_t type[2];
      if (ReadMemory(catchable, type, sizeof type)) {
        const uintptr_t descriptor = base + type[1];
        report.WriteStr(" -> ");
        report.WriteHex(descriptor);
        char name[256];
        if (ReadText(descriptor + 2 * sizeof(void*), name, sizeof name)) {
          report.WriteStr(" -> ");
          report.WriteStr(name);
        }
      }
    }
  }
  report.WriteStr("\r\n    Module:          ");
  report.WriteHex(base);
  for (uint32_t i = 0; i < count; ++i) {
    if (InModule(modules[i], base)) {
      report.WriteStr(" - ");
      report.WriteWide(modules[i].szModule);
    }
  }
  report.WriteStr("\r\n");
}

void WriteGccThrow(exceptReport& report, const exceptGccThrowInfo& info,
                   const MODULEENTRY32W* modules, uint32_t count) {
  report.WriteStr("    Unwind header:   ");
  report.WriteHex(info.unwindHeader);
  report.WriteStr("\r\n    Throwing object: ");
  report.WriteHex(info.object);
  report.WriteStr("\r\n    Exception type:  ");
  report.WriteHex(info.typeInfo);
  report.WriteStr(" -> ");
  report.WriteStr(info.typeName);
  if (info.rethrow)
    report.WriteStr(" (rethrown)");
  report.WriteStr("\r\n    Module:          ");
  const MODULEENTRY32W* module = FindModule(modules, count, info.typeInfo);
  if (module) {
    report.WriteHex(ModuleBase(*module));
    report.WriteStr(" - ");
    report.WriteWide(module->szModule);
  } else {
    report.WriteStr("unknown");
  }
  report.WriteStr("\r\n");
}

void WriteOneRecord(exceptReport& report, const EXCEPTION_RECORD& record,
                    const MODULEENTRY32W* modules, uint32_t count) {
  const DWORD code = record.ExceptionCode;
  exceptWriteSeparator(report);
  report.WriteStr("Exception: ");
  report.WriteNum(code, 16, 8);
  report.WriteStr(exceptName(code));
  Line(report, record.ExceptionFlags == EXCEPTION_NONCONTINUABLE ? ", Non-continuable"
                                                                  : ", Continuable");

  const uintptr_t address = reinterpret_cast<uintptr_t>(record.ExceptionAddress);
  report.WriteStr("Address: ");
  report.WriteHex(address);
  if (const MODULEENTRY32W* module = FindModule(modules, count, address)) {
    report.WriteStr(" - ");
    report.WriteWide(module->szModule);
    report.WriteStr(" + ");
    report.WriteHex(address - ModuleBase(*module));
  }
  report.WriteStr("\r\n");

  Line(report, "Parameters:");
  // The count comes with the record; never past the array.
  const DWORD params = record.NumberParameters < EXCEPTION_MAXIMUM_PARAMETERS
                           ? record.NumberParameters
                           : EXCEPTION_MAXIMUM_PARAMETERS;
  const ULONG_PTR* p = record.ExceptionInformation;
  DWORD next = 0;
  if ((code == EXCEPTION_ACCESS_VIOLATION || code == EXCEPTION_IN_PAGE_ERROR) && params >= 2) {
    report.WriteStr("    Operation: ");
    switch (p[0]) {
    case 0: report.WriteStr("Read"); break;
    case 1: report.WriteStr("Write"); break;
    case 8: report.WriteStr("Data Execution Prevention"); break;
    default:
      report.WriteStr("Unknown (");
      report.WriteNum(p[0]);
      report.WriteStr(")");
    }
    report.WriteStr("\r\n    Adress:    ");
    report.WriteHex(p[1]);
    report.WriteStr("\r\n");
    next = 2;
    if (code == EXCEPTION_IN_PAGE_ERROR && params >= 3) {
      report.WriteStr("    NTSTATUS:  ");
      report.WriteHex(p[2]);
      report.WriteStr("\r\n");
      next = 3;
    }
  } else if (code == kExceptMsvcThrow && params >= 3 && p[0] == kExceptMsvcMagic) {
    WriteMsvcThrow(report, record, modules, count);
    return;
  } else if (code == kExceptGccThrow) {
    exceptGccThrowInfo info;
    if (exceptGccThrowRead(record, info)) {
      WriteGccThrow(report, info, modules, count);
      return;
    }
  }
  for (DWORD i = next; i < params; ++i) {
    report.WriteStr("    Param ");
    report.WriteNum(i + 1);
    report.WriteStr(": ");
    report.WriteHex(p[i]);
    report.WriteStr("\r\n");
  }
}

} // namespace

void exceptWriteSystem(exceptReport& report) {
  WriteCpu(report);
  report.WriteStr("  OS: ");
  Line(report, AtLeastWindows10() ? "at least Windows 10" : "Unknown");
  report.WriteStr("\r\n");
}

void exceptWriteModules(exceptReport& report, const MODULEENTRY32W* modules, uint32_t count) {
  Line(report, "Loaded modules:");
  constexpr DWORD kVersionSize = 64 * 1024;
  const Pages version(kVersionSize);
  for (uint32_t i = 0; i < count; ++i) {
    const MODULEENTRY32W& module = modules[i];
    report.WriteStr("    ");
    report.WriteHex(ModuleBase(module));
    report.WriteStr(" - ");
    report.WriteHex(ModuleBase(module) + module.modBaseSize);
    report.WriteStr(" - ");
    report.WriteWide(module.szModule);
    WriteVersion(report, module.szExePath, version.Get(), kVersionSize);
    report.WriteStr(" - ");
    report.WriteWide(module.szExePath);
    report.WriteStr("\r\n");
  }
}

void exceptWriteThreads(exceptReport& report, HANDLE snapshot, const MODULEENTRY32W* modules,
                        uint32_t count, DWORD faultingThread) {
  const DWORD process = GetCurrentProcessId();
  const DWORD self = GetCurrentThreadId();
  THREADENTRY32 entry = {};
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
    if (entry.th32OwnerProcessID != process || entry.th32ThreadID == self ||
        entry.th32ThreadID == faultingThread)
      continue;
    exceptWriteSeparator(report);
    report.WriteStr("Thread ID: ");
    report.WriteNum(entry.th32ThreadID, 16, 8);
    report.WriteStr(" / ");
    report.WriteNum(entry.th32ThreadID, 10, 10);
    report.WriteStr("  Pri: ");
    WriteDecimal(report, entry.tpBasePri, 2);
    const Handle thread(
        OpenThread(THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID));
    alignas(16) CONTEXT context;
    std::memset(&context, 0, sizeof context);
    context.ContextFlags = CONTEXT_ALL;
    if (thread.Valid() && GetThreadContext(thread.Get(), &context))
      report.WriteContext(&context, modules, count, 32, thread.Get());
    else
      report.WriteStr("\r\n");
  }
}

void exceptWriteRecord(exceptReport& report, const EXCEPTION_RECORD* record,
                       const MODULEENTRY32W* modules, uint32_t count) {
  if (!record)
    return;
  EXCEPTION_RECORD current = *record;
  for (int depth = 0; depth < kExceptRecordChain; ++depth) {
    WriteOneRecord(report, current, modules, count);
    const uintptr_t next = reinterpret_cast<uintptr_t>(current.ExceptionRecord);
    if (!ReadMemory(next, &current, sizeof current))
      break;
  }
}

// ---- The handler.

namespace {

// Writes the report of an exception raised on faultingThread (this thread
// or one that waits for this one), then shows its path; written (may be
// null) is set in between.
void WriteReport(EXCEPTION_POINTERS* info, DWORD faultingThread, HANDLE written = nullptr) {
  exceptReport report;
  if (!report.Open()) {
    if (written)
      SetEvent(written);
    report.Close();
    return;
  }
  exceptWriteSystem(report);
  if (exceptAppVersion[0] != 0) {
    report.WriteStr("Application version: ");
    Line(report, exceptAppVersion);
  }

  {
    AcquireSRWLockExclusive(&symbolLock);
    const HANDLE process = GetCurrentProcess();
    // Source lines are only loaded on request.
    SymSetOptions(SymGetOptions() | SYMOPT_LOAD_LINES);
    const bool symbols = SymInitialize(process, nullptr, TRUE);

    exceptModuleList modules;
    {
      const Handle snapshot(TakeSnapshot());
      if (!snapshot.Valid()) {
        const DWORD error = GetLastError();
        exceptWriteSeparator(report);
        Line(report, "Couldn't create the process snapshot!!!");
        report.WriteStr("  Error code ");
        report.WriteNum(error);
        report.WriteStr(" / ");
        report.WriteNum(error, 16, 8);
        report.WriteStr("\r\n");
      } else {
        modules.Read(snapshot.Get());
        exceptWriteModules(report, modules.Entries(), modules.Count());
        exceptWriteThreads(report, snapshot.Get(), modules.Entries(), modules.Count(),
                           faultingThread);
      }
    }

    exceptWriteRecord(report, info->ExceptionRecord, modules.Entries(), modules.Count());
    report.WriteStr("\r\n");
    report.WriteStr("Exception context:");
    if (info->ContextRecord) {
      const bool here = faultingThread == GetCurrentThreadId();
      const Handle other(here ? nullptr
                              : OpenThread(THREAD_GET_CONTEXT | THREAD_QUERY_INFORMATION, FALSE,
                                           faultingThread));
      report.WriteContext(info->ContextRecord, modules.Entries(), modules.Count(), 32,
                          here ? GetCurrentThread() : other.Get());
    }
    if (symbols)
      SymCleanup(process);
    ReleaseSRWLockExclusive(&symbolLock);
  }

  exceptWriteSeparator(report);
  Line(report, "Memory management:");
  memReport(&report);
  report.CloseFile();
  if (written)
    SetEvent(written);
  report.Close();
}

void Report(EXCEPTION_POINTERS* info) {
  if (!exceptReportHandedOver(info))
    WriteReport(info, GetCurrentThreadId());
}

} // namespace

void exceptWriteHandedReport(EXCEPTION_POINTERS* info, DWORD faultingThread, HANDLE written) {
  const BusyScope busy;
  WriteReport(info, faultingThread, written);
}

exceptHandler::exceptHandler(const char* appVersion) {
  if (appVersion) {
    const size_t length = strnlen(appVersion, sizeof exceptAppVersion - 1);
    std::memcpy(exceptAppVersion, appVersion, length);
    exceptAppVersion[length] = 0;
  }
  SlotsAllocate();
  if (!IsDebuggerPresent()) {
    errorModeBefore_ = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX |
                                    SEM_NOALIGNMENTFAULTEXCEPT | SEM_NOOPENFILEERRORBOX);
    reporterStarted_ = exceptReporterStart();
    vectoredHandler_ = AddVectoredExceptionHandler(1, OnException);
    filterBefore = SetUnhandledExceptionFilter(OnUnhandled);
    if (filterBefore == OnUnhandled)
      filterBefore = nullptr;
  }
  std::set_terminate(TerminateHook);
}

exceptHandler::~exceptHandler() {
  if (!vectoredHandler_)
    return;
  RemoveVectoredExceptionHandler(vectoredHandler_);
  vectoredHandler_ = nullptr;
  // Only our own filter is taken back; one installed after it stays. Before
  // the reporter stops, so that no new report can be handed to it.
  const LPTOP_LEVEL_EXCEPTION_FILTER current = SetUnhandledExceptionFilter(filterBefore);
  if (current != OnUnhandled)
    SetUnhandledExceptionFilter(current);
  filterBefore = nullptr;
  if (reporterStarted_)
    exceptReporterStop();
  reporterStarted_ = false;
  SetErrorMode(errorModeBefore_);
}

LONG CALLBACK exceptHandler::OnException(EXCEPTION_POINTERS* info) {
  // Most exceptions go on to be handled; the code that handles them may
  // still want the error code of the call that failed before.
  const LastErrorKept lastError;
  if (!info || !info->ExceptionRecord || ThreadBusy())
    return EXCEPTION_CONTINUE_SEARCH;
  // A thread out of stack goes straight to its report: the checks would
  // take more than it has.
  if (info->ExceptionRecord->ExceptionCode != EXCEPTION_STACK_OVERFLOW &&
      exceptIsSilent(*info->ExceptionRecord, exceptProgramImage()))
    return EXCEPTION_CONTINUE_SEARCH;
  const BusyScope busy;
  MarkReported(*info->ExceptionRecord);
  Report(info);
  return EXCEPTION_CONTINUE_SEARCH;
}

LONG WINAPI exceptHandler::OnUnhandled(EXCEPTION_POINTERS* info) {
  LONG result = EXCEPTION_CONTINUE_SEARCH;
  // The runtime's filter comes first: it lets an uncaught C++ exception
  // return to the thrower, which then calls the terminate handler.
  if (filterBefore) {
    result = filterBefore(info);
    if (result == EXCEPTION_CONTINUE_EXECUTION)
      return result;
  }
  if (info && info->ExceptionRecord && !ThreadBusy() && !WasReported(*info->ExceptionRecord)) {
    const BusyScope busy;
    MarkReported(*info->ExceptionRecord);
    Report(info);
  }
  // The report has told the user; the error mode asks for no box of the
  // system's after it. Windows keeps to that by itself, Wine would show
  // one (or start its debugger) unless the process ends here.
  if (result == EXCEPTION_CONTINUE_SEARCH && (GetErrorMode() & SEM_NOGPFAULTERRORBOX))
    result = EXCEPTION_EXECUTE_HANDLER;
  return result;
}

void exceptHandler::TerminateHook() {
  OnTerminate();
  std::abort();
}

void exceptHandler::OnTerminate() {
  const std::exception_ptr current = std::current_exception();
  if (!current)
    std::abort();
  bool standard = false;
  char message[1024] = {};
  {
    // Rethrowing to look at the exception is not the program's throw.
    const BusyScope quiet;
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      standard = true;
      if (const char* what = e.what()) {
        const size_t length = strnlen(what, sizeof message - 1);
        std::memcpy(message, what, length);
        message[length] = 0;
      }
    } catch (...) {
    }
  }
  if (!standard)
    return;

  exceptReport report;
  if (report.Open()) {
    WriteCpu(report);
    report.WriteStr("\r\n");
    report.WriteStr("Memory map\n");
    report.CopyFile("/proc/self/maps");
    report.WriteStr("\r\n");
    exceptWriteSeparator(report);
    WriteUtf8AsAnsi(report, message);
    report.WriteStr("\r\n");
  }
  report.Close();
  // The vectored handler turns this into the full report.
  DebugBreak();
}
