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
whole_program_checks "Native note" "X note" foot 'foot -T deploy.env cat'
grep -q "Session: wayland (sway); window: wlr-foreign-toplevel" "$WORK/program.out" ||
  program_fail "the start-up line names other sources"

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
