#include "shell/tray_indicator.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <string_view>

namespace zarno::shell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kIconName = "zarno-tray";

void activate_cb(GtkMenuItem*, gpointer data) {
  auto* ref = static_cast<std::pair<TrayIndicator*, size_t>*>(data);
  ref->first->activate(ref->second);
}

}  // namespace

namespace {

// The process id in a folder name "{prefix}-{pid}-XXXXXX"; 0 for the older "{prefix}-XXXXXX",
// -1 for a name of another form.
long folder_pid(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || name.size() <= prefix.size() + 1 || name[prefix.size()] != '-')
    return -1;
  const std::string_view rest = name.substr(prefix.size() + 1);
  const size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return rest.size() == 6 ? 0 : -1;
  long pid = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + dash, pid);
  if (ec != std::errc() || end != rest.data() + dash || pid <= 0 || rest.size() - dash - 1 != 6)
    return -1;
  return pid;
}

}  // namespace

fs::path runtime_base(const platform::Folders& folders) {
  return folders.runtime_dir().value_or(fs::path(g_get_tmp_dir()));
}

void remove_stale_runtime_dirs(const fs::path& base, const std::string& prefix) {
  std::error_code ec;
  for (fs::directory_iterator it(base, ec), end; !ec && it != end; it.increment(ec)) {
    const long pid = folder_pid(it->path().filename().native(), prefix);
    if (pid < 0 || pid == static_cast<long>(getpid())) continue;
    // A process of that id still runs (ours from another session, or one that took the id).
    if (pid > 0 && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid())
      continue;
    std::error_code removed;
    fs::remove_all(it->path(), removed);
  }
}

Result<fs::path> make_private_runtime_dir(const fs::path& base, const std::string& prefix) {
  std::string pattern = (base / fmt::format("{}-{}-XXXXXX", prefix, getpid())).string();
  if (mkdtemp(pattern.data()) == nullptr)
    return Error{
        fmt::format("cannot create a folder in {}: {}", base.string(), std::strerror(errno))};
  return fs::path(pattern);
}

TrayIndicator::TrayIndicator(App& app, TrayIconSpec spec) : app_(app), spec_(std::move(spec)) {}

Result<std::unique_ptr<TrayIndicator>> TrayIndicator::create(App& app, TrayIconSpec spec,
                                                             const std::string& id,
                                                             const platform::Folders& folders) {
  std::unique_ptr<TrayIndicator> tray(new TrayIndicator(app, std::move(spec)));
  const Image& icon = tray->spec_.icon;
  if (icon.width == 0 || icon.rgba.size() != size_t{icon.width} * icon.height * 4)
    return Error{"the tray icon image is not a whole RGBA image"};
  // Folders that a killed run or a lost display left behind.
  const fs::path base = runtime_base(folders);
  remove_stale_runtime_dirs(base, kIconName);
  auto dir = make_private_runtime_dir(base, kIconName);
  if (!dir) return Error{dir.error()};
  tray->icon_dir_ = *dir;
  g_autoptr(GBytes) bytes = g_bytes_new(icon.rgba.data(), icon.rgba.size());
  g_autoptr(GdkPixbuf) pixbuf =
      gdk_pixbuf_new_from_bytes(bytes, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
                                static_cast<int>(icon.height), static_cast<int>(icon.width * 4));
  std::string file = (tray->icon_dir_ / (std::string(kIconName) + ".png")).string();
  g_autoptr(GError) error = nullptr;
  if (!gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr))
    return Error{fmt::format("cannot write the tray icon: {}", error->message)};

  GtkWidget* menu = gtk_menu_new();
  tray->menu_ = GTK_WIDGET(g_object_ref_sink(menu));
  for (size_t i = 0; i < tray->spec_.menu.items.size(); ++i) {
    const MenuItem& item = tray->spec_.menu.items[i];
    GtkWidget* w = gtk_menu_item_new_with_label(item.label.c_str());
    gtk_widget_set_sensitive(w, item.enabled);
    auto ref = std::make_unique<std::pair<TrayIndicator*, size_t>>(tray.get(), i);
    g_signal_connect(w, "activate", G_CALLBACK(activate_cb), ref.get());
    tray->item_refs_.push_back(std::move(ref));
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), w);
  }
  gtk_widget_show_all(menu);

  tray->indicator_ = app_indicator_new_with_path(
      id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS, tray->icon_dir_.c_str());
  if (tray->indicator_ == nullptr) return Error{"the tray icon could not be created"};
  app_indicator_set_menu(tray->indicator_, GTK_MENU(menu));
  app_indicator_set_status(tray->indicator_, APP_INDICATOR_STATUS_ACTIVE);
  return tray;
}

TrayIndicator::~TrayIndicator() {
  // First: what follows talks to the display, and a display lost by then ends the process there.
  remove_icon_files();
  if (indicator_ != nullptr) g_object_unref(indicator_);
  if (menu_ != nullptr) {
    gtk_widget_destroy(menu_);
    g_object_unref(menu_);
  }
}

void TrayIndicator::remove_icon_files() {
  if (icon_dir_.empty()) return;
  std::error_code ec;
  fs::remove_all(icon_dir_, ec);
}

void TrayIndicator::activate(size_t index) {
  if (index >= spec_.menu.items.size() || !spec_.on_menu_event) return;
  MenuEvent event{spec_.menu.items[index].id};
  spec_.on_menu_event(app_, event);
}

}  // namespace zarno::shell
