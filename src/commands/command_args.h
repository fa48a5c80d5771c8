// The arguments of one command call, extracted from the call's body by the command's table row.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "commands/command_table.h"
#include "platform/desktop_shell.h"
#include "platform/page_call.h"
#include "util/result.h"

namespace zarno::commands {

class CommandArgs {
 public:
  using Value = std::variant<std::string, uint64_t, int32_t, int64_t, bool>;

  // Accessors for the keys of the command's table row. Asking for a key the row does not list, or
  // with another type, throws std::logic_error (a programming fault, reported as the call's error).
  const std::string& text(std::string_view key) const;
  uint64_t u64(std::string_view key) const;
  int32_t i32(std::string_view key) const;
  int64_t i64(std::string_view key) const;
  // An optional key of the row: its value when the call gave one.
  std::optional<int64_t> optional_i64(std::string_view key) const;
  std::optional<bool> optional_bool(std::string_view key) const;
  // The shell whose window sent the call; the command's row must list `app`.
  platform::DesktopShell& shell() const;

 private:
  friend Result<CommandArgs> extract_args(const CommandSpec&, const platform::InvokeRequest&);
  const Value& find(std::string_view key) const;
  const Value* find_optional(std::string_view key) const;
  std::vector<std::pair<std::string_view, Value>> values_;
  platform::DesktopShell* shell_ = nullptr;
};

// Extracts the arguments of `spec` from `request` in table order; the first refusal is the error:
//   "command {} missing required key {}"
//   "command {} expected a value for key {} but the IPC call used a bytes payload"
//   "invalid args `{}` for command `{}`: {}" (wrong JSON type, null, or an integer out of range)
// Keys the command does not take are ignored; an optional key that is absent or null is left out.
Result<CommandArgs> extract_args(const CommandSpec& spec, const platform::InvokeRequest& request);

}  // namespace zarno::commands
