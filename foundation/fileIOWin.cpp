#include "foundation/fileIO.h"

#include <windows.h>

#include "foundation/fileIOLock.h"

namespace {

HANDLE AsHandle(intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

// Creates every missing folder above the file, from the root down. Failures
// are left to the following CreateFileW to notice.
void CreateParentFolders(const std::wstring& path) {
  size_t end = path.size();
  while (end > 0 && !IsSeparator(path[end - 1]))
    --end;
  if (end <= 1)
    return;
  const std::wstring parent = path.substr(0, end - 1);
  for (size_t i = 1; i <= parent.size(); ++i) {
    if (i == parent.size() || IsSeparator(parent[i]))
      CreateDirectoryW(parent.substr(0, i).c_str(), nullptr);
  }
}

bool SetPosition(HANDLE file, uint64_t offset) {
  LARGE_INTEGER position;
  position.QuadPart = static_cast<LONGLONG>(offset);
  return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != 0;
}

// Windows replaces no file that is open, so a holder that saves by putting
// a new file in the place of its own has to let go of its own first. Every
// exclusive opener of a path therefore also holds "path.lock", from before
// it opens the path until it has let go of it, replacement included: an
// opener waiting for it cannot take the old file in between. The lock file
// goes with its last handle, also when its holder dies.
enum class LockResult { Taken, Busy, Unavailable };

static_assert(fileIOLock::kFileNotFound == ERROR_FILE_NOT_FOUND &&
              fileIOLock::kPathNotFound == ERROR_PATH_NOT_FOUND &&
              fileIOLock::kAccessDenied == ERROR_ACCESS_DENIED &&
              fileIOLock::kSharingViolation == ERROR_SHARING_VIOLATION &&
              fileIOLock::kInvalidName == ERROR_INVALID_NAME &&
              fileIOLock::kNameTooLong == ERROR_FILENAME_EXCED_RANGE);
static_assert(fileIOLock::kHandleDiskFull == ERROR_HANDLE_DISK_FULL &&
              fileIOLock::kNotEnoughMemory == ERROR_NOT_ENOUGH_MEMORY &&
              fileIOLock::kNotEnoughQuota == ERROR_NOT_ENOUGH_QUOTA &&
              fileIOLock::kDiskFull == ERROR_DISK_FULL &&
              fileIOLock::kBadNetPath == ERROR_BAD_NETPATH &&
              fileIOLock::kNetworkBusy == ERROR_NETWORK_BUSY &&
              fileIOLock::kNetworkUnreachable == ERROR_NETWORK_UNREACHABLE &&
              fileIOLock::kHostUnreachable == ERROR_HOST_UNREACHABLE &&
              fileIOLock::kTooManyOpenFiles == ERROR_TOO_MANY_OPEN_FILES &&
              fileIOLock::kOutOfMemory == ERROR_OUTOFMEMORY &&
              fileIOLock::kNoSystemResources == ERROR_NO_SYSTEM_RESOURCES &&
              fileIOLock::kNotReady == ERROR_NOT_READY &&
              fileIOLock::kUnexpectedNetworkError == ERROR_UNEXP_NET_ERR &&
              fileIOLock::kNetworkNameDeleted == ERROR_NETNAME_DELETED &&
              fileIOLock::kSemaphoreTimeout == ERROR_SEM_TIMEOUT &&
              fileIOLock::kWriteProtect == ERROR_WRITE_PROTECT);

// 0 when the attributes at path can be read.
DWORD AttributesError(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES ? 0 : GetLastError();
}

LockResult TakeLock(const std::wstring& path, bool wait, ULONGLONG deadline, HANDLE& lock) {
  const std::wstring lockPath = path + L".lock";
  bool retried = false;
  for (;;) {
    lock = CreateFileW(lockPath.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                       OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (lock != INVALID_HANDLE_VALUE)
      return LockResult::Taken;
    const DWORD error = GetLastError();
    const fileIOLock::Outcome outcome = fileIOLock::Classify(
        error, error == ERROR_SHARING_VIOLATION ? 0 : AttributesError(lockPath), retried);
    if (outcome == fileIOLock::Outcome::Unavailable)
      return LockResult::Unavailable;
    retried = outcome == fileIOLock::Outcome::Retry;
    if (retried)
      continue;
    if (!wait || GetTickCount64() >= deadline)
      return LockResult::Busy;
    Sleep(20);
  }
}

} // namespace

void fileIO::NativeOpen(uint32_t waitLimitMs) {
  const uint32_t state = state_.load();
  const bool wait = (state & Wait) != 0;
  const DWORD access = GENERIC_READ | ((state & ReadOnly) ? 0 : GENERIC_WRITE);
  const DWORD share = (state & Exclusive) ? 0 : FILE_SHARE_READ | FILE_SHARE_WRITE;
  const DWORD attributes =
      FILE_ATTRIBUTE_NORMAL | ((state & Unbuffered) ? FILE_FLAG_NO_BUFFERING : 0);
  const ULONGLONG deadline = GetTickCount64() + waitLimitMs;
  HANDLE lock = INVALID_HANDLE_VALUE;
  if (state & Exclusive) {
    if (state & Create)
      CreateParentFolders(path_); // where the lock file goes
    // A reader still kept out at the bound reads without it: a replacement
    // puts the whole new file in place at once, and a writer holds the file
    // itself unshared as well. Failing would leave the reader's defaults to
    // be saved over the file.
    if (TakeLock(path_, wait, deadline, lock) == LockResult::Busy && !(state & ReadOnly))
      return;
  }
  const auto fail = [lock] {
    if (lock != INVALID_HANDLE_VALUE)
      CloseHandle(lock);
  };
  HANDLE file = INVALID_HANDLE_VALUE;
  uint32_t status = Opened | Existed;
  for (;;) {
    file = CreateFileW(path_.c_str(), access, share, nullptr, OPEN_EXISTING, attributes, nullptr);
    if (file != INVALID_HANDLE_VALUE || !wait || GetLastError() != ERROR_SHARING_VIOLATION ||
        GetTickCount64() >= deadline)
      break;
    Sleep(20);
  }
  if (file == INVALID_HANDLE_VALUE && (state & Create)) {
    CreateParentFolders(path_);
    file = CreateFileW(path_.c_str(), access, share, nullptr, CREATE_NEW, attributes, nullptr);
    status = Opened;
  }
  if (file == INVALID_HANDLE_VALUE) {
    fail();
    return;
  }
  if (state & Exclusive) {
    // Polled rather than blocking, so that the wait has the same bound as
    // the open; without Wait the outcome does not matter, as the share
    // mode already keeps everyone else out.
    for (;;) {
      OVERLAPPED at = {};
      if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 100, 0, &at) ||
          !wait)
        break;
      if (GetTickCount64() >= deadline) {
        CloseHandle(file);
        fail();
        return;
      }
      Sleep(20);
    }
  }
  handle_ = reinterpret_cast<intptr_t>(file);
  lock_ = reinterpret_cast<intptr_t>(lock);
  LARGE_INTEGER size;
  if (GetFileSizeEx(file, &size))
    size_ = static_cast<uint64_t>(size.QuadPart);
  state_.fetch_or(status);
}

