# Inside the private session bus, as the session's user.
source "$WORK/bin/session_checks.sh"
cd "$HOME"
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null' EXIT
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

gnome-shell --headless --wayland --virtual-monitor 1280x800 --wayland-display wayland-zarno \
  >"$WORK/shell.log" 2>&1 &
shell=$!
wait_for 'gdbus call --session -d org.gnome.Shell -o /app/zarno/Shell -m app.zarno.Shell.GetFocus' 60 ||
  { tail -20 "$WORK/shell.log"; fail "the extension did not come up in the shell"; }
gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell \
  -m org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<false>' >/dev/null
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
gnome_focus() {
  for _ in $(seq 1 30); do
    [[ $(probe window 2>/dev/null | cut -d'|' -f2) == "$1" ]] && return 0
    remote_input click >/dev/null 2>&1
    sleep 0.5
  done
}

# Idle: Mutter counts from the shell's start while nothing is typed; a key press resets it. On a
# busy machine its idle monitor may answer a moment after the extension.
wait_for 'gdbus call --session -d org.gnome.Mutter.IdleMonitor -o /org/gnome/Mutter/IdleMonitor/Core -m org.gnome.Mutter.IdleMonitor.GetIdletime' 30 ||
  fail "Mutter's idle monitor did not answer"
sleep 2
idle=$(probe idle) || fail "idle: $idle"
(( idle >= 2 )) || fail "idle seconds $idle before any input"
remote_input key || fail "no input through the remote desktop"
idle=$(probe idle) || fail "idle: $idle"
(( idle < 2 )) || fail "idle seconds $idle right after a key press"
echo "ok: idle time from Mutter"

# A native Wayland window in front.
GDK_BACKEND=wayland zenity --entry --title "Native note" --text "Wayland" >/dev/null 2>&1 &
native=$!
gnome_focus "Native note"
expect_window "zenity|Native note"
expect_screenshot native
expect_privacy_rules

# An X window through Xwayland (which the shell starts on demand) in front.
display=""
for lock in $(ls /tmp/.X*-lock | sort -V); do
  if [[ -z "$display" && $(tr -dc 0-9 <"$lock" 2>/dev/null) == "$shell" ]]; then
    display=":$(basename "$lock" -lock | tr -dc 0-9)"
  fi
done
[[ -n "$display" ]] || fail "no Xwayland display of the shell"
auth=$(ls "$XDG_RUNTIME_DIR"/.mutter-Xwaylandauth.* 2>/dev/null | head -1)
kill $native
DISPLAY=$display XAUTHORITY=$auth xterm -T "X note" -e sleep 600 &
xterm_pid=$!
gnome_focus "X note"
expect_window "xterm|X note"
expect_screenshot x11

# The whole program, as the session starts it: with the shell's X display.
export DISPLAY=$display XAUTHORITY=$auth
# A window the shell has already placed is not raised by a click in the middle of the screen,
# so one in the back is opened again in front.
show_window() {
  if [[ $(probe window 2>/dev/null | cut -d'|' -f2) != "$1" ]]; then
    case $1 in
      "Native note")
        kill $native 2>/dev/null
        GDK_BACKEND=wayland zenity --entry --title "Native note" --text "Wayland" >/dev/null 2>&1 &
        native=$! ;;
      "X note")
        kill $xterm_pid 2>/dev/null
        xterm -T "X note" -e sleep 600 &
        xterm_pid=$! ;;
    esac
    gnome_focus "$1"
  fi
  [[ $(probe window 2>/dev/null | cut -d'|' -f2) == "$1" ]] || fail "the shell did not bring '$1' to the front"
}
give_input() {
  local end=$((SECONDS + $1))
  while ((SECONDS < end)); do remote_input key >/dev/null 2>&1; sleep 0.5; done
}
native=""
source "$WORK/bin/session_program.sh"
whole_program_checks "Native note" "X note" zenity \
  'GDK_BACKEND=wayland zenity --entry --title deploy.env --text secret'
grep -q "Session: wayland (GNOME); window: GNOME Shell extension, idle: Mutter IdleMonitor, screenshots: GNOME Shell extension" \
  "$WORK/program.out" || program_fail "the start-up line names other sources"
kill $native $xterm_pid
echo "gnome session: all checks passed"
