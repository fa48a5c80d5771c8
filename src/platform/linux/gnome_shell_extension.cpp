#include "platform/linux/gnome_shell_extension.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include <nlohmann/json.hpp>

#include "platform/linux/desktop_bus.h"
#include "util/debug_quote.h"
#include "util/secret_file.h"

namespace zarno {
namespace fs = std::filesystem;

namespace {

constexpr const char* kInterfaceXml = R"xml(<node>
  <interface name="app.zarno.Shell">
    <method name="GetFocus">
      <arg type="s" direction="out" name="title"/>
      <arg type="s" direction="out" name="wm_class"/>
      <arg type="u" direction="out" name="pid"/>
    </method>
    <method name="WatchFocus">
      <arg type="s" direction="out" name="title"/>
      <arg type="s" direction="out" name="wm_class"/>
      <arg type="u" direction="out" name="pid"/>
    </method>
    <signal name="FocusChanged">
      <arg type="s" name="title"/>
      <arg type="s" name="wm_class"/>
      <arg type="u" name="pid"/>
    </signal>
    <signal name="Stopped"/>
    <method name="GetView">
      <arg type="s" direction="out" name="view"/>
    </method>
    <method name="Screenshot">
      <arg type="h" direction="in" name="file"/>
      <arg type="b" direction="out" name="done"/>
    </method>
    <method name="ScreenshotArea">
      <arg type="i" direction="in" name="x"/>
      <arg type="i" direction="in" name="y"/>
      <arg type="u" direction="in" name="width"/>
      <arg type="u" direction="in" name="height"/>
      <arg type="h" direction="in" name="file"/>
      <arg type="b" direction="out" name="done"/>
    </method>
  </interface>
</node>)xml";

// The body both forms share: the exported object and the export itself. Every call is first
// checked: it must come from a bus connection of a process running the program this extension
// was written for (its executable, read from /proc as the bus daemon names the caller's pid).
// Other callers are refused with AccessDenied, so while that program does not run nothing is
// answered. A connection that passed once is remembered until its name leaves the bus (unique
// names are never reused). A caller that watches the focus (WatchFocus, behind the same check) is
// sent each change of the window in front as a FocusChanged signal addressed to it alone, and
// Stopped when the extension is turned off.
constexpr const char* kReporterBody = R"js(
const INTERFACE = `{0}`;
const PROGRAM = {2};
const DBUS_NAME = 'org.freedesktop.DBus';
const INTERFACE_NAME = '{3}';

// The window in front, or none while the overview or the desktop itself has the focus.
function frontWindow() {{
  if (Main.overview.visible) return null;
  const w = global.display.focus_window;
  if (!w || w.get_window_type() === Meta.WindowType.DESKTOP) return null;
  return w;
}}

function focusOf(w) {{
  return w ? [w.get_title() || '', w.get_wm_class() || '', Math.max(0, w.get_pid())] : ['', '', 0];
}}

function named(w) {{
  return {{caption: w.get_title() || '', resource_class: w.get_wm_class() || '',
           pid: String(Math.max(0, w.get_pid()))}};
}}

// Writes one screenshot into the caller's file: `take(shooter, stream, callback)` starts it and
// `finish(shooter, result)` ends it.
function shoot(index, invocation, take, finish) {{
  let stream = null;
  try {{
    const fd = invocation.get_message().get_unix_fd_list().get(index);
    stream = new Gio.UnixOutputStream({{fd, close_fd: true}});
    take(new Shell.Screenshot(), stream, (source, result) => {{
      let done = false;
      try {{
        finish(source, result);
        done = true;
      }} catch (e) {{
        logError(e, 'window reporter screenshot');
      }}
      try {{ stream.close(null); }} catch (e) {{}}
      invocation.return_value(new GLib.Variant('(b)', [done]));
    }});
  }} catch (e) {{
    if (stream) {{
      try {{ stream.close(null); }} catch (e2) {{}}
    }}
    invocation.return_error_literal(Gio.DBusError, Gio.DBusError.FAILED, String(e));
  }}
}}

class Reporter {{
  constructor() {{
    this._allowed = new Map();
    // Callers sent each change of the window in front, and what they were sent last.
    this._watchers = new Set();
    this._sent = null;
    this._followed = null;
    this._signals = [];
    this._windowSignals = [];
  }}

