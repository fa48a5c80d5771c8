# Inside the private session bus, as the session's user.
source "$WORK/bin/session_checks.sh"
cd "$HOME"
printf 'xwayland enable\noutput HEADLESS-1 resolution 1280x800\ndefault_border none\nfocus_follows_mouse no\n' \
  >"$WORK/sway.conf"
WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$WORK/sway.conf" \
  >"$WORK/sway.log" 2>&1 &
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null' EXIT
wait_for 'ls "$XDG_RUNTIME_DIR"/sway-ipc.* && swaymsg -s "$(ls "$XDG_RUNTIME_DIR"/sway-ipc.* | head -1)" nop' 20 ||
  { tail -20 "$WORK/sway.log"; fail "sway did not start"; }
export SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.* | head -1)
export WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-* | grep -v lock | head -1)")
# sway hands its clients the X display it listens on.
swaymsg exec "env > $WORK/session.env" >/dev/null
wait_for 'grep -q ^DISPLAY= "$WORK/session.env"' 20 || fail "sway started no Xwayland"
export DISPLAY=$(grep ^DISPLAY= "$WORK/session.env" | cut -d= -f2)
export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
source "$WORK/bin/session_program.sh"

focused_title() {
  swaymsg -t get_tree | python3 -c '
import json, sys
def walk(n):
    if n.get("focused"):
        print(n.get("name")); return True
    return any(walk(c) for c in n.get("nodes", []) + n.get("floating_nodes", []))
walk(json.load(sys.stdin))'
}
show_window() {
  for _ in $(seq 1 50); do
    swaymsg "[title=\"^$1\$\"] focus" >/dev/null 2>&1
    [[ $(focused_title) == "$1" ]] && return 0
    sleep 0.2
  done
  fail "sway did not bring '$1' to the front"
}
give_input() {
  local end=$((SECONDS + $1))
  while ((SECONDS < end)); do wtype x; sleep 0.7; done
}

# Each window fills a workspace of its own, so a screenshot shows the one in front.
swaymsg workspace 1 >/dev/null
foot -T "Native note" cat >/dev/null 2>&1 &
show_window "Native note"
swaymsg workspace 2 >/dev/null
xterm -T "X note" -e cat &
show_window "X note"
swaymsg workspace 3 >/dev/null
expect_idle_passes give_input
whole_program_checks "Native note" "X note" foot 'foot -T deploy.env cat'
grep -q "Session: wayland (sway); window: wlr-foreign-toplevel" "$WORK/program.out" ||
  program_fail "the start-up line names other sources"

# Two outputs, two windows that look alike, an empty workspace and a window closed while in
# front. The program runs without SWAYSOCK and with a runtime folder of its own: it finds sway's
# socket itself, and each window keeps the name its process gives it.
swaymsg create_output >/dev/null
wait_for 'swaymsg -t get_outputs | grep -q HEADLESS-2' 10 || fail "sway made no second output"
swaymsg output HEADLESS-2 resolution 1024x768 position 1280 0 >/dev/null
swaymsg focus output HEADLESS-2 >/dev/null
swaymsg workspace 21 >/dev/null
xterm -T "Right note" -e cat &
show_window "Right note"
swaymsg workspace 22 >/dev/null
xterm -T "Right other" -e cat &
show_window "Right other"
swaymsg focus output HEADLESS-1 >/dev/null
swaymsg workspace 23 >/dev/null
foot -T "Left note" cat >/dev/null 2>&1 &
show_window "Left note"
swaymsg workspace 24 >/dev/null
GDK_BACKEND=wayland zenity --entry --title "Gtk note" --text note >/dev/null 2>&1 &
show_window "Gtk note"
mkdir -p "$WORK/other-run" && chmod 700 "$WORK/other-run"
start_program -u SWAYSOCK -u I3SOCK XDG_RUNTIME_DIR="$WORK/other-run" \
  WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY"
answer=$(program_call start_tracking) || program_fail "start_tracking: $answer"
# In front for $2 seconds of input, with a screenshot taken when $3 is "shot".
stretch() {
  switch_to "$1" "show_window \"$1\""
  give_input "$2" &
  local typing=$!
  if [[ ${3:-} == shot ]]; then sleep 1; take_screenshot; fi
  wait $typing
}
stretch "Right note" 5 shot
stretch "Right other" 5 shot
stretch "Right note" 5 shot
stretch "Left note" 5 shot
# The screenshots taken so far; later ones may come at the interval as well.
last_shot=$(db "SELECT MAX(id) FROM screenshots")
stretch "Gtk note" 7
switch_to "" "swaymsg workspace 25 >/dev/null"  # empty, on the first output
give_input 10
stretch "Left note" 5
switch_to "" "swaymsg workspace 26 >/dev/null"
switch_to "Closing note" 'foot -T "Closing note" cat >/dev/null 2>&1 & closing=$!; show_window "Closing note"'
give_input 5
switch_to "" 'kill $closing'
give_input 10  # the workspace is empty again
# A secret shown beside the window in front, on the output being captured.
switch_to "Right note" 'show_window "Right note"'
foot -T "deploy.env - editor" cat >/dev/null 2>&1 &
secret=$!
switch_to "deploy.env - editor" 'show_window "deploy.env - editor"'
secret_shown=$(db "SELECT MAX(id) FROM screenshots")
stretch "Right note" 3 shot
[[ $(db "SELECT COUNT(*) FROM screenshots WHERE id > $secret_shown") == 0 ]] ||
  program_fail "a screenshot was stored while a secret was shown beside the window in front"
