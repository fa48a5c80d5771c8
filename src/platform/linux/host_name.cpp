#include "platform/host_name.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "util/os_error.h"
#include "util/utf8.h"

namespace zarno::platform {
namespace {

std::function<Result<std::string>()>& host_name_source() {
  static std::function<Result<std::string>()> fn;
  return fn;
}

Result<std::string> system_host_name() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return Error{os_error_text(errno)};
  std::string name(buf);
  // Only the host part, as a DNS host name without domain.
  if (const auto dot = name.find('.'); dot != std::string::npos) name.resize(dot);
  return utf8_lossy(name);
}

}  // namespace

Result<std::string> host_name() {
  if (const auto& fn = host_name_source()) return fn();
  return system_host_name();
}

void set_host_name_source(std::function<Result<std::string>()> fn) { host_name_source() = std::move(fn); }

}  // namespace zarno::platform
