#include "foundation/fileIOLock.h"

#include <gtest/gtest.h>

namespace {

using fileIOLock::Outcome;

constexpr uint32_t kNone = 0;        // the attributes were read
constexpr uint32_t kDeletePending = 303;
constexpr uint32_t kDiskFull = fileIOLock::kDiskFull;
constexpr uint32_t kUnexpectedNetworkError = fileIOLock::kUnexpectedNetworkError;
constexpr uint32_t kNetworkNameDeleted = fileIOLock::kNetworkNameDeleted;
constexpr uint32_t kNotSupported = 50;
constexpr uint32_t kInvalidParameter = 87;

struct Case {
  uint32_t openError;
  uint32_t attributesError;
  bool retried;
  Outcome expected;
  const char* what;
};

// Several of these states never show under Wine (it reports a deleted lock
// file that another handle keeps as a sharing violation), so they are
// checked here, on every platform.
const Case kCases[] = {
    {fileIOLock::kSharingViolation, kNone, false, Outcome::Busy, "held by another opener"},
    {fileIOLock::kAccessDenied, kNone, false, Outcome::Busy, "let go, not yet deleted"},
    {fileIOLock::kAccessDenied, fileIOLock::kAccessDenied, false, Outcome::Busy,
     "deleted, kept by another program's handle"},
    {fileIOLock::kAccessDenied, kDeletePending, false, Outcome::Busy,
     "deleted, delete pending reported as such"},
    {fileIOLock::kAccessDenied, fileIOLock::kSharingViolation, true, Outcome::Busy,
     "there, attributes unreadable, after a retry"},
    {fileIOLock::kAccessDenied, fileIOLock::kFileNotFound, false, Outcome::Retry,
     "gone between the two looks"},
    {fileIOLock::kAccessDenied, fileIOLock::kPathNotFound, false, Outcome::Retry,
     "its folder gone between the two looks"},
    {fileIOLock::kAccessDenied, fileIOLock::kFileNotFound, true, Outcome::Unavailable,
     "not there and cannot be made"},
    {fileIOLock::kAccessDenied, fileIOLock::kPathNotFound, true, Outcome::Unavailable,
     "no folder to make it in"},
    {fileIOLock::kPathNotFound, fileIOLock::kPathNotFound, false, Outcome::Unavailable,
     "no folder to make it in, at the open"},
    {kDiskFull, kNone, false, Outcome::Busy, "there, its open failed for another reason"},
    {kDiskFull, fileIOLock::kFileNotFound, false, Outcome::Busy,
     "not there, could not be made for a reason that may pass"},
    {fileIOLock::kWriteProtect, fileIOLock::kFileNotFound, false, Outcome::Retry,
     "not there, a write-protected medium"},
    {fileIOLock::kWriteProtect, fileIOLock::kFileNotFound, true, Outcome::Unavailable,
     "cannot be made on a write-protected medium"},
    // A file system or redirector that refuses the lock's flags for good.
    {kNotSupported, fileIOLock::kFileNotFound, false, Outcome::Retry, "not there, not supported"},
    {kNotSupported, fileIOLock::kFileNotFound, true, Outcome::Unavailable,
     "cannot be made where it is not supported"},
    {kInvalidParameter, fileIOLock::kFileNotFound, true, Outcome::Unavailable,
     "cannot be made with flags refused"},
    {kNotSupported, kNone, false, Outcome::Busy, "there, its open not supported"},
    // Settings on a network share: another copy holds the lock file while
    // a passing error fails this one's open.
    {kNetworkNameDeleted, kNone, false, Outcome::Busy, "there, network name gone on its open"},
    {kUnexpectedNetworkError, kNone, false, Outcome::Busy, "there, network error on its open"},
    {kNetworkNameDeleted, kNetworkNameDeleted, false, Outcome::Busy,
     "network gone for both looks: may be there"},
    {kNetworkNameDeleted, fileIOLock::kFileNotFound, false, Outcome::Busy,
     "not there, network error on its open: another copy may make it"},
    {kUnexpectedNetworkError, fileIOLock::kFileNotFound, true, Outcome::Busy,
     "not there, network error on both opens"},
    {fileIOLock::kNameTooLong, fileIOLock::kNameTooLong, false, Outcome::Unavailable,
     "a name too long for any file"},
    // Not there after other errors that may pass: the ones a failed write
    // counts as a full disk, quotas, a network that fails for a moment, a
    // system short of resources, a drive not ready. Another copy may make
    // and hold it meanwhile, at the first look as after the second.
    {fileIOLock::kHandleDiskFull, fileIOLock::kFileNotFound, false, Outcome::Busy,
     "not there, disk full (handle)"},
    {fileIOLock::kNotEnoughMemory, fileIOLock::kFileNotFound, true, Outcome::Busy,
     "not there, not enough memory"},
    {fileIOLock::kOutOfMemory, fileIOLock::kFileNotFound, false, Outcome::Busy,
     "not there, out of memory"},
    {fileIOLock::kNotEnoughQuota, fileIOLock::kFileNotFound, true, Outcome::Busy,
     "not there, not enough quota"},
    {fileIOLock::kDiskQuotaExceeded, fileIOLock::kFileNotFound, false, Outcome::Busy,
     "not there, disk quota exceeded"},
    {fileIOLock::kBadNetPath, fileIOLock::kFileNotFound, true, Outcome::Busy,
     "not there, network path not found"},
    {fileIOLock::kNetworkBusy, fileIOLock::kFileNotFound, false, Outcome::Busy,
     "not there, network busy"},
    {fileIOLock::kNetworkUnreachable, fileIOLock::kFileNotFound, true, Outcome::Busy,
     "not there, network unreachable"},
    {fileIOLock::kHostUnreachable, fileIOLock::kFileNotFound, false, Outcome::Busy,
     "not there, host unreachable"},
    {fileIOLock::kTooManyOpenFiles, fileIOLock::kFileNotFound, true, Outcome::Busy,
     "not there, too many open files"},
    {fileIOLock::kNoSystemResources, fileIOLock::kFileNotFound, false, Outcome::Busy,
     "not there, no system resources"},
    {fileIOLock::kNotReady, fileIOLock::kFileNotFound, true, Outcome::Busy,
     "not there, its drive not ready at the open and ready by the second look"},
};

TEST(FileIOLock, ATakenLockFileInAnyStateIsBusyAndOnlyAMissingOneThatCannotBeMadeIsDoneWithout) {
  for (const Case& c : kCases)
    EXPECT_EQ(fileIOLock::Classify(c.openError, c.attributesError, c.retried), c.expected)
        << c.what;
}

} // namespace