  _focus() {{
    return focusOf(frontWindow());
  }}

  // Follows the window in front and what names it while anyone watches.
  _follow() {{
    if (this._signals.length > 0) return;
    const changed = () => this._changed();
    this._signals = [
      [global.display, global.display.connect('notify::focus-window', () => {{
        this._followWindow();
        changed();
      }})],
      [Main.overview, Main.overview.connect('showing', changed)],
      [Main.overview, Main.overview.connect('hidden', changed)],
    ];
    this._followWindow();
  }}

  _followWindow() {{
    this._dropWindowSignals();
    const w = global.display.focus_window;
    if (!w) return;
    this._followed = w;
    const changed = () => this._changed();
    this._windowSignals = ['notify::title', 'notify::wm-class', 'unmanaged'].map(
        name => w.connect(name, changed));
  }}

  _dropWindowSignals() {{
    if (this._followed) {{
      for (const id of this._windowSignals) {{
        try {{ this._followed.disconnect(id); }} catch (e) {{}}
      }}
    }}
    this._followed = null;
    this._windowSignals = [];
  }}

  _unfollow() {{
    for (const [object, id] of this._signals) {{
      try {{ object.disconnect(id); }} catch (e) {{}}
    }}
    this._signals = [];
    this._dropWindowSignals();
    this._sent = null;
  }}

  _emit(sender, name, value) {{
    try {{
      Gio.DBus.session.emit_signal(sender, '{1}', INTERFACE_NAME, name, value);
    }} catch (e) {{
      logError(e, 'window reporter signal');
    }}
  }}

  _changed() {{
    const focus = this._focus();
    const key = JSON.stringify(focus);
    if (key === this._sent) return;
    this._sent = key;
    for (const sender of this._watchers)
      this._emit(sender, 'FocusChanged', new GLib.Variant('(ssu)', focus));
  }}

  stopAll() {{
    for (const sender of this._watchers) this._emit(sender, 'Stopped', null);
    this._watchers.clear();
    this._unfollow();
  }}

  _refuse(invocation) {{
    invocation.return_dbus_error('org.freedesktop.DBus.Error.AccessDenied',
                                 'Only the Zarno program that installed this extension may ask');
  }}

  _checkCaller(invocation, answer) {{
    const sender = invocation.get_sender();
    if (!sender) {{
      this._refuse(invocation);
      return;
    }}
    if (this._allowed.has(sender)) {{
      answer();
      return;
    }}
    Gio.DBus.session.call(DBUS_NAME, '/org/freedesktop/DBus', DBUS_NAME,
      'GetConnectionCredentials', new GLib.Variant('(s)', [sender]),
      new GLib.VariantType('(a{{sv}})'), Gio.DBusCallFlags.NONE, 2000, null,
      (connection, result) => {{
        let exe = '';
        try {{
          const [credentials] = connection.call_finish(result).recursiveUnpack();
          const pid = credentials.ProcessID;
          if (typeof pid === 'number' && pid > 0)
            exe = GLib.file_read_link(`/proc/${{pid}}/exe`);
        }} catch (e) {{
          exe = '';
        }}
        if (exe !== PROGRAM) {{
          this._refuse(invocation);
          return;
        }}
        if (!this._allowed.has(sender)) {{
          const watch = Gio.bus_watch_name_on_connection(Gio.DBus.session, sender,
            Gio.BusNameWatcherFlags.NONE, null, () => this._forget(sender));
          this._allowed.set(sender, watch);
        }}
        answer();
      }});
  }}

