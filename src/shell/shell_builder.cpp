#include "shell/shell_builder.h"

#include <gtk/gtk.h>

#include "shell/desktop_autostart.h"
#include "shell/gtk_app.h"
#include "shell/main_loop_trace.h"
#include "util/env.h"

namespace zarno::shell {

ShellBuilder::ShellBuilder(std::shared_ptr<const platform::Folders> folders)
    : folders_(std::move(folders)) {}

ShellBuilder& ShellBuilder::link_opener() {
  link_opener_ = true;
  return *this;
}

ShellBuilder& ShellBuilder::autostart(std::filesystem::path program,
                                      std::vector<std::string> launch_args) {
  autostart_program_ = std::move(program);
  autostart_args_ = std::move(launch_args);
  return *this;
}

ShellBuilder& ShellBuilder::setup(std::function<Status(App&)> callback) {
  setup_ = std::move(callback);
  return *this;
}

ShellBuilder& ShellBuilder::manage(std::shared_ptr<void> state) {
  managed_.push_back(std::move(state));
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(std::function<bool(platform::InvokeRequest)> handler) {
  invoke_ = std::move(handler);
  return *this;
}

Status ShellBuilder::run(AppContext context) {
  g_set_prgname(context.identifier.c_str());
  g_set_application_name(context.product_name.c_str());
  if (!gtk_init_check(nullptr, nullptr)) {
    auto display = env_get("DISPLAY");
    if (!display || display->empty()) return Error{"cannot open display: DISPLAY is not set"};
    return Error{"cannot open display " + *display};
  }
  // The window's X11 class (WM_CLASS) is the id as it stands, like its Wayland app id (the
  // program name), so the desktop finds the entry named by the id (StartupWMClass).
  gdk_set_program_class(context.identifier.c_str());
  std::unique_ptr<Autostart> autostart;
  if (autostart_args_) {
    std::string name =
        context.package_info.name.empty() ? context.product_name : context.package_info.name;
    autostart = std::make_unique<DesktopAutostart>(folders_, name, context.identifier,
                                                   autostart_program_, *autostart_args_);
  }
  GtkApp app(std::move(context), invoke_, std::move(autostart), link_opener_, folders_);
  if (auto created = app.create_windows(); !created) return created;
  if (setup_) {
    if (auto set_up = setup_(app); !set_up) return Error{"setup failed: " + set_up.error()};
  }
  install_main_loop_trace();
  gtk_main();
  return ok_status();
}

}  // namespace zarno::shell
