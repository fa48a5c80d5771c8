# GNOME Shell headless for the session tests (sourced by their inner scripts after
# session_checks.sh): a mock logind, the program's extension installed and enabled, a test helper
# extension that tells and changes the window in front, and the means to bring a window there.
# The shell dies at start without a logind on the system bus.
dbus-daemon --session --print-address=3 --fork --nopidfile 3>"$WORK/system-bus"
export DBUS_SYSTEM_BUS_ADDRESS=$(head -1 "$WORK/system-bus")
/usr/bin/python3 -m dbusmock --template logind >"$WORK/logind.log" 2>&1 &
wait_for 'gdbus introspect --system -d org.freedesktop.login1 -o /org/freedesktop/login1' 10 ||
  fail "no mock logind"

# The extension is installed and enabled as the permissions page does it; the shell reads it
# when it starts, as at the next log-in.
"$WORK/bin/desktop_probe" install-extension >/dev/null || fail "extension not installed"
gsettings get org.gnome.shell enabled-extensions | grep -q window-reporter@zarno.app ||
  fail "extension not enabled in the settings"

# The test's own helper tells the script which window is in front and brings one there: the
# program's extension answers none but the program it was written for.
helper=$XDG_DATA_HOME/gnome-shell/extensions/test-focus@zarno.tests
mkdir -p "$helper"
cat >"$helper/metadata.json" <<'JSON'
{"uuid": "test-focus@zarno.tests", "name": "Focus for tests", "description": "Tests only",
 "shell-version": ["43", "44"]}
JSON
cat >"$helper/extension.js" <<'JS'
const { Gio } = imports.gi;
const XML = `<node><interface name="tests.Focus">
  <method name="Title"><arg type="s" direction="out"/></method>
  <method name="Activate"><arg type="s" direction="in"/><arg type="b" direction="out"/></method>
  <method name="Place"><arg type="s" direction="in"/><arg type="i" direction="in"/>
    <arg type="i" direction="in"/><arg type="i" direction="in"/><arg type="b" direction="out"/></method>
  <method name="Where"><arg type="s" direction="in"/><arg type="s" direction="out"/></method>
  <method name="Unfocus"/>
</interface></node>`;
class Focus {
  Title() {
    const w = global.display.focus_window;
    return w ? (w.get_title() || '') : '';
  }
  Activate(title) {
    for (const actor of global.get_window_actors()) {
      const w = actor.get_meta_window();
      if (w.get_title() === title) {
        w.activate(global.get_current_time());
        return true;
      }
    }
    return false;
  }
  // Moves the window titled `title` to (x, y) on monitor `monitor`.
  Place(title, monitor, x, y) {
    const area = global.display.get_monitor_geometry(monitor);
    for (const actor of global.get_window_actors()) {
      const w = actor.get_meta_window();
      if (w.get_title() === title) {
        w.move_to_monitor(monitor);
        w.move_frame(true, area.x + x, area.y + y);
        return true;
      }
    }
    return false;
  }
  // "monitor x y" of the window titled `title`, x and y within its monitor ("" for none).
  Where(title) {
    for (const actor of global.get_window_actors()) {
      const w = actor.get_meta_window();
      if (w.get_title() === title) {
        const area = global.display.get_monitor_geometry(w.get_monitor());
        const r = w.get_frame_rect();
        return `${w.get_monitor()} ${r.x - area.x} ${r.y - area.y}`;
      }
    }
    return '';
  }
  // No window has the focus, as after a click on the desktop.
  Unfocus() {
    global.display.unset_input_focus(global.get_current_time());
  }
}
class Helper {
  enable() {
    this._object = Gio.DBusExportedObject.wrapJSObject(XML, new Focus());
    this._object.export(Gio.DBus.session, '/tests/Focus');
  }
  disable() { this._object.unexport(); }
}
function init() { return new Helper(); }
JS
gsettings set org.gnome.shell enabled-extensions "['window-reporter@zarno.app', 'test-focus@zarno.tests']"
front_title() {
  gdbus call --session -d org.gnome.Shell -o /tests/Focus -m tests.Focus.Title 2>/dev/null |
    sed -n "s/^('\(.*\)',)$/\1/p"
}

