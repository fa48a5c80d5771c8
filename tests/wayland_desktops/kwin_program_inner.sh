# The whole program under KWin with two screens, inside the private session bus as the session's
# user: each capture is of the screen showing the window in front, a secret shown there skips it,
# a like picture of another window is no duplicate while the same window again is, an empty
# desktop and a closed window credit no window, and a copy of the program that KWin refuses
# screenshots is told so by enable_screenshots and the health answer.
source "$WORK/bin/session_checks.sh"
kwin_options=(--output-count 2)
source "$WORK/bin/kwin_start.sh"
source "$WORK/bin/kwin_program.sh"

# Puts the window titled $1 on screen $2, filling it ("fill") or as a small window at its corner.
kwin_place() {
  kwin_script "var all = workspace.clientList();
for (var i = 0; i < all.length; ++i) if (all[i].caption == \"$1\") {
  var area = workspace.clientArea(KWin.MaximizeArea, $2, workspace.currentDesktop);
  all[i].frameGeometry = \"$3\" == \"fill\" ? area
      : {x: area.x + 40, y: area.y + 40, width: 420, height: 300};
}"
}
# Opens window $1 with the command "${@:4}", brought to the front and placed on screen $2 ($3 as
# for kwin_place); its pid in opened.
open_window() {
  local title=$1 screen=$2 size=$3
  shift 3
  "$@" >/dev/null 2>&1 &
  opened=$!
  show_window "$title"
  kwin_place "$title" "$screen" "$size"
}

# In front for $2 seconds of input, with a screenshot taken when $3 is "shot".
stretch() {
  show_window "$1"
  give_input "$2" &
  local typing=$!
  if [[ ${3:-} == shot ]]; then sleep 1; take_screenshot; fi
  wait $typing
}

open_window "Right note" 1 fill xterm -T "Right note" -e cat
open_window "Right other" 1 fill xterm -T "Right other" -e cat
open_window "Left note" 0 fill xterm -T "Left note" -bg black -fg grey -e cat
gdbus call --session --dest org.kde.KWin --object-path /VirtualDesktopManager \
  --method org.kde.KWin.VirtualDesktopManager.createDesktop 1 Empty >/dev/null

start_program
answer=$(program_call start_tracking) || program_fail "start_tracking: $answer"
stretch "Right note" 3 shot
stretch "Right other" 3 shot
stretch "Right note" 3 shot
tl=$(now)
stretch "Left note" 6 shot
tl_end=$(now)
# KWin names no window in front on an empty desktop, nor once the window in front closed.
no_window_in_front() {
  wait_for '[[ $(probe window | cut -d"|" -f1,2) == "|" ]]' 10 ||
    program_fail "KWin names a window in front $1: $(probe window)"
}
kwin_script 'workspace.currentDesktop = 2;'
no_window_in_front "on an empty desktop"
give_input 8
open_window "Closing note" 0 small env GDK_BACKEND=wayland zenity --entry --title "Closing note" --text closing
tc=$(now)
give_input 6
kill $opened
tc_end=$(now)
no_window_in_front "after it closed"
give_input 8
kwin_script 'workspace.currentDesktop = 1;'
# A secret on the other screen leaves the capture alone; shown on the screen in front, even
# behind the window in front, it skips the capture.
open_window deploy.env 0 small env GDK_BACKEND=wayland zenity --entry --title deploy.env --text secret
stretch "Right note" 3 shot
kwin_place deploy.env 1 small
stretch "Right note" 3 shot
kill $opened
program_call stop_tracking >/dev/null || program_fail "stop_tracking"
sleep 1

[[ $(db "SELECT COUNT(*) FROM activities WHERE app_name = '' OR window_title = ''") == 0 ]] ||
  program_fail "time without a window in front was stored"
# Left note is in front again once its desktop is back: its first row is the one to end.
focus=$(db "SELECT focus_duration_seconds FROM activities WHERE window_title = 'Left note' ORDER BY id LIMIT 1")
(( ${focus:-0} >= 1 && focus <= tl_end - tl + 5 )) ||
  program_fail "Left note: $focus s stored, $((tl_end - tl)) s in front before an empty desktop"
read -r focus active rows < <(stored_seconds "Closing note")
(( rows >= 1 && focus <= tc_end - tc + 5 )) ||
  program_fail "Closing note: $focus s stored, $((tc_end - tc)) s in front before it closed"
echo "ok: an empty desktop and a closed window credit no window"

right=$(screenshot_rows "Right note") || program_fail "no screenshot of Right note"
other=$(screenshot_rows "Right other") || program_fail "no screenshot of Right other"
left=$(screenshot_rows "Left note") || program_fail "no screenshot of Left note"
python3 - "$right" "$other" "$left" <<'PY' || program_fail "screenshots (width height mean duplicate): Right note [$right], Right other [$other], Left note [$left]"
import sys
right, other, left = ([l.split() for l in a.splitlines()] for a in sys.argv[1:4])
ok = (len(right) == 3 and len(other) == 1 and len(left) == 1
      # one screen each: the second shows the white xterms, the first the black one
      and all(r[:2] == ['1280', '800'] for r in right + other + left)
      and all(float(r[2]) > 150 for r in right + other) and float(left[0][2]) < 100
      # a like picture of another window is new; the same window again is a duplicate
      and right[0][3] == '0' and other[0][3] == '0' and right[1][3] == '1' and left[0][3] == '0')
sys.exit(0 if ok else 1)
PY
echo "ok: each screenshot shows its window's screen; another window is no duplicate, the same one is"
[[ $(grep -c "Skipping screenshot: .env file detected" "$WORK/program.out") == 1 ]] ||
  program_fail "not one privacy skip for the .env window, shown on the other screen and then on this one"
echo "ok: a secret on the other screen leaves the capture alone; shown on the screen in front, it skips it"
stop_program

# A copy of the program that no desktop entry names: KWin refuses it screenshots. That is said
# by enable_screenshots and the health answer (which the page shows), until an entry grants them.
mkdir -p "$WORK/other-bin" && cp "$WORK/bin/zarno" "$WORK/other-bin/zarno"
program_db=$WORK/refused-data/zarno/zarno.db
program_binary=$WORK/other-bin/zarno start_program XDG_DATA_HOME="$WORK/refused-data"
refusal="the desktop refuses screenshots to this program: KWin: The process is not authorized to take a screenshot"
answer=$(program_call enable_screenshots) && program_fail "screenshots enabled where KWin refuses them"
[[ $answer == "\"Screenshots are not available: $refusal\"" ]] || program_fail "enable_screenshots: $answer"
health=$(program_call get_tracking_health) || program_fail "get_tracking_health: $health"
[[ $health == *"$refusal"* ]] || program_fail "the health answer does not name the refusal: $health"
echo "ok: a refusing KWin is said in enable_screenshots and the health answer"
printf '[Desktop Entry]\nType=Application\nName=Zarno copy\nExec=%s\nNoDisplay=true\nX-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n' \
  "$WORK/other-bin/zarno" >"$XDG_DATA_HOME/applications/zarno-copy.desktop"
for _ in $(seq 1 20); do
  answer=$(program_call enable_screenshots) && break
  sleep 1
done
[[ $answer == '"Screenshots enabled"' ]] || program_fail "not picked up once KWin grants: $answer"
health=$(program_call get_tracking_health)
[[ $health != *"refuses screenshots"* ]] || program_fail "the refusal is still named: $health"
grep -q "The desktop grants screenshots again" "$WORK/program.out" || program_fail "no line on the grant"
echo "ok: screenshots are picked up once KWin grants them"
stop_program
echo "kwin program: all checks passed"