void fileIO::NativeClose() {
  HANDLE file = AsHandle(handle_);
  if (state_.load() & Exclusive)
    UnlockFile(file, 0, 0, 100, 0);
  CloseHandle(file);
  handle_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
  if (AsHandle(lock_) != INVALID_HANDLE_VALUE)
    CloseHandle(AsHandle(lock_));
  lock_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE);
}

uint32_t fileIO::NativeRead(uint64_t offset, void* buffer, uint32_t length) {
  HANDLE file = AsHandle(handle_);
  DWORD got = 0;
  if (!SetPosition(file, offset) || !ReadFile(file, buffer, length, &got, nullptr))
    return 0;
  return got;
}

bool fileIO::NativeWrite(uint64_t offset, const void* buffer, uint32_t length, uint32_t& written,
                         bool& diskFull) {
  HANDLE file = AsHandle(handle_);
  DWORD put = 0;
  if (!SetPosition(file, offset) || !WriteFile(file, buffer, length, &put, nullptr)) {
    const DWORD error = GetLastError();
    diskFull = fileIOLock::DiskFull(error);
    written = 0;
    return false;
  }
  written = put;
  return true;
}

bool fileIO::NativeTruncate(uint64_t offset) {
  HANDLE file = AsHandle(handle_);
  return SetPosition(file, offset) && SetEndOfFile(file);
}

bool fileIO::NativeFlush() { return FlushFileBuffers(AsHandle(handle_)) != 0; }

// An open file cannot be replaced here: it is released first, its lock
// file only once the new file is in place. An opener that does not take
// the lock (another program) keeps the path busy until it is done.
bool fileIO::NativeReplace(const std::wstring& from, uint32_t waitLimitMs) {
  const HANDLE lock = AsHandle(lock_);
  lock_ = reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE); // kept past the close
  NativeClose();
  const ULONGLONG deadline = GetTickCount64() + waitLimitMs;
  bool replaced = false;
  for (;;) {
    replaced = MoveFileExW(from.c_str(), path_.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (replaced)
      break;
    const DWORD error = GetLastError();
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) ||
        GetTickCount64() >= deadline)
      break;
    Sleep(20);
  }
  // Still holding the lock: once it is let go, the next opener may be
  // writing a new file of that name.
  if (!replaced)
    DeleteFileW(from.c_str());
  if (lock != INVALID_HANDLE_VALUE)
    CloseHandle(lock);
  return replaced;
}

bool fileIO::PathExists(const std::wstring& path) {
  return !path.empty() && GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool fileIO::PathSize(const std::wstring& path, uint64_t& size) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    return false;
  size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  return true;
}

bool fileIO::PathDelete(const std::wstring& path) {
  return !path.empty() && DeleteFileW(path.c_str());
}

bool fileIO::PathRename(const std::wstring& from, const std::wstring& to) {
  return !from.empty() && !to.empty() && MoveFileW(from.c_str(), to.c_str());
}

bool fileIO::PathCopy(const std::wstring& from, const std::wstring& to) {
  return !from.empty() && !to.empty() && CopyFileW(from.c_str(), to.c_str(), FALSE);
}