  _forget(sender) {{
    this._watchers.delete(sender);
    if (this._watchers.size === 0) this._unfollow();
    const watch = this._allowed.get(sender);
    if (watch === undefined) return;
    this._allowed.delete(sender);
    Gio.bus_unwatch_name(watch);
  }}

  forgetAll() {{
    for (const sender of [...this._allowed.keys()]) this._forget(sender);
  }}

  GetFocusAsync(params, invocation) {{
    this._checkCaller(invocation, () => {{
      invocation.return_value(new GLib.Variant('(ssu)', this._focus()));
    }});
  }}

  // The window in front now; each change after this answer follows as FocusChanged.
  WatchFocusAsync(params, invocation) {{
    this._checkCaller(invocation, () => {{
      this._follow();
      // The others hear of a change before the newcomer joins them.
      this._changed();
      this._watchers.add(invocation.get_sender());
      invocation.return_value(new GLib.Variant('(ssu)', this._focus()));
    }});
  }}

  GetViewAsync(params, invocation) {{
    this._checkCaller(invocation, () => {{
      let view;
      try {{
        view = this._view();
      }} catch (e) {{
        invocation.return_error_literal(Gio.DBusError, Gio.DBusError.FAILED, String(e));
        return;
      }}
      invocation.return_value(new GLib.Variant('(s)', [view]));
    }});
  }}

  // The window in front, its monitor's rectangle, the number of monitors and the other windows
  // shown on that monitor (on the active workspace, not minimized), topmost first, as the view
  // the program reads (desktop_view.h).
  _view() {{
    const display = global.display;
    const view = {{screens: display.get_n_monitors(), front: null, screen: null, others: []}};
    const front = frontWindow();
    if (!front) return JSON.stringify(view);
    view.front = named(front);
    const area = display.get_monitor_geometry(front.get_monitor());
    view.screen = {{x: area.x, y: area.y, width: area.width, height: area.height}};
    const workspace = global.workspace_manager.get_active_workspace();
    const windows = global.get_window_actors().map(a => a.get_meta_window())
        .filter(w => w && w !== front && !w.minimized && w.showing_on_its_workspace() &&
                     w.located_on_workspace(workspace) &&
                     w.get_window_type() !== Meta.WindowType.DESKTOP);
    for (const w of display.sort_windows_by_stacking(windows).reverse()) {{
      const r = w.get_frame_rect();
      if (r.x >= area.x + area.width || r.y >= area.y + area.height ||
          r.x + r.width <= area.x || r.y + r.height <= area.y) continue;
      view.others.push(named(w));
    }}
    return JSON.stringify(view);
  }}

  ScreenshotAsync([index], invocation) {{
    this._checkCaller(invocation, () => shoot(index, invocation,
        (shooter, stream, done) => shooter.screenshot(false, stream, done),
        (shooter, result) => shooter.screenshot_finish(result)));
  }}

  ScreenshotAreaAsync([x, y, width, height, index], invocation) {{
    this._checkCaller(invocation, () => shoot(index, invocation,
        (shooter, stream, done) => shooter.screenshot_area(x, y, width, height, stream, done),
        (shooter, result) => shooter.screenshot_area_finish(result)));
  }}
}}

function exportReporter() {{
  const reporter = new Reporter();
  const exported = Gio.DBusExportedObject.wrapJSObject(INTERFACE, reporter);
  exported.export(Gio.DBus.session, '{1}');
  return {{exported, reporter}};
}}

function unexportReporter(handle) {{
  if (!handle) return;
  handle.reporter.stopAll();
  handle.exported.unexport();
  handle.reporter.forgetAll();
}}
)js";

}  // namespace

int gnome_shell_major(const std::string& version) {
  int major = 0;
  for (char c : version) {
    if (c < '0' || c > '9') break;
    major = major * 10 + (c - '0');
    if (major > 1000) return 0;
  }
  return major;
}

