// Environment variables. A value that is not valid UTF-8 counts as unset everywhere.
#pragma once

#include <optional>
#include <string>

namespace zarno {

// The variable's value, or nothing when it is unset or not valid UTF-8. An empty value is a value.
std::optional<std::string> env_get(const char* name);

// True when the variable is set at all (whatever its bytes).
bool env_is_set(const char* name);

// Sets the variable. Not thread-safe with respect to other environment access: call it only
// during start-up, before other threads exist, or in tests.
void env_set(const char* name, const std::string& value);

}  // namespace zarno
