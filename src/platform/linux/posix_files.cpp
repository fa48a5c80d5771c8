#include "platform/linux/posix_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "util/os_error.h"

namespace zarno {

Status PosixFiles::create_private_folder(const std::filesystem::path& folder) const {
  std::error_code ec;
  if (folder.has_parent_path()) std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return Error{os_error_text(ec.value())};
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return Error{os_error_text(errno)};
  if (!std::filesystem::is_directory(folder, ec))
    return Error{os_error_text(ec ? ec.value() : ENOTDIR)};
  return ok_status();
}

std::optional<ReadFile> PosixFiles::open_for_reading(const std::filesystem::path& path,
                                                     int* error) const {
  return ReadFile::open(path, error);
}

}  // namespace zarno
