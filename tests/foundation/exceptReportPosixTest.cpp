/*
 * Checks that an exceptReport given a POSIX file descriptor through FileSet writes its formatted
 * text into that file, and that a write returns false when the descriptor cannot be written or has
 * been closed.
 */
#include "foundation/exceptReport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// Rewinds first, because the report's writes left the shared file offset at the end, then reads
// until read returns 0 at end of file or -1 on error.
std::string ReadAll(int fd) {
  std::string text;
  char chunk[256];
  lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = read(fd, chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<size_t>(n));
  return text;
}

TEST(ExceptReportPosix, WritesToAFileDescriptor) {
  char path[] = "/tmp/exceptReportXXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Unlinking at once leaves the file reachable only through fd, so it disappears when fd is
  // closed, even if a failed check ends the test early.
  unlink(path);
  exceptReport report;
  report.FileSet(fd);
  EXPECT_TRUE(report.IsOpen());
  EXPECT_TRUE(report.WriteStr("Memory management:\r\n"));
  EXPECT_TRUE(report.WriteHex(0xABCDEF));
  EXPECT_TRUE(report.WriteNum(42, 10, 4));
  EXPECT_EQ(ReadAll(fd), "Memory management:\r\n0000000000ABCDEF0042");
  close(fd);
}

TEST(ExceptReportPosix, FailedWriteReturnsFalse) {
  // Opened for reading only.
  const int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  exceptReport report;
  report.FileSet(fd);
  EXPECT_FALSE(report.WriteStr("x"));
  close(fd);
  // Once fd is closed the same write fails again.
  EXPECT_FALSE(report.WriteStr("x")) << "closed descriptor";
}

} // namespace
