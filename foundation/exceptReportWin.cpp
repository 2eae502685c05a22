// windows.h comes first: the headers below need it, and after
// exceptReport.h it would rename the report's CopyFile member.
#include <windows.h>
#include <dbghelp.h>
#include <tlhelp32.h>

#include <cstring>

#include "foundation/exceptHandler.h"
#include "foundation/exceptReport.h"

namespace {

// UTF-8 text as UTF-16 in a buffer of the caller; empty when it does not
// fit (no report path or caption is longer than its buffer).
void ToWide(const char* text, wchar_t* wide, int size) {
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, size) <= 0)
    wide[0] = 0;
}

// UTF-16 text as UTF-8 into value (size bytes); its length, or 0 when it
// does not fit whole.
size_t ToUtf8(const wchar_t* text, char* value, size_t size) {
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, value, static_cast<int>(size),
                                        nullptr, nullptr);
  if (bytes <= 0) {
    value[0] = 0;
    return 0;
  }
  return static_cast<size_t>(bytes - 1);
}

// The texts are UTF-8: a path may hold characters that the ANSI code page
// has not.
int ShowBox(const char* text, const char* caption) {
  wchar_t wideText[exceptReport::kPathSize];
  wchar_t wideCaption[128];
  ToWide(text, wideText, exceptReport::kPathSize);
  ToWide(caption, wideCaption, 128);
  return MessageBoxW(nullptr, wideText, wideCaption, MB_ICONWARNING);
}

// A box shown from a thread of its own. In pages of their own: the heap may
// be the failing part, and a box thread that starts too late still reads
// it after the report has gone.
struct BoxRequest {
  const char* text;
  const char* caption;
  volatile LONG state; // kBoxWaiting, then kBoxShown or kBoxAbandoned
};
constexpr LONG kBoxWaiting = 0;
constexpr LONG kBoxShown = 1;
constexpr LONG kBoxAbandoned = 2;
// How long a box thread may take to start before the box is shown on the
// calling thread after all.
constexpr DWORD kBoxStartMs = 10000;

DWORD WINAPI BoxThread(void* parameter) {
  auto* request = static_cast<BoxRequest*>(parameter);
  if (InterlockedCompareExchange(&request->state, kBoxShown, kBoxWaiting) == kBoxWaiting)
    exceptReportBox(request->text, request->caption);
  return 0;
}

// The box runs a message loop. On the thread that crashed that loop would
// run the program (its posted work, paints) while the faulting code still
// holds its locks: the box comes from a thread that owns no window, and
// this one waits. A thread cannot start while this one holds the loader
// lock (a fault in a library's start-up code); then the box is shown here.
void ShowBoxAside(const char* text, const char* caption) {
  auto* request = static_cast<BoxRequest*>(
      VirtualAlloc(nullptr, sizeof(BoxRequest), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (request) {
    request->text = text;
    request->caption = caption;
    request->state = kBoxWaiting;
  }
  const HANDLE thread =
      request ? CreateThread(nullptr, 0, BoxThread, request, 0, nullptr) : nullptr;
  if (!thread) {
    if (request)
      VirtualFree(request, 0, MEM_RELEASE);
    exceptReportBox(text, caption);
    return;
  }
  bool abandoned = false;
  if (WaitForSingleObject(thread, kBoxStartMs) == WAIT_TIMEOUT) {
    abandoned = InterlockedCompareExchange(&request->state, kBoxAbandoned, kBoxWaiting) ==
                kBoxWaiting;
    if (!abandoned)
      WaitForSingleObject(thread, INFINITE); // the box is up: the user closes it
  }
  CloseHandle(thread);
  if (abandoned) {
    exceptReportBox(text, caption); // the request stays for the late thread
    return;
  }
  VirtualFree(request, 0, MEM_RELEASE);
}

// Copies value (length bytes) and a trailing "\" into folder when both fit
// below the limit of a report path; false otherwise.
bool FolderSet(char* folder, size_t size, const char* value, size_t length) {
  if (length == 0 || length >= exceptReport::kPathSize - 1)
    return false;
  const bool slash = value[length - 1] == '\\';
  if (length + (slash ? 0 : 1) + 1 > size)
    return false;
  std::memcpy(folder, value, length);
  if (!slash)
    folder[length++] = '\\';
  folder[length] = 0;
  return true;
}

// The "Personal" value of an HKCU subkey: REG_SZ, or with expandable also
// REG_EXPAND_SZ (expanded). Zero-terminated UTF-8 in value; its length or 0.
// Read in UTF-16: a folder may hold characters outside the ANSI code page.
size_t ReadPersonal(const char* subkey, bool expandable, char* value, size_t size) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS)
    return 0;
  wchar_t raw[exceptReport::kPathSize];
  DWORD type = 0;
  DWORD bytes = sizeof raw;
  const LSTATUS status =
      RegQueryValueExW(key, L"Personal", nullptr, &type, reinterpret_cast<BYTE*>(raw), &bytes);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || bytes > sizeof raw)
    return 0;
  // The registry does not promise a terminator.
  const size_t length = wcsnlen(raw, bytes / sizeof(wchar_t));
  if (length >= exceptReport::kPathSize)
    return 0;
  raw[length] = 0;
  if (type == REG_SZ)
    return ToUtf8(raw, value, size);
  if (type != REG_EXPAND_SZ || !expandable)
    return 0;
  wchar_t expanded[exceptReport::kPathSize];
  const DWORD units = ExpandEnvironmentStringsW(raw, expanded, exceptReport::kPathSize);
  if (units == 0 || units > exceptReport::kPathSize)
    return 0;
  return ToUtf8(expanded, value, size);
}

} // namespace

