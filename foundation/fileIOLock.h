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
constexpr uint32_t kAccessDenied = 5;
constexpr uint32_t kSharingViolation = 32;

enum class Outcome {
  Busy,        // another opener has it, or has let go and it is not yet gone
  Unavailable, // not there and cannot be made: the path is opened without it
  Retry,       // gone since the attempt: taken again at once
};

// openError: why the lock file could not be opened or made; attributesError:
// why its attributes could not be read after that (0: they were read);
// retried: this is the attempt made again at once after Retry. A lock file
// that is there in any state (a deleted one that another program's handle
// keeps can neither be opened nor its attributes read) is busy; one that
// was let go of between the two looks is taken again before the path is
// opened without it.
constexpr Outcome Classify(uint32_t openError, uint32_t attributesError, bool retried) {
  if (openError == kSharingViolation)
    return Outcome::Busy;
  if (openError != kAccessDenied)
    return Outcome::Unavailable;
  if (attributesError != kFileNotFound && attributesError != kPathNotFound)
    return Outcome::Busy;
  return retried ? Outcome::Unavailable : Outcome::Retry;
}

} // namespace fileIOLock