kill $secret
program_call stop_tracking >/dev/null || program_fail "stop_tracking"
sleep 1

for pair in "Right note:xterm" "Right other:xterm" "Left note:foot" "Gtk note:zenity"; do
  [[ $(db "SELECT DISTINCT app_name FROM activities WHERE window_title = '${pair%%:*}'") == "${pair#*:}" ]] ||
    program_fail "'${pair%%:*}' stored under another name than ${pair#*:}"
done
[[ $(db "SELECT COUNT(*) FROM activities WHERE app_name = '' OR window_title = ''") == 0 ]] ||
  program_fail "time without a window in front was stored"
echo "ok: without SWAYSOCK, xterm, foot and zenity keep their program names"
for title in "Left note" "Gtk note" "Closing note"; do
  in_front_rows "$title" || program_fail "'$title' stored outside its time in front"
done
[[ $(db "SELECT COUNT(*) FROM activities WHERE window_title = 'Left note' AND is_active = 1") == 2 ]] ||
  program_fail "Left note: not one active row for each time in front"
echo "ok: an empty workspace and a closed window credit no window"

right=$(screenshot_rows "Right note" "$last_shot") || program_fail "no screenshot of Right note"
other=$(screenshot_rows "Right other" "$last_shot") || program_fail "no screenshot of Right other"
left=$(screenshot_rows "Left note" "$last_shot") || program_fail "no screenshot of Left note"
python3 - "$right" "$other" "$left" <<'PY' || program_fail "screenshots: Right note [$right], Right other [$other], Left note [$left]"
import sys
right, other, left = ([l.split() for l in a.splitlines()] for a in sys.argv[1:4])
ok = (len(right) == 2 and len(other) == 1 and len(left) == 1
      # the second output shows the white xterms, the first the dark foot
      and all(r[:2] == ['1024', '768'] and float(r[2]) > 150 for r in right + other)
      and left[0][:2] == ['1280', '800'] and float(left[0][2]) < 100
      # a like picture of another window is new; the same window again is a duplicate
      and other[0][3] == '0' and right[0][3] == '0' and right[1][3] == '1' and left[0][3] == '0')
sys.exit(0 if ok else 1)
PY
echo "ok: each screenshot shows its window's output; another window is no duplicate, the same one is"
grep -q "Skipping screenshot: .env file detected" "$WORK/program.out" ||
  program_fail "no privacy skip for the .env window beside the one in front"
echo "ok: a secret window visible beside the one in front was not captured"
stop_program

# Wayland only: the program is given no X display.
swaymsg workspace 4 >/dev/null
foot -T "Only Wayland" cat >/dev/null 2>&1 &
show_window "Only Wayland"
start_program -u DISPLAY
answer=$(program_call start_tracking) || program_fail "start_tracking without DISPLAY: $answer"
# A native window whose app id names the program's desktop entry, so the desktop shows its icon.
app_id=$(swaymsg -t get_tree | python3 -c '
import json, sys
def walk(node):
    if node.get("pid") == int(sys.argv[1]) and node.get("name") == "Zarno":
        print(node.get("app_id"))
    for child in node.get("nodes", []) + node.get("floating_nodes", []):
        walk(child)
walk(json.load(sys.stdin))' "$program_pid")
[[ $app_id == com.zarno.desktop ]] || program_fail "the window's app id is '$app_id'"
echo "ok: the window's app id is $app_id"
show_window "Only Wayland"
t1=$(now)
give_input 11 &
typing=$!
sleep 1
take_screenshot
wait $typing
show_window "X note"
t2=$(now)
sleep 3
program_call stop_tracking >/dev/null || program_fail "stop_tracking"
read -r focus active rows < <(stored_seconds "Only Wayland")
(( rows >= 1 && focus >= t2 - t1 - 5 && focus <= t2 - t1 + 5 )) ||
  program_fail "Wayland only: $focus s stored, $((t2 - t1)) s in front"
screenshot_levels "Only Wayland" >/dev/null || program_fail "Wayland only: no screenshot"
grep -q "Cannot open X display" "$WORK/program.out" "$WORK/program.err" &&
  program_fail "the program still asked for an X display"
echo "ok: a Wayland-only session stored $focus s for $((t2 - t1)) s in front, and a screenshot"
stop_program
echo "sway session: all checks passed"
