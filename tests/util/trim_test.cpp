#include <gtest/gtest.h>

#include "util/utf8.h"

namespace zarno {
namespace {

TEST(TrimUnicodeWhitespace, TrimsWhiteSpacePropertyOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"  a b  ", "a b"},
      {"\t\n\v\f\r a \r\n", "a"},
      {"\u00A0\u2003\u3000x\u2028\u2029\u202F\u205F\u0085", "x"},
      {"\u200Bx\u200B", "\u200Bx\u200B"},  // zero width space is not White_Space
      {"\u00A0", ""},
      {"\xFF a \xFF", "\xFF a \xFF"},  // ill-formed bytes are not trimmed
      {"é ", "é"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_unicode_whitespace(in), out) << in;
}

}  // namespace
}  // namespace zarno
