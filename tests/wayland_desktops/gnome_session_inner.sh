# Inside the private session bus, as the session's user.
source "$WORK/bin/session_checks.sh"
cd "$HOME"
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null' EXIT
source "$WORK/bin/gnome_shell_common.sh"
start_shell
# The object is there once it refuses this script.
wait_for 'gdbus call --session -d org.gnome.Shell -o /app/zarno/Shell -m app.zarno.Shell.GetFocus 2>&1 | grep -q AccessDenied' 60 ||
  { tail -20 "$WORK/shell.log"; fail "the extension did not come up in the shell"; }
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
# Typed into for as many seconds as it is passed, through the remote desktop.
give_input() {
  local end=$((SECONDS + $1))
  while ((SECONDS < end)); do remote_input key >/dev/null 2>&1; sleep 0.2; done
}
expect_idle_passes give_input

# A native Wayland window in front.
GDK_BACKEND=wayland zenity --entry --title "Native note" --text "Wayland" >/dev/null 2>&1 &
native=$!
gnome_focus "Native note"
expect_window "zenity|Native note"
expect_screenshot native
expect_privacy_rules

# Another process of the user is refused both the window in front and a screenshot, as GNOME
# refuses it its own; the program the extension was written for (here the probe) is answered.
refused=$(gdbus call --session -d org.gnome.Shell -o /app/zarno/Shell -m app.zarno.Shell.GetFocus 2>&1) &&
  fail "GetFocus answered another process: $refused"
[[ $refused == *org.freedesktop.DBus.Error.AccessDenied* ]] || fail "GetFocus from another process: $refused"
shot=$(/usr/bin/python3 - "$WORK/stolen.png" <<'PY' 2>&1
import dbus, sys
shell = dbus.SessionBus().get_object('org.gnome.Shell', '/app/zarno/Shell')
with open(sys.argv[1], 'wb') as out:
    try:
        print('answered', shell.Screenshot(dbus.types.UnixFd(out), dbus_interface='app.zarno.Shell'))
    except dbus.exceptions.DBusException as e:
        print(e.get_dbus_name())
PY
)
[[ $shot == org.freedesktop.DBus.Error.AccessDenied ]] || fail "Screenshot from another process: $shot"
[[ -s $WORK/stolen.png ]] && fail "a screenshot was written for another process"
expect_window "zenity|Native note"
echo "ok: GetFocus and Screenshot refuse another process"

# An X window through Xwayland (which the shell starts on demand) in front.
find_xwayland
kill $native
DISPLAY=$display XAUTHORITY=$auth xterm -T "X note" -e sleep 600 &
xterm_pid=$!
gnome_focus "X note"
expect_window "xterm|X note"
expect_screenshot x11

# The extension sends each change of the window in front to the program watching it: one watch
# follows a new window, its new title and the Overview, and asks the shell for the window only as
# it starts, not at each pass.
dbus-monitor --session "type='method_call',interface='app.zarno.Shell'" >"$WORK/focus-calls.txt" 2>&1 &
monitor=$!
sleep 1
"$WORK/bin/desktop_probe" watch 18 2>&1 | grep -v Session: >"$WORK/gnome-watch.txt" &
watcher=$!
sleep 2
DISPLAY=$display XAUTHORITY=$auth xterm -T "Renaming note" \
  -e sh -c 'sleep 6; printf "\033]2;Renamed note\007"; sleep 600' &
renaming=$!
gnome_focus "Renaming note"
wait_for '[[ $(front_title) == "Renamed note" ]]' 10 || fail "the xterm's title did not change"
sleep 2
gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell \
  -m org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive '<true>' >/dev/null
sleep 2
gnome_focus "X note"
wait $watcher
kill $monitor $renaming 2>/dev/null
python3 - "$WORK/gnome-watch.txt" <<'PY' || fail "the watch did not follow the window in front: $(cat "$WORK/gnome-watch.txt")"
import sys
lines = [l.strip() for l in open(sys.argv[1]) if l.strip()]
names = [l.rsplit('|', 1)[0] if not l.startswith('error|') else '|' for l in lines]
want = ['xterm|X note', 'xterm|Renaming note', 'xterm|Renamed note', '|', 'xterm|X note']
at = 0
for name in names:
    if at < len(want) and name == want[at]:
        at += 1
sys.exit(0 if at == len(want) else 1)
PY
asked=$(grep -c "member=GetFocus" "$WORK/focus-calls.txt")
watched=$(grep -c "member=WatchFocus" "$WORK/focus-calls.txt")
(( asked == 0 && watched >= 1 && watched <= 6 )) ||
  fail "over 18 passes the watch asked GetFocus $asked and WatchFocus $watched times"
echo "ok: the window in front is sent by the extension: a new window, its new title, the Overview ($watched calls for 18 passes)"