int (*exceptReportBox)(const char* text, const char* caption) = ShowBox;

void exceptReportFolder(char* folder, size_t size, const char* shellFolders,
                        const char* userShellFolders) {
  if (size < 2) {
    if (size == 1)
      folder[0] = 0;
    return;
  }
  char value[exceptReport::kPathSize];
  // "Shell Folders" holds the expanded path. A profile whose shell has not
  // filled it in yet still has the expandable one under "User Shell Folders".
  size_t length = ReadPersonal(shellFolders, false, value, sizeof value);
  if (length == 0 && userShellFolders)
    length = ReadPersonal(userShellFolders, true, value, sizeof value);
  if (!FolderSet(folder, size, value, length)) {
    folder[0] = '\\';
    folder[1] = 0;
  }
}

bool exceptReport::WriteFileBytes(const char* data, size_t size) {
  HANDLE file = reinterpret_cast<HANDLE>(file_);
  // WriteFile takes a 32-bit count.
  while (size > 0) {
    const DWORD chunk = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written != chunk)
      return false;
    data += chunk;
    size -= chunk;
  }
  return true;
}

void exceptReport::CloseOwnedFile() {
  if (ownsFile_ && file_ != kNoFile)
    CloseHandle(reinterpret_cast<HANDLE>(file_));
  if (ownsFile_)
    file_ = kNoFile;
  ownsFile_ = false;
}

bool exceptReport::Open() {
  char folder[kPathSize];
  exceptReportFolder(folder, sizeof folder);
  return OpenIn(folder);
}

bool exceptReport::OpenIn(const char* folderPrefix) {
  CloseOwnedFile();
  file_ = kNoFile;
  created_ = false;
  buffer_ = nullptr;
  capacity_ = used_ = 0;

  const size_t prefix = folderPrefix ? strnlen(folderPrefix, kPathSize - 1) : 0;
  if (prefix > 0)
    std::memcpy(path_, folderPrefix, prefix);
  path_[prefix] = 0;

  wchar_t wideModule[kPathSize];
  const DWORD moduleLength = GetModuleFileNameW(nullptr, wideModule, kPathSize);
  char module[kPathSize];
  const bool moduleKnown = moduleLength > 0 && moduleLength < kPathSize &&
                           ToUtf8(wideModule, module, sizeof module) > 0;
  SYSTEMTIME now;
  GetSystemTime(&now);
  const exceptReportTime utc{now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond};
  exceptReportName(path_, sizeof path_, moduleKnown ? module : nullptr, utc,
                   exceptReportCounter.fetch_add(1));

  wchar_t widePath[kPathSize];
  ToWide(path_, widePath, kPathSize);
  const HANDLE file = CreateFileW(widePath, GENERIC_ALL, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  file_ = reinterpret_cast<intptr_t>(file);
  ownsFile_ = true;
  created_ = true;
  return true;
}

void exceptReport::CloseFile() {
  CloseOwnedFile();
}

void exceptReport::Close() {
  CloseFile();
  ShowBoxAside(path_, created_ ? "Exception report written to file"
                               : "Could not create exception report file!");
}

bool exceptReport::CopyFile(const char* path) {
  wchar_t widePath[kPathSize];
  ToWide(path, widePath, kPathSize);
  const HANDLE file = CreateFileW(widePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return false;
  bool ok = true;
  char chunk[4096];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) {
    if (!Write(chunk, got)) {
      ok = false;
      break;
    }
  }
  CloseHandle(file);
  return ok;
}

bool exceptReport::WriteWide(const wchar_t* text) {
  if (!text)
    return true;
  // In pieces, so that no length limits the text; a piece never ends
  // between the two halves of a surrogate pair.
  constexpr size_t kPiece = 256;
  size_t length = wcslen(text);
  while (length > 0) {
    size_t count = length < kPiece ? length : kPiece;
    if (count < length && text[count - 1] >= 0xD800 && text[count - 1] <= 0xDBFF)
      --count;
    char ansi[kPiece * 4];
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(count), ansi,
                                          sizeof ansi, nullptr, nullptr);
    if (bytes <= 0 || !Write(ansi, static_cast<size_t>(bytes)))
      return false;
    text += count;
    length -= count;
  }
  return true;
}

