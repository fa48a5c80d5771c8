// The computer's host name, as the operating system reports it.
#pragma once

#include <functional>
#include <string>

#include "util/result.h"

namespace zarno::platform {

// The host name without any domain part, as UTF-8 (ill-formed bytes become U+FFFD), or the
// operating system's error text. Thread-safe.
Result<std::string> host_name();

// Replaces the source of host_name() for the whole process (tests); an empty function restores
// the system's. Not to be called while other threads use host_name().
void set_host_name_source(std::function<Result<std::string>()> source);

}  // namespace zarno::platform
