// The write-ahead log check at open: any bytes as zarno.db-wal beside a file of 512-byte pages
// whose token is 0x01020304. No crash; a log is either passed or refused with the one refusal text.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "db/write_ahead_log.h"

namespace {

const std::filesystem::path& folder() {
  static const std::filesystem::path made = [] {
    std::string name = (std::filesystem::temp_directory_path() / "zarno-log-fuzz.XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) std::abort();
    std::string page(512, '\0');
    page.replace(0, 16, std::string("SQLite format 3\0", 16));
    page[16] = 0x02;  // page size 512
    page[60] = 0x01;
    page[61] = 0x02;
    page[62] = 0x03;
    page[63] = 0x04;
    std::ofstream(std::filesystem::path(name) / "zarno.db", std::ios::binary) << page;
    return std::filesystem::path(name);
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path db = folder() / "zarno.db";
  {
    std::ofstream log(db.string() + "-wal", std::ios::binary | std::ios::trunc);
    log.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  const zarno::Status checked = zarno::db::check_write_ahead_log(db);
  const std::string shape =
      "the database file is damaged: zarno.db-wal is a log of another database file (";
  if (!checked.ok() && checked.error().rfind(shape, 0) != 0) std::abort();
  return 0;
}
