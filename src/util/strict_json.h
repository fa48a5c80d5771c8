// A strict reader of JSON text into plain records, with exact error texts and positions.
//
// Records are read field by field: from an object (any member order, exact keys, unknown keys
// skipped, a repeated key refused, absent keys taking their default or refused) or from an array
// holding the values in declared order. Scalars are checked for their JSON type and integer range.
// The error texts are those of the common strict deserializers ("missing field `app`",
// "invalid type: floating point `60.0`, expected u64", "trailing characters" ...), and an error
// carries the line (from 1) and the column where reading stopped. Columns count bytes: the column
// of a position is the number of bytes before it on its line.
//
// Unknown values are skipped without recursion, so a value nested to any depth cannot exhaust
// the stack. A Reader is used by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace zarno::strict_json {

// Why reading stopped. `line` is 0 until a position is known; every error leaving Reader's
// public functions has one.
struct ReadError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;

  // "{message} at line {line} column {column}".
  std::string display() const;
  // Error("{message}", line: {line}, column: {column}) with the message in its quoted form.
  std::string diagnostic() const;
};

// Empty on success.
using Outcome = std::optional<ReadError>;

class Reader;

// One field of a record. `read` stores the value it reads; `fill_default` stores the value an
// absent field takes, and is empty for a required field.
struct Field {
  std::string_view key;
  std::function<Outcome(Reader&)> read;
  std::function<void()> fill_default;
};

// Fields whose value is read by the Reader function of the target's type (u64 for std::uint64_t,
// u8, i32, f32, f64, bool, text, list of text). `target` must outlive the read.
Field field(std::string_view key, bool& target);
Field field(std::string_view key, std::string& target);
// A text that may also be null; an absent key and null both leave `target` empty.
Field field(std::string_view key, std::optional<std::string>& target);
Field field(std::string_view key, std::vector<std::string>& target);
Field field(std::string_view key, std::uint64_t& target);
Field field(std::string_view key, std::uint8_t& target);
Field field(std::string_view key, std::int32_t& target);
Field field(std::string_view key, float& target);
Field field(std::string_view key, double& target);
// A std::size_t field, named "usize" in messages.
Field usize_field(std::string_view key, std::size_t& target);

class Reader {
 public:
  // `text` must outlive the Reader. Bytes that are not UTF-8 inside a string are an error;
  // elsewhere they are simply not JSON.
  explicit Reader(std::string_view text) : text_(text) {}

  Outcome read_bool(bool& out);
  Outcome read_string(std::string& out);
  // null gives nothing; anything else must be a string.
  Outcome read_optional_string(std::optional<std::string>& out);
  Outcome read_string_list(std::vector<std::string>& out);
  // Integers with no fraction or exponent within the range; `type_name` is the expectation
  // named in messages ("u64", "i32" ...).
  Outcome read_unsigned(std::uint64_t max, std::string_view type_name, std::uint64_t& out);
  Outcome read_signed(std::int64_t min, std::int64_t max, std::string_view type_name,
                      std::int64_t& out);
  Outcome read_u64(std::uint64_t& out) { return read_unsigned(UINT64_MAX, "u64", out); }
  Outcome read_usize(std::size_t& out);
  Outcome read_u8(std::uint8_t& out);
  Outcome read_i32(std::int32_t& out);
  // Any JSON number, converted to the nearest value.
  Outcome read_f64(double& out);
  Outcome read_f32(float& out);

  // A record from an object or an array. `expecting` names the record in type errors
  // ("struct Config"); `array_expecting` names the array form in length errors
  // ("struct Config with 4 elements").
  Outcome read_record(std::string_view expecting, std::string_view array_expecting,
                      std::span<const Field> fields);

  // Reads one well-formed JSON value of any kind and depth, and drops it.
  Outcome skip_value();

  // For readers that take what they find rather than a fixed record (lenient peer replies).
  // The first byte of the next value after whitespace, or -1 at the end of the text.
  int peek_value();
  // A string, or nothing when the value is of another kind; that value is read and dropped.
  Outcome read_string_or_skip(std::optional<std::string>& out);
  // An object's members in their order: `member` is given each key and must read its value
  // (skip_value drops it). A repeated key is passed on again. Anything but an object is a type
  // error naming `expecting`.
  Outcome read_members(std::string_view expecting,
                       const std::function<Outcome(std::string_view key, Reader&)>& member);
  // An array's elements in their order: `element` must read each one.
  Outcome read_elements(std::string_view expecting, const std::function<Outcome(Reader&)>& element);

  // Succeeds when only whitespace is left.
  Outcome finish();

 private:
  struct Number;

  int peek() const;
  int peek_or_null() const;
  int next();
  int skip_whitespace();
  ReadError error_at(std::size_t index, std::string message) const;
  ReadError error(std::string message) const { return error_at(pos_, std::move(message)); }
  ReadError peek_error(std::string message) const;
  Outcome fix_position(Outcome outcome) const;

  Outcome parse_ident(std::string_view rest);
  Outcome parse_str(std::string& out);
  Outcome parse_escape(std::string& out);
  Outcome parse_unicode_escape(std::string& out);
  Outcome decode_hex_escape(std::uint16_t& out);
  Outcome skip_str();
  Outcome skip_escape();
  // Reads a number whose sign, when there is one, was just consumed.
  Outcome parse_integer(bool positive, Number& out);
  Outcome parse_integer_digits(bool positive, Number& out);
  Outcome parse_number(bool positive, std::uint64_t significand, Number& out);
  Outcome parse_decimal(bool positive, std::uint64_t significand, std::int32_t exponent_before,
                        double& out);
  Outcome parse_decimal_overflow(bool positive, std::uint64_t significand, std::int32_t exponent,
                                 double& out);
  Outcome parse_exponent(bool positive, std::uint64_t significand, std::int32_t starting_exponent,
                         double& out);
  Outcome parse_long_integer(bool positive, std::uint64_t significand, double& out);
  Outcome f64_from_parts(bool positive, std::int32_t exponent, double& out);
  Outcome skip_number();
  Outcome read_number(std::string_view expecting, Number& out);
  Outcome invalid_type_here(std::string_view expecting);
  // Steps into the array or object (`bracket`) that starts here, else the type error.
  Outcome enter(char bracket, std::string_view expecting);
  Outcome has_next_element(bool& first, bool& has);
  Outcome end_seq();
  Outcome has_next_key(bool& first, bool& has);
  Outcome parse_object_colon();
  Outcome end_map();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t number_start_ = 0;  // where the number being read begins
};

// Reads a whole document with `read`; then only whitespace may follow.
inline Outcome read_document(std::string_view text, const std::function<Outcome(Reader&)>& read) {
  Reader reader(text);
  if (auto e = read(reader)) return e;
  return reader.finish();
}

// A whole document holding one record, read as read_record reads it: `name` ("CachedKey") gives
// "struct CachedKey" in type errors and "struct CachedKey with {N} elements" in length errors.
// The error is ReadError::display()'s text, e.g. "missing field `user_id` at line 1 column 2".
Status read_record_document(std::string_view text, std::string_view name,
                            std::span<const Field> fields);

// The shortest text that reads back as `value`, in the form the error texts use: "60.0", "0.1",
// "1e20", "1.5e-7", "-0.0"; "NaN", "inf", "-inf" for the values that are not finite.
std::string shortest_float_text(double value);

}  // namespace zarno::strict_json