# The whole program, as the session starts it: with the shell's X display.
export DISPLAY=$display XAUTHORITY=$auth
# A window the shell has already placed is not raised by a click in the middle of the screen,
# so one in the back is opened again in front.
show_window() {
  if [[ $(front_title) != "$1" ]]; then
    case $1 in
      "Native note")
        kill $native 2>/dev/null
        GDK_BACKEND=wayland zenity --entry --title "Native note" --text "Wayland" >/dev/null 2>&1 &
        native=$! ;;
      "X note")
        kill $xterm_pid 2>/dev/null
        xterm -T "X note" -e sleep 600 &
        xterm_pid=$! ;;
      "Live note")
        GDK_BACKEND=wayland zenity --entry --title "Live note" --text "Wayland" >/dev/null 2>&1 & ;;
    esac
  fi
  gnome_focus "$1"
  [[ $(front_title) == "$1" ]] || fail "the shell did not bring '$1' to the front"
}
give_input() {
  local end=$((SECONDS + $1))
  while ((SECONDS < end)); do remote_input key >/dev/null 2>&1; sleep 0.5; done
}
native=""
source "$WORK/bin/session_program.sh"
page() { "$WORK/bin/desktop_probe" page "$program_port" "$1" 2>/dev/null | tail -1; }
page_shows() { [[ $(page "document.body.innerText.includes($(printf '%s' "$1" | python3 -c 'import json,sys; print(json.dumps(sys.stdin.read()))'))") == true ]]; }
extension=$XDG_DATA_HOME/gnome-shell/extensions/window-reporter@zarno.app

# A session without the extension: the page offers it, its install says once that GNOME loads
# it at the next log-in, and the window in front is said to be unmeasured meanwhile.
gnome-extensions disable window-reporter@zarno.app
rm -rf "$extension"
start_program
wait_for 'page_shows "Install GNOME Shell Extension"' 60 || program_fail "the page offers no extension"
page "[...document.querySelectorAll('button')].find((b) => b.textContent === 'Install GNOME Shell Extension').click()" >/dev/null
wait_for 'page_shows "only at the next log-in"' 20 || program_fail "the page does not say a log-in is needed"
[[ -s $extension/extension.js ]] || program_fail "the page's install wrote no extension"
grep -q "window: Xwayland (X windows only)" "$WORK/program.out" || program_fail "the program chose other sources without the extension"
answer=$(program_call get_tracking_health) || program_fail "get_tracking_health: $answer"
[[ $answer == *'\"extension_offered\":true'* || $answer == *'"extension_offered":true'* ]] ||
  program_fail "health without the extension offered: $answer"
echo "ok: a session without the extension is offered it in the page"
stop_program

# The next log-in: the shell reads the program's extension, which now answers the program only.
kill $native $xterm_pid 2>/dev/null || true
kill $shell; wait $shell 2>/dev/null || true
start_shell
wait_for 'gdbus call --session -d org.gnome.Shell -o /app/zarno/Shell -m app.zarno.Shell.GetFocus 2>&1 | grep -q AccessDenied' 60 ||
  fail "the program's extension did not come up after the new log-in"
out=$(probe window 2>&1) && fail "the extension answered a program it was not written for: $out"
find_xwayland
export DISPLAY=$display XAUTHORITY=$auth
native="" xterm_pid=""
show_window "Native note"
show_window "X note"
whole_program_checks "Native note" "X note" zenity \
  'GDK_BACKEND=wayland zenity --entry --title deploy.env --text secret'
grep -q "Session: wayland (GNOME); window: GNOME Shell extension, idle: Mutter IdleMonitor, screenshots: GNOME Shell extension" \
  "$WORK/program.out" || program_fail "the start-up line names other sources"

# While the program runs, the extension goes and comes back: the sources are chosen again each
# time, and the window in front is tracked through it without a restart.
start_program
answer=$(program_call start_tracking) || program_fail "start_tracking: $answer"
gnome-extensions disable window-reporter@zarno.app
wait_for 'grep -q "window: Xwayland (X windows only)" "$WORK/program.out"' 15 ||
  program_fail "the extension's going was not noticed"
answer=$(program_call install_desktop_extension) || program_fail "install_desktop_extension: $answer"
[[ $answer == '{"running":true}' ]] || program_fail "install_desktop_extension answered $answer"
[[ $(grep -c "window: GNOME Shell extension" "$WORK/program.out") -ge 2 ]] ||
  program_fail "the extension's return did not choose the sources again"
show_window "Live note"
give_input 10
show_window "X note"
sleep 6
answer=$(program_call stop_tracking) || program_fail "stop_tracking: $answer"
read -r focus active rows < <(stored_seconds "Live note")
(( rows >= 1 && focus >= 6 )) || program_fail "the window in front after the extension came back: $focus s stored"
echo "ok: the extension's coming and going is picked up while the program runs ($focus s stored)"
stop_program
kill $native $xterm_pid 2>/dev/null || true
echo "gnome session: all checks passed"
