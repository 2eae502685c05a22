#include "foundation/exceptReport.h"

#include <unistd.h>

#include <cerrno>

bool exceptReport::WriteFileBytes(const char* data, size_t size) {
  const int fd = static_cast<int>(file_);
  // Pipes and signals may cut a write short; go on with the rest.
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}