namespace {

bool InModule(const MODULEENTRY32W& module, uint64_t address) {
  const uint64_t base = reinterpret_cast<uintptr_t>(module.modBaseAddr);
  return address >= base && address - base < module.modBaseSize;
}

bool InAnyModule(const MODULEENTRY32W* modules, uint32_t count, uint64_t address) {
  for (uint32_t i = 0; i < count; ++i)
    if (InModule(modules[i], address))
      return true;
  return false;
}

struct RegisterField {
  const char* label;
  uint64_t value;
};

// Writes label and value pairs; false at the first failed write.
template <size_t N>
bool WriteFields(exceptReport& report, const RegisterField (&fields)[N], unsigned digits) {
  for (const RegisterField& field : fields)
    if (!report.WriteStr(field.label) || !report.WriteNum(field.value, 16, digits))
      return false;
  return true;
}

} // namespace

void exceptReport::WriteContext(const _CONTEXT* context, const tagMODULEENTRY32W* modules,
                                uint32_t moduleCount, uint32_t stackWords, void* thread) {
  const CONTEXT& c = *context;
  WriteStr("\r\n\r\n");

  WriteStr("    Integer registers:");
  const RegisterField integers[] = {
      {"\r\n      RAX=", c.Rax}, {"  RBX=", c.Rbx}, {"  RCX=", c.Rcx},
      {"\r\n      RDX=", c.Rdx}, {"  RSI=", c.Rsi}, {"  RDI=", c.Rdi},
      {"\r\n      RBP=", c.Rbp}, {"  R8 =", c.R8},  {"  R9 =", c.R9},
      {"\r\n      R10=", c.R10}, {"  R11=", c.R11}, {"  R12=", c.R12},
      {"\r\n      R13=", c.R13}, {"  R14=", c.R14}, {"  R15=", c.R15},
  };
  WriteFields(*this, integers, 16);
  WriteStr("\r\n");

  WriteStr("    Segment registers:");
  const RegisterField segments[] = {
      {"\r\n      DS=", c.SegDs}, {"  ES=", c.SegEs}, {"  FS=", c.SegFs}, {"  GS=", c.SegGs}};
  WriteFields(*this, segments, 4);
  WriteStr("\r\n");

  WriteStr("    Debug registers:");
  const RegisterField debug[] = {{"\r\n      DR0=", c.Dr0}, {"  DR1=", c.Dr1}, {"  DR2=", c.Dr2},
                                 {"\r\n      DR3=", c.Dr3}, {"  DR6=", c.Dr6}, {"  DR7=", c.Dr7}};
  WriteFields(*this, debug, 16);
  WriteStr("\r\n");

  WriteStr("    Control registers:");
  const RegisterField pointers[] = {{"\r\n      RSP=", c.Rsp}, {"  RIP=", c.Rip}};
  const RegisterField flags[] = {{"\r\n      EFLAGS=", c.EFlags}};
  const RegisterField selectors[] = {{"  CS=", c.SegCs}, {"  SS=", c.SegSs}};
  if (WriteFields(*this, pointers, 16) && WriteFields(*this, flags, 8))
    WriteFields(*this, selectors, 4);
  WriteStr("\r\n");

  WriteStr("    Floating point registers:");
  for (unsigned i = 0; i < 16; ++i) {
    const M128A& xmm = c.FltSave.XmmRegisters[i];
    if (i % 2 == 0 && !WriteStr("\r\n    "))
      break;
    if (!WriteStr("  XMM") || !WriteNum(i) || !WriteStr(i < 10 ? "= " : "=") ||
        !WriteHex(static_cast<uint64_t>(xmm.High)) || !WriteHex(xmm.Low))
      break;
  }
  WriteStr("\r\n");

  if (c.Rsp == 0)
    return;
  WriteStr("    Stack ");
  WriteHex(c.Rsp);
  for (uint32_t i = 0; i < stackWords; ++i) {
    uint64_t word = 0;
    SIZE_T got = 0;
    const uint64_t at = c.Rsp + 8ull * i;
    if (!ReadProcessMemory(GetCurrentProcess(), reinterpret_cast<const void*>(at), &word,
                           sizeof word, &got) ||
        got != sizeof word)
      break;
    if (i % 4 == 0 && !WriteStr("\r\n    "))
      break;
    if (!WriteStr(InAnyModule(modules, moduleCount, word) ? " *" : "  ") || !WriteHex(word))
      break;
  }
  WriteStr("\r\n");

  WriteStr("    Backtrace\r\n");
  WriteBacktrace(context, modules, moduleCount, thread);
}