std::string gnome_extension_metadata(int shell_major) {
  const char* versions = shell_major >= 45 ? R"("45", "46", "47", "48", "49")" : R"("43", "44")";
  return fmt::format(
      "{{\n  \"uuid\": \"{}\",\n  \"name\": \"Zarno window reporter\",\n"
      "  \"description\": \"Tells the Zarno time tracker which window is in front and lets it "
      "take screenshots.\",\n  \"shell-version\": [{}]\n}}\n",
      kGnomeExtensionUuid, versions);
}

std::string gnome_extension_script(int shell_major, const fs::path& program) {
  const std::string body =
      fmt::format(kReporterBody, kInterfaceXml, kGnomeExtensionPath,
                  nlohmann::json(program.string()).dump(-1, ' ', true,
                                                        nlohmann::json::error_handler_t::replace),
                  kGnomeExtensionInterface);
  if (shell_major >= 45) {
    return "import Gio from 'gi://Gio';\nimport GLib from 'gi://GLib';\n"
           "import Meta from 'gi://Meta';\nimport Shell from 'gi://Shell';\n"
           "import * as Main from 'resource:///org/gnome/shell/ui/main.js';\n"
           "import {Extension} from 'resource:///org/gnome/shell/extensions/extension.js';\n" +
           body +
           "\nexport default class WindowReporter extends Extension {\n"
           "  enable() { this._reporter = exportReporter(); }\n"
           "  disable() {\n    unexportReporter(this._reporter);\n    this._reporter = null;\n  }\n}\n";
  }
  return "const { Gio, GLib, Meta, Shell } = imports.gi;\nconst Main = imports.ui.main;\n" + body +
         "\nclass WindowReporter {\n"
         "  enable() { this._reporter = exportReporter(); }\n"
         "  disable() {\n    unexportReporter(this._reporter);\n"
         "    this._reporter = null;\n  }\n}\n\n"
         "function init() {\n  return new WindowReporter();\n}\n";
}

Result<fs::path> gnome_extensions_dir(const platform::Folders& folders) {
  auto data = folders.data_home();
  if (!data) return Error{"the user's data folder is unknown"};
  return *data / "gnome-shell" / "extensions";
}

InstalledExtension installed_gnome_extension(int shell_major, const fs::path& program,
                                             const fs::path& extensions_dir) {
  const fs::path folder = extensions_dir / kGnomeExtensionUuid;
  auto metadata = read_file_bytes(folder / "metadata.json");
  auto script = read_file_bytes(folder / "extension.js");
  if (!metadata && !script && !file_exists(folder / "metadata.json") &&
      !file_exists(folder / "extension.js"))
    return InstalledExtension::kMissing;
  if (metadata && script && *metadata == gnome_extension_metadata(shell_major) &&
      *script == gnome_extension_script(shell_major, program))
    return InstalledExtension::kCurrent;
  return InstalledExtension::kStale;
}

Result<fs::path> install_gnome_extension(int shell_major, const fs::path& program,
                                         const fs::path& extensions_dir) {
  const fs::path folder = extensions_dir / kGnomeExtensionUuid;
  // The extension's own folder is part of what is written: a link there would put the files
  // wherever it points.
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(folder, ec)))
    return Error{fmt::format("Not writing {}: it is a symbolic link", debug_quote_path(folder))};
  const std::pair<const char*, std::string> files[] = {
      {"metadata.json", gnome_extension_metadata(shell_major)},
      {"extension.js", gnome_extension_script(shell_major, program)}};
  for (const auto& [name, text] : files) {
    if (auto written = replace_file(folder / name, text, kDesktopFile); !written)
      return std::move(written).take_error();
  }
  return folder;
}

