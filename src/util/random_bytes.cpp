#include "util/random_bytes.h"

#include <sys/random.h>

#include <cerrno>

namespace zarno {

int fill_random_bytes(void* out, size_t size) {
  auto* bytes = static_cast<unsigned char*>(out);
  size_t filled = 0;
  while (filled < size) {
    const ssize_t got = ::getrandom(bytes + filled, size - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    filled += static_cast<size_t>(got);
  }
  return 0;
}

}  // namespace zarno
