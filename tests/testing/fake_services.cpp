#include "testing/fake_services.h"

#include "platform/linux/posix_files.h"
#include "testing/fake_screen_source.h"

namespace zarno {

FakeDesktopSources::FakeDesktopSources(std::shared_ptr<FakeDesktop> desktop)
    : desktop_(std::move(desktop)),
      screens_([] { return std::make_unique<FakeScreenSource>(); }),
      install_(Error{"This desktop needs no extension"}) {}

void FakeDesktopSources::set_report(platform::SourceReport report) {
  std::lock_guard lock(mutex_);
  report_ = std::move(report);
}

void FakeDesktopSources::set_screens(ScreenSourceFactory screens) {
  std::lock_guard lock(mutex_);
  screens_ = std::move(screens);
}

void FakeDesktopSources::set_extension(platform::ExtensionStatus status, Result<bool> install) {
  std::lock_guard lock(mutex_);
  extension_ = status;
  install_ = std::move(install);
}

platform::SourceReport FakeDesktopSources::report(bool) {
  std::lock_guard lock(mutex_);
  return report_;
}

std::unique_ptr<ActivityTracker> FakeDesktopSources::make_tracker() {
  return desktop_->make_tracker();
}

std::unique_ptr<ScreenSource> FakeDesktopSources::make_screen_source() {
  ScreenSourceFactory screens;
  {
    std::lock_guard lock(mutex_);
    screens = screens_;
  }
  return screens ? screens() : nullptr;
}

platform::ExtensionStatus FakeDesktopSources::extension_status() {
  std::lock_guard lock(mutex_);
  return extension_;
}

Result<bool> FakeDesktopSources::install_extension() {
  std::lock_guard lock(mutex_);
  return install_;
}

void FakeDesktopSources::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
}

bool FakeDesktopSources::ended() const {
  std::lock_guard lock(mutex_);
  return ended_;
}

FakeSystemInfo::FakeSystemInfo(Result<std::string> host, Result<std::string> zone)
    : host_(std::move(host)), zone_(std::move(zone)) {}

void FakeSystemInfo::set_host_name(Result<std::string> host) {
  std::lock_guard lock(mutex_);
  host_ = std::move(host);
}

void FakeSystemInfo::set_time_zone(Result<std::string> zone) {
  std::lock_guard lock(mutex_);
  zone_ = std::move(zone);
}

Result<std::string> FakeSystemInfo::host_name() const {
  std::lock_guard lock(mutex_);
  return host_;
}

Result<std::string> FakeSystemInfo::time_zone_name() const {
  std::lock_guard lock(mutex_);
  return zone_;
}

FakeServices::FakeServices(std::shared_ptr<FakeClock> fake_clock,
                           std::shared_ptr<FakeDesktop> fake_desktop)
    : clock(std::move(fake_clock)),
      desktop(fake_desktop ? std::move(fake_desktop) : FakeDesktop::create()),
      sources(std::make_shared<FakeDesktopSources>(desktop)),
      folders(std::make_shared<FakeFolders>()),
      files(std::make_shared<PosixFiles>()),
      system(std::make_shared<FakeSystemInfo>()) {}

platform::Services FakeServices::os() const {
  return platform::Services{.desktop = sources,
                            .session_events = platform::quiet_session_events(),
                            .folders = folders,
                            .files = files,
                            .system = system,
                            .clock = clock};
}

}  // namespace zarno
