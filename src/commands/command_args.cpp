#include "commands/command_args.h"

#include <fmt/format.h>

#include <limits>
#include <stdexcept>

#include "util/debug_quote.h"

namespace zarno::commands {
namespace {

using nlohmann::json;

// The value as the reader's mismatch messages name it.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", v.get<bool>());
    case json::value_t::number_integer:
      return fmt::format("integer `{}`", v.get<int64_t>());
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", v.get<uint64_t>());
    case json::value_t::number_float: {
      std::string text = fmt::format("{}", v.get<double>());
      if (text.find_first_of(".eEn") == std::string::npos) text += ".0";
      return fmt::format("floating point `{}`", text);
    }
    case json::value_t::string:
      return "string " + debug_quote(v.get_ref<const std::string&>());
    case json::value_t::array:
      return "sequence";
    case json::value_t::object:
      return "map";
    case json::value_t::binary:
      return "byte array";
    case json::value_t::discarded:
      break;
  }
  return "unknown value";
}

std::string_view expected_name(ArgType type) {
  switch (type) {
    case ArgType::kText:
      return "a string";
    case ArgType::kU64:
      return "u64";
    case ArgType::kI32:
      return "i32";
    case ArgType::kI64:
      return "i64";
    case ArgType::kBool:
      return "a boolean";
    case ArgType::kState:
    case ArgType::kApp:
      break;
  }
  return "a value";
}

std::string invalid_type(const json& v, ArgType type) {
  return fmt::format("invalid type: {}, expected {}", describe(v), expected_name(type));
}

std::string invalid_value(const json& v, ArgType type) {
  return fmt::format("invalid value: {}, expected {}", describe(v), expected_name(type));
}

// The integer as a value of type T, or the reader's mismatch text.
template <typename T>
Result<CommandArgs::Value> read_integer(const json& v, ArgType type) {
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > static_cast<uint64_t>(hi)) return Error{invalid_value(v, type)};
    return CommandArgs::Value(static_cast<T>(u));
  }
  if (v.is_number_integer()) {
    int64_t i = v.get<int64_t>();
    if (i < 0 && lo == 0) return Error{invalid_value(v, type)};
    if constexpr (lo != 0) {
      if (i < static_cast<int64_t>(lo) || i > static_cast<int64_t>(hi))
        return Error{invalid_value(v, type)};
    }
    return CommandArgs::Value(static_cast<T>(i));
  }
  return Error{invalid_type(v, type)};
}

// The argument of a page-supplied type, or the reader's mismatch text.
Result<CommandArgs::Value> read_value(const json& v, ArgType type) {
  switch (type) {
    case ArgType::kText:
      if (!v.is_string()) return Error{invalid_type(v, type)};
      return CommandArgs::Value(v.get<std::string>());
    case ArgType::kU64:
      return read_integer<uint64_t>(v, type);
    case ArgType::kI32:
      return read_integer<int32_t>(v, type);
    case ArgType::kI64:
      return read_integer<int64_t>(v, type);
    case ArgType::kBool:
      if (!v.is_boolean()) return Error{invalid_type(v, type)};
      return CommandArgs::Value(v.get<bool>());
    case ArgType::kState:
    case ArgType::kApp:
      break;
  }
  throw std::logic_error("not a page argument type");
}

}  // namespace

Result<CommandArgs> extract_args(const CommandSpec& spec, const platform::InvokeRequest& request) {
  CommandArgs args;
  args.shell_ = request.shell;
  for (const ArgSpec& arg : spec.args) {
    if (arg.type == ArgType::kState) continue;
    if (arg.type == ArgType::kApp) {
      if (request.shell == nullptr) throw std::logic_error("invoke request without a shell");
      continue;
    }
    if (std::holds_alternative<platform::RawBytes>(request.body)) {
      return Error{fmt::format(
          "command {} expected a value for key {} but the IPC call used a bytes payload", spec.name,
          arg.key)};
    }
    const json& body = std::get<json>(request.body);
    auto found = body.is_object() ? body.find(arg.key) : body.end();
    if (arg.optional && (!body.is_object() || found == body.end() || found->is_null())) continue;
    if (!body.is_object() || found == body.end()) {
      return Error{fmt::format("command {} missing required key {}", spec.name, arg.key)};
    }
    auto value = read_value(*found, arg.type);
    if (!value) {
      return Error{
          fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name, value.error())};
    }
    args.values_.emplace_back(arg.key, std::move(value).value());
  }
  return args;
}

const CommandArgs::Value* CommandArgs::find_optional(std::string_view key) const {
  for (const auto& [k, v] : values_)
    if (k == key) return &v;
  return nullptr;
}

const CommandArgs::Value& CommandArgs::find(std::string_view key) const {
  if (const Value* v = find_optional(key)) return *v;
  throw std::logic_error(fmt::format("command argument `{}` was not extracted", key));
}

template <typename T>
static const T& get_as(const CommandArgs::Value& v, std::string_view key) {
  if (const T* p = std::get_if<T>(&v)) return *p;
  throw std::logic_error(fmt::format("command argument `{}` has another type", key));
}

const std::string& CommandArgs::text(std::string_view key) const {
  return get_as<std::string>(find(key), key);
}
uint64_t CommandArgs::u64(std::string_view key) const { return get_as<uint64_t>(find(key), key); }
int32_t CommandArgs::i32(std::string_view key) const { return get_as<int32_t>(find(key), key); }
int64_t CommandArgs::i64(std::string_view key) const { return get_as<int64_t>(find(key), key); }
std::optional<int64_t> CommandArgs::optional_i64(std::string_view key) const {
  const Value* v = find_optional(key);
  if (v == nullptr) return std::nullopt;
  return get_as<int64_t>(*v, key);
}

std::optional<bool> CommandArgs::optional_bool(std::string_view key) const {
  const Value* v = find_optional(key);
  if (v == nullptr) return std::nullopt;
  return get_as<bool>(*v, key);
}

platform::DesktopShell& CommandArgs::shell() const {
  if (shell_ == nullptr) throw std::logic_error("command has no shell handle");
  return *shell_;
}

}  // namespace zarno::commands
