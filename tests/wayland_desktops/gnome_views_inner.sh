# Inside the private session bus, as the session's user.
source "$WORK/bin/session_checks.sh"
cd "$HOME"
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null' EXIT
source "$WORK/bin/gnome_shell_common.sh"
# The extension as the program's own install writes it: it answers the program only.
extension=$XDG_DATA_HOME/gnome-shell/extensions/window-reporter@zarno.app/extension.js
sed -i "s|$WORK/bin/desktop_probe|$WORK/bin/zarno|" "$extension"
grep -q "$WORK/bin/zarno" "$extension" || fail "the extension names no program"
# Two monitors side by side, of different sizes, so a picture tells which one it shows.
start_shell --virtual-monitor 1280x800 --virtual-monitor 1024x768
wait_for 'gdbus call --session -d org.gnome.Shell -o /app/zarno/Shell -m app.zarno.Shell.GetFocus 2>&1 | grep -q AccessDenied' 60 ||
  { tail -20 "$WORK/shell.log"; fail "the extension did not come up in the shell"; }
find_xwayland
export DISPLAY=$display XAUTHORITY=$auth

helper() { gdbus call --session -d org.gnome.Shell -o /tests/Focus -m "tests.Focus.$1" "${@:2}"; }
# Opens a native window titled $1 at $3,$4 on monitor $2 (or moves it there), once the shell has
# placed it itself.
at_place() { [[ $(helper Where "$1") == "('$2 $3 $4',)" ]]; }
open_at() {
  [[ -n $(helper Where "$1" | tr -d "()',") ]] ||
    GDK_BACKEND=wayland zenity --entry --title "$1" --text "$1" >/dev/null 2>&1 &
  for _ in $(seq 1 20); do
    helper Place "$1" "$2" "$3" "$4" >/dev/null 2>&1
    sleep 0.5
    at_place "$@" && { sleep 0.5; at_place "$@"; } && return 0
  done
  fail "'$1' was not placed on monitor $2: $(helper Where "$1")"
}
show_window() {
  gnome_focus "$1"
  [[ $(front_title) == "$1" ]] || fail "the shell did not bring '$1' to the front"
}
give_input() {
  local end=$((SECONDS + $1))
  while ((SECONDS < end)); do remote_input key >/dev/null 2>&1; sleep 0.5; done
}
overview() {
  gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell \
    -m org.freedesktop.DBus.Properties.Set org.gnome.Shell OverviewActive "<$1>" >/dev/null
}
source "$WORK/bin/session_program.sh"

open_at "Left view" 0 40 40
open_at "Right view" 1 40 40
start_program
answer=$(program_call start_tracking) || program_fail "start_tracking: $answer"
switch_to "Left view" 'show_window "Left view"'
take_screenshot
switch_to "Right view" 'show_window "Right view"'
take_screenshot
# A secret shown beside the window in front on its monitor is not captured; on the other monitor
# it does not stop the capture.
switch_to "deploy.env" 'open_at deploy.env 1 500 400; show_window deploy.env'
switch_to "Right view" 'show_window "Right view"'
take_screenshot
[[ $(db "SELECT COUNT(*) FROM screenshots WHERE window_title = 'Right view'") == 1 ]] ||
  program_fail "a screenshot was stored with a secret shown beside the window in front (${marks[*]}, $(helper Title))"
grep -q "Skipping screenshot: .env file detected" "$WORK/program.out" ||
  program_fail "no privacy skip for the secret beside the window in front"
open_at deploy.env 0 500 400
take_screenshot
# The screenshots taken so far; later ones may come at the interval as well.
last_shot=$(db "SELECT MAX(id) FROM screenshots")
echo "ok: a secret beside the window in front on its monitor skips the capture, one on the other does not"

# The Overview, then no window with the focus: the time is no window's.
switch_to "Left view" 'show_window "Left view"'
give_input 3
switch_to "" 'overview true'
give_input 8
switch_to "Left view" 'show_window "Left view"'
give_input 3
switch_to "" 'helper Unfocus >/dev/null'
give_input 8
[[ -z $(front_title) ]] || program_fail "'$(front_title)' took the focus back"
switch_to "Left view" 'show_window "Left view"'
give_input 3
# The stop stores the stretch a pass has read, for the seconds since that pass: one reads Left view
# first, and the stop comes seconds after it (a stop just after the pass would store under a second).
pass_after "$(python3 -c "print(${marks[-1]##*|} + 1)")"
give_input 2
switch_to "" 'program_call stop_tracking >/dev/null'
sleep 1

[[ $(db "SELECT COUNT(*) FROM activities WHERE app_name = '' OR window_title = ''") == 0 ]] ||
  program_fail "time without a window in front was stored"
for title in "Left view" "Right view"; do
  in_front_rows "$title" || program_fail "'$title' stored outside its time in front"
done
echo "ok: time in the Overview and with no window in front is credited to no window"

left=$(screenshot_rows "Left view" "$last_shot") || program_fail "no screenshot of Left view"
right=$(screenshot_rows "Right view" "$last_shot") || program_fail "no screenshot of Right view"
python3 - "$left" "$right" <<'PY' || program_fail "screenshots: Left view [$left], Right view [$right]"
import sys
left, right = ([l.split() for l in a.splitlines()] for a in sys.argv[1:3])
sys.exit(0 if len(left) == 1 and left[0][:2] == ['1280', '800'] and len(right) == 2
         and all(r[:2] == ['1024', '768'] for r in right) else 1)
PY
echo "ok: each screenshot shows the monitor of the window in front (Left view [$left], Right view [$right])"
stop_program
echo "gnome views: all checks passed"
