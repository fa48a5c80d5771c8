// FakeServices: the operating-system services for tests. The desktop's sources are a FakeDesktop's
// trackers and generated screen frames, with a report and an extension a test sets; the folders
// are a test's to name; host name and time zone are settable values; the clock is a FakeClock.
// Thread-safe.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "platform/desktop_sources.h"
#include "platform/services.h"
#include "platform/system_info.h"
#include "testing/fake_clock.h"
#include "testing/fake_desktop.h"
#include "testing/fake_folders.h"

namespace zarno {

class FakeDesktopSources final : public platform::DesktopSources {
 public:
  explicit FakeDesktopSources(std::shared_ptr<FakeDesktop> desktop);

  // What report() answers (nothing missing, no extension offered at first).
  void set_report(platform::SourceReport report);
  // What make_screen_source() calls: FakeScreenSources at first; empty: the session has none.
  void set_screens(ScreenSourceFactory screens);
  // What extension_status() and install_extension() answer (not needed, and "This desktop needs
  // no extension", at first).
  void set_extension(platform::ExtensionStatus status, Result<bool> install);

  platform::SourceReport report(bool ask_hook_now = false) override;
  std::unique_ptr<ActivityTracker> make_tracker() override;
  std::unique_ptr<ScreenSource> make_screen_source() override;
  platform::ExtensionStatus extension_status() override;
  Result<bool> install_extension() override;
  void end() override;
  // end() was called.
  bool ended() const;

 private:
  const std::shared_ptr<FakeDesktop> desktop_;
  mutable std::mutex mutex_;
  platform::SourceReport report_;
  ScreenSourceFactory screens_;
  platform::ExtensionStatus extension_;
  Result<bool> install_;
  bool ended_ = false;
};

class FakeSystemInfo final : public platform::SystemInfo {
 public:
  explicit FakeSystemInfo(Result<std::string> host = std::string("test-host"),
                          Result<std::string> zone = std::string("UTC"));
  void set_host_name(Result<std::string> host);
  void set_time_zone(Result<std::string> zone);

  Result<std::string> host_name() const override;
  Result<std::string> time_zone_name() const override;

 private:
  mutable std::mutex mutex_;
  Result<std::string> host_;
  Result<std::string> zone_;
};

struct FakeServices {
  // A desktop of its own (a fixed idle time) when none is given.
  explicit FakeServices(std::shared_ptr<FakeClock> clock,
                        std::shared_ptr<FakeDesktop> desktop = nullptr);

  std::shared_ptr<FakeClock> clock;
  std::shared_ptr<FakeDesktop> desktop;
  std::shared_ptr<FakeDesktopSources> sources;
  // No folder at all until a test names them.
  std::shared_ptr<FakeFolders> folders;
  // The real file calls: tests use real temporary files.
  std::shared_ptr<const platform::Files> files;
  std::shared_ptr<FakeSystemInfo> system;

  // The services over these fakes, with session events that never sleep nor lock.
  platform::Services os() const;
};

}  // namespace zarno
