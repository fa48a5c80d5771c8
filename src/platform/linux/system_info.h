// The host name (gethostname) and the time zone (TZ, /etc/timezone, the /etc/localtime link) of
// this computer.
#pragma once

#include "platform/system_info.h"

namespace zarno {

class LinuxSystemInfo final : public platform::SystemInfo {
 public:
  Result<std::string> host_name() const override;
  Result<std::string> time_zone_name() const override;
};

}  // namespace zarno
