// The operating system's wording of an errno value.
#pragma once

#include <string>

namespace zarno {

// "{strerror} (os error {code})", e.g. "No such file or directory (os error 2)".
std::string os_error_text(int code);

}  // namespace zarno