Result<bool> enable_gnome_extension() {
  GSettingsSchemaSource* schemas = g_settings_schema_source_get_default();
  GSettingsSchema* schema =
      schemas != nullptr ? g_settings_schema_source_lookup(schemas, "org.gnome.shell", TRUE)
                         : nullptr;
  if (schema == nullptr) return Error{"GNOME Shell's settings are not installed"};
  g_settings_schema_unref(schema);
  GSettings* settings = g_settings_new("org.gnome.shell");
  gchar** enabled = g_settings_get_strv(settings, "enabled-extensions");
  bool listed = false;
  for (gchar** name = enabled; *name != nullptr; ++name)
    if (g_strcmp0(*name, kGnomeExtensionUuid) == 0) listed = true;
  bool stored = true;
  if (!listed) {
    GStrvBuilder* builder = g_strv_builder_new();
    g_strv_builder_addv(builder, const_cast<const char**>(enabled));
    g_strv_builder_add(builder, kGnomeExtensionUuid);
    gchar** names = g_strv_builder_end(builder);
    g_strv_builder_unref(builder);
    stored = g_settings_set_strv(settings, "enabled-extensions", names) != FALSE;
    g_strfreev(names);
  }
  g_strfreev(enabled);
  g_settings_sync();
  g_object_unref(settings);
  if (!stored) return Error{"GNOME Shell's settings did not take the extension"};

  auto bus = DesktopBus::open();
  if (!bus) return false;
  auto reply = (*bus)->call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                            "EnableExtension", g_variant_new("(s)", kGnomeExtensionUuid),
                            G_VARIANT_TYPE("(b)"));
  if (!reply) return false;
  gboolean now = FALSE;
  g_variant_get(reply->get(), "(b)", &now);
  return now != FALSE;
}

Result<int> gnome_shell_version() {
  if (auto bus = DesktopBus::open()) {
    auto reply = (*bus)->call("org.gnome.Shell", "/org/gnome/Shell",
                              "org.freedesktop.DBus.Properties", "Get",
                              g_variant_new("(ss)", "org.gnome.Shell", "ShellVersion"),
                              G_VARIANT_TYPE("(v)"));
    if (reply) {
      GVariant* value = nullptr;
      g_variant_get(reply->get(), "(v)", &value);
      const int major = g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)
                            ? gnome_shell_major(g_variant_get_string(value, nullptr))
                            : 0;
      g_variant_unref(value);
      if (major > 0) return major;
    }
  }
  // No shell on the bus (set up before the session starts it): ask the installed program.
  const gchar* argv[] = {"gnome-shell", "--version", nullptr};
  gchar* out = nullptr;
  gint status = 0;
  const gboolean ran = g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                                    static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH |
                                                             G_SPAWN_STDERR_TO_DEV_NULL),
                                    nullptr, nullptr, &out, nullptr, &status, nullptr);
  std::string text = ran && out != nullptr ? out : "";
  g_free(out);
  // "GNOME Shell 43.9"
  const size_t digit = text.find_first_of("0123456789");
  const int major = digit == std::string::npos ? 0 : gnome_shell_major(text.substr(digit));
  if (major == 0) return Error{"GNOME Shell is not installed"};
  return major;
}

Result<bool> refresh_installed_gnome_extension(const platform::Folders& folders) {
  auto program = folders.executable();
  if (!program) return Error{"the program's own path is unknown"};
  auto major = gnome_shell_version();
  if (!major) return std::move(major).take_error();
  if (*major < 43) return false;
  auto extensions = gnome_extensions_dir(folders);
  if (!extensions) return false;  // nothing installed can be found
  if (installed_gnome_extension(*major, *program, *extensions) != InstalledExtension::kStale)
    return false;
  auto folder = install_gnome_extension(*major, *program, *extensions);
  if (!folder) return std::move(folder).take_error();
  return true;
}

Result<bool> install_and_enable_gnome_extension(const platform::Folders& folders) {
  auto program = folders.executable();
  if (!program) return Error{"the program's own path is unknown"};
  auto major = gnome_shell_version();
  if (!major) return std::move(major).take_error();
  if (*major < 43) return Error{fmt::format("GNOME Shell {} is older than 43", *major)};
  auto extensions = gnome_extensions_dir(folders);
  if (!extensions) return std::move(extensions).take_error();
  auto folder = install_gnome_extension(*major, *program, *extensions);
  if (!folder) return std::move(folder).take_error();
  return enable_gnome_extension();
}

}  // namespace zarno
