// What an exclusive opener on Windows makes of a failed attempt to take the
// lock file ("path.lock") that keeps other openers out while it holds and
// replaces the path. Platform-neutral, so that every case is tested where
// the system shows only some of them.
#pragma once

#include <cstdint>

namespace fileIOLock {

// The Win32 error numbers involved.
constexpr uint32_t kFileNotFound = 2;
constexpr uint32_t kPathNotFound = 3;
constexpr uint32_t kTooManyOpenFiles = 4;
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kNotEnoughMemory = 8;
constexpr uint32_t kOutOfMemory = 14;
constexpr uint32_t kWriteProtect = 19;
constexpr uint32_t kNotReady = 21;
constexpr uint32_t kHandleDiskFull = 39;
constexpr uint32_t kBadNetPath = 53;
constexpr uint32_t kNetworkBusy = 54;
constexpr uint32_t kUnexpectedNetworkError = 59;
constexpr uint32_t kNetworkNameDeleted = 64;
constexpr uint32_t kDiskFull = 112;
constexpr uint32_t kSemaphoreTimeout = 121;
constexpr uint32_t kSharingViolation = 32;
constexpr uint32_t kInvalidName = 123;
constexpr uint32_t kNameTooLong = 206;
constexpr uint32_t kNetworkUnreachable = 1231;
constexpr uint32_t kHostUnreachable = 1232;
constexpr uint32_t kDiskQuotaExceeded = 1295; // not in every SDK
constexpr uint32_t kNoSystemResources = 1450;
constexpr uint32_t kNotEnoughQuota = 1816;

enum class Outcome {
  Busy,        // another opener has it, or has let go and it is not yet gone
  Unavailable, // not there and cannot be made: the path is opened without it
  Retry,       // not there: made once more at once
};

// What a failed write counts as a full disk.
constexpr bool DiskFull(uint32_t error) {
  return error == kHandleDiskFull || error == kNotEnoughMemory || error == kNotEnoughQuota;
}

// Errors that may pass: a network that fails for a moment, a full disk or
// quota, a system short of resources, a drive not ready yet.
constexpr bool Passing(uint32_t error) {
  switch (error) {
  case kUnexpectedNetworkError:
  case kNetworkNameDeleted:
  case kSemaphoreTimeout:
  case kBadNetPath:
  case kNetworkBusy:
  case kNetworkUnreachable:
  case kHostUnreachable:
  case kDiskFull:
  case kDiskQuotaExceeded:
  case kTooManyOpenFiles:
  case kOutOfMemory:
  case kNoSystemResources:
  case kNotReady:
    return true;
  default:
    return DiskFull(error);
  }
}

// No file can be there: it or its folder is missing, or no file can have
// its name.
constexpr bool Absent(uint32_t error) {
  return error == kFileNotFound || error == kPathNotFound || error == kInvalidName ||
         error == kNameTooLong;
}

// openError: why the lock file could not be opened or made; attributesError:
// why its attributes could not be read after that (0: they were read);
// retried: this is the attempt made again at once after Retry. Whatever
// kept it from being opened (another opener, a deleted one that another
// program's handle keeps, a passing network error), a lock file that is
// there, or may be, is busy: going without it would let two openers
// replace the path at once. So is one that is not there when its open
// failed for a reason that may pass (a network error, a full disk), as
// another copy may make and hold it meanwhile. One that is not there and
// cannot be made here (a folder, medium or file system that refuses it) is
// done without, once it was made once more (it may have gone between the
// two looks); where no file can be, at once.
constexpr Outcome Classify(uint32_t openError, uint32_t attributesError, bool retried) {
  if (openError == kSharingViolation || !Absent(attributesError) || Passing(openError))
    return Outcome::Busy;
  if (Absent(openError))
    return Outcome::Unavailable;
  return retried ? Outcome::Unavailable : Outcome::Retry;
}

} // namespace fileIOLock
