/*
 * Gives the report its POSIX file output. file_ holds a file descriptor, and each write loops
 * until every byte is out. CopyFile reads another file in 4096-byte chunks through Write, so
 * either target can take it.
 */
#include "foundation/exceptReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool exceptReport::WriteFileBytes(const char* data, size_t size) {
  const int fd = static_cast<int>(file_);
  // Pipes and signals may cut a write short; go on with the rest.
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    // A write cut short by a signal is retried. A zero-byte write counts as failure, so the loop
    // cannot spin.
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

void exceptReport::CloseOwnedFile() {
  // Only a file this report owns is closed; a descriptor given to FileSet stays open for its
  // caller.
  if (ownsFile_ && file_ != kNoFile)
    close(static_cast<int>(file_));
  ownsFile_ = false;
}

bool exceptReport::CopyFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  bool ok = true;
  char chunk[4096];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      break;
    if (!Write(chunk, static_cast<size_t>(got))) {
      ok = false;
      break;
    }
  }
  close(fd);
  return ok;
}