# The shell with one monitor, or with the monitors given as --virtual-monitor WxH arguments.
start_shell() {
  local monitors=("$@")
  (( ${#monitors[@]} )) || monitors=(--virtual-monitor 1280x800)
  gnome-shell --headless --wayland "${monitors[@]}" --wayland-display wayland-zarno \
    >>"$WORK/shell.log" 2>&1 &
  shell=$!
  wait_for 'gdbus call --session -d org.gnome.Shell -o /tests/Focus -m tests.Focus.Title' 60 ||
    { tail -20 "$WORK/shell.log"; fail "the shell did not come up with the test's helper"; }
  # The shell opens its Overview as it finishes starting: hidden once it stays hidden.
  local hidden=0
  for _ in $(seq 1 20); do
    gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell \
      -m org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null
    sleep 0.5
    if gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell \
        -m org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive | grep -q false; then
      hidden=$((hidden + 1))
      (( hidden >= 3 )) && return 0
    else
      hidden=0
    fi
  done
  fail "the shell's Overview does not stay hidden"
}
export WAYLAND_DISPLAY=wayland-zarno XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=GNOME

# Input through Mutter's remote desktop: "key" presses shift, "click" clicks at the pointer,
# which sits in the middle of the screen where the shell places a new dialog.
remote_input() {
  /usr/bin/python3 - "$1" <<'PY'
import dbus, sys, time
bus = dbus.SessionBus()
rd = bus.get_object('org.gnome.Mutter.RemoteDesktop', '/org/gnome/Mutter/RemoteDesktop')
path = rd.CreateSession(dbus_interface='org.gnome.Mutter.RemoteDesktop')
session = dbus.Interface(bus.get_object('org.gnome.Mutter.RemoteDesktop', path),
                         'org.gnome.Mutter.RemoteDesktop.Session')
session.Start()
if sys.argv[1] == 'key':
    session.NotifyKeyboardKeysym(dbus.UInt32(0xffe1), True)
    session.NotifyKeyboardKeysym(dbus.UInt32(0xffe1), False)
else:
    session.NotifyPointerMotionRelative(dbus.Double(1.0), dbus.Double(1.0))
    session.NotifyPointerButton(dbus.Int32(272), True)
    session.NotifyPointerButton(dbus.Int32(272), False)
time.sleep(0.3)
session.Stop()
PY
}

# Brings the window titled $1 to the front: a new window that asked without a user action is
# not always focused, a click on it is.
# The Overview hides every window, so the one focused is in front only once it is closed (a click
# may open it again through the hot corner).
overview_closed() {
  gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell \
    -m org.freedesktop.DBus.Properties.Get org.gnome.Shell OverviewActive | grep -q false && return 0
  gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell \
    -m org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null
  sleep 0.5
  return 1
}
gnome_focus() {
  for _ in $(seq 1 30); do
    [[ $(front_title) == "$1" ]] && overview_closed && return 0
    gdbus call --session -d org.gnome.Shell -o /tests/Focus -m tests.Focus.Activate "$1" >/dev/null 2>&1
    [[ $(front_title) == "$1" ]] && overview_closed && return 0
    remote_input click >/dev/null 2>&1
    sleep 0.5
  done
}

find_xwayland() {
  display=""
  for lock in $(ls /tmp/.X*-lock | sort -V); do
    if [[ -z "$display" && $(tr -dc 0-9 <"$lock" 2>/dev/null) == "$shell" ]]; then
      display=":$(basename "$lock" -lock | tr -dc 0-9)"
    fi
  done
  [[ -n "$display" ]] || fail "no Xwayland display of the shell"
  auth=$(ls -t "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -1)
}
