// The .env grammar on any bytes: no crash, and what it reads, written back in double quotes,
// reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "app/dotenv.h"
#include "fuzz_checks.h"

namespace {

std::string quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  return out + "\"";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const zarno::DotenvParse first = zarno::parse_dotenv(zarno::fuzz::as_text(data, size));
  std::string written;
  for (const auto& e : first.entries) written += e.key + "=" + quoted(e.value) + "\n";
  const zarno::DotenvParse again = zarno::parse_dotenv(written);
  if (again.bad_line != 0 || again.entries != first.entries) std::abort();
  return 0;
}
