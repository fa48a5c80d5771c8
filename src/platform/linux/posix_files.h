// Files on Linux: mkdir and open(2) (see platform::Files).
#pragma once

#include "platform/files.h"

namespace zarno {

class PosixFiles final : public platform::Files {
 public:
  Status create_private_folder(const std::filesystem::path& folder) const override;
  std::optional<ReadFile> open_for_reading(const std::filesystem::path& path,
                                           int* error = nullptr) const override;
};

}  // namespace zarno