void exceptReport::WriteBacktrace(const _CONTEXT* context, const tagMODULEENTRY32W* modules,
                                  uint32_t moduleCount, void* thread) {
  const HANDLE process = GetCurrentProcess();
  CONTEXT walk = *context; // the walk changes it
  STACKFRAME64 frame = {};
  frame.AddrPC.Offset = context->Rip;
  frame.AddrPC.Mode = AddrModeFlat;
  frame.AddrFrame.Offset = context->Rbp;
  frame.AddrFrame.Mode = AddrModeFlat;
  frame.AddrStack.Offset = context->Rsp;
  frame.AddrStack.Mode = AddrModeFlat;

  // A damaged stack can lead the walk in circles.
  constexpr int kMaxFrames = 256;
  uint64_t lastPc = ~0ull;
  uint64_t lastStack = ~0ull;
  for (int n = 0; n < kMaxFrames; ++n) {
    const uint64_t pc = frame.AddrPC.Offset;
    // The first step of some walkers reports the starting frame again.
    if (pc != lastPc || frame.AddrStack.Offset != lastStack) {
      lastPc = pc;
      lastStack = frame.AddrStack.Offset;
      if (pc == 0) {
        WriteStr("      (No symbols)\r\n");
      } else {
        WriteStr("      ");
        alignas(SYMBOL_INFO) char symbolSpace[sizeof(SYMBOL_INFO) + 1024];
        SYMBOL_INFO* symbol = reinterpret_cast<SYMBOL_INFO*>(symbolSpace);
        std::memset(symbol, 0, sizeof(SYMBOL_INFO));
        symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
        symbol->MaxNameLen = 1024;
        DWORD64 displacement = 0;
        if (SymFromAddr(process, pc, &displacement, symbol)) {
          symbol->Name[symbol->MaxNameLen - 1] = 0;
          WriteStr(symbol->Name);
          WriteStr(" + ");
          WriteHex(displacement);
        } else if (InAnyModule(modules, moduleCount, pc)) {
          bool first = true;
          for (uint32_t i = 0; i < moduleCount; ++i) {
            if (!InModule(modules[i], pc))
              continue;
            if (!first)
              WriteStr(", ");
            first = false;
            WriteWide(modules[i].szModule);
            WriteStr(" + ");
            WriteHex(pc - reinterpret_cast<uintptr_t>(modules[i].modBaseAddr));
          }
        } else {
          WriteStr("No symbol info for address ");
          WriteHex(pc);
        }
        WriteStr("\r\n");

        IMAGEHLP_LINE64 line = {};
        line.SizeOfStruct = sizeof line;
        DWORD lineDisplacement = 0;
        if (SymGetLineFromAddr64(process, pc, &lineDisplacement, &line) && line.FileName) {
          WriteStr("          ");
          WriteStr(line.FileName);
          WriteStr(":");
          WriteNum(line.LineNumber);
          WriteStr(" + ");
          WriteNum(lineDisplacement, 16, 8);
          WriteStr("\r\n");
        }
      }
    }
    if (!StackWalk64(IMAGE_FILE_MACHINE_AMD64, process, static_cast<HANDLE>(thread), &frame, &walk,
                     nullptr, SymFunctionTableAccess64, SymGetModuleBase64, nullptr) ||
        frame.AddrReturn.Offset == 0)
      break;
  }
}
