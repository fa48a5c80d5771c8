# Inside the private session bus, as the session's user.
source "$WORK/bin/session_checks.sh"
cd "$HOME"
# A copy of the probe drives KWin's pointer and keyboard: KWin offers its fake input only to a
# program whose desktop entry asks for it, read when KWin starts.
mkdir -p "$HOME/bin" && cp "$WORK/bin/desktop_probe" "$HOME/bin/kwin_input"
mkdir -p "$XDG_DATA_HOME/applications"
printf '[Desktop Entry]\nType=Application\nName=Input for tests\nExec=%s\nNoDisplay=true\nX-KDE-Wayland-Interfaces=org_kde_kwin_fake_input\n' \
  "$HOME/bin/kwin_input" >"$XDG_DATA_HOME/applications/zarno-test-input.desktop"
# KWin starts the programs it is given once Xwayland runs, with DISPLAY set.
printf '#!/bin/sh\necho "$DISPLAY" > "$WORK/display"\n' >"$WORK/show-display"
chmod 755 "$WORK/show-display"
"$WORK/kwin/kwin_wayland" --virtual --xwayland --width 1280 --height 800 --socket wayland-zarno \
  "$WORK/show-display" >"$WORK/kwin.log" 2>&1 &
kwin=$!
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null' EXIT
wait_for '[[ -s $WORK/display ]]' 30 || { tail -20 "$WORK/kwin.log"; fail "kwin did not start Xwayland"; }
export WAYLAND_DISPLAY=wayland-zarno XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE
export DISPLAY=$(cat "$WORK/display")

# Brings the window titled $1 to the front once it is mapped (KWin does not always activate a
# new window that asked without an activation token), through a one-off script of the test's.
kwin_focus() {
  local file=$WORK/focus.js id
  cat >"$file" <<JS
var all = workspace.clientList();
for (var i = 0; i < all.length; ++i) if (all[i].caption == "$1") workspace.activeClient = all[i];
JS
  for _ in $(seq 1 50); do
    id=$(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
      --method org.kde.kwin.Scripting.loadScript "$file" zarno-test-focus | tr -dc 0-9)
    gdbus call --session --dest org.kde.KWin --object-path "/$id" --method org.kde.kwin.Script.run >/dev/null
    gdbus call --session --dest org.kde.KWin --object-path /Scripting \
      --method org.kde.kwin.Scripting.unloadScript zarno-test-focus >/dev/null
    [[ $(probe window 2>/dev/null | cut -d'|' -f2) == "$1" ]] && return 0
    sleep 0.2
  done
}

# A native Wayland window in front.
GDK_BACKEND=wayland zenity --entry --title "Native note" --text "Wayland" >/dev/null 2>&1 &
native=$!
kwin_focus "Native note"
expect_window "zenity|Native note"
expect_screenshot native
expect_privacy_rules

# KWin's script answers while it runs; the program's object refuses any other sender.
"$WORK/bin/desktop_probe" watch 4 | grep -v Session: >"$WORK/watch.txt" &
watcher=$!
wait_for 'ls "$XDG_RUNTIME_DIR"/zarno-focus-*.js' 5 || fail "no focus script written"
script=$(ls "$XDG_RUNTIME_DIR"/zarno-focus-*.js | head -1)
plugin=$(basename "$script" .js)
service=$(grep -o 'var service = "[^"]*"' "$script" | cut -d'"' -f2)
sleep 1
spoof=$(gdbus call --session --dest "$service" --object-path /app/zarno/KWinFocus \
  --method app.zarno.KWinFocus.Activated "Fake" "fake" "1" 2>&1) && fail "a spoofed report was taken"
[[ "$spoof" == *AccessDenied* ]] || fail "spoofed report: $spoof"
echo "ok: a report from another bus name is refused"
[[ $(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
  --method org.kde.kwin.Scripting.isScriptLoaded "$plugin") == "(true,)" ]] || fail "script not loaded"
wait $watcher
grep -q "Fake" "$WORK/watch.txt" && fail "the spoofed window was reported"
grep -q "^zenity|Native note|" "$WORK/watch.txt" || fail "watch: $(cat "$WORK/watch.txt")"
[[ $(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
  --method org.kde.kwin.Scripting.isScriptLoaded "$plugin") == "(false,)" ]] || fail "script left loaded"
[[ -e "$script" ]] && fail "script file left behind"
echo "ok: the focus script is unloaded when the source goes"

# An X window through Xwayland in front.
xterm -T "X note" -e sleep 600 &
kwin_focus "X note"
expect_window "xterm|X note"
expect_screenshot x11

# The whole program, as the session starts it. It writes its own desktop entry; the probe from
# here on keeps its own elsewhere, so the program's entry is the one KWin reads.
probe() {
  local out status=0
  out=$(XDG_DATA_HOME=$WORK/probe-data "$WORK/bin/desktop_probe" "$@" 2>&1) || status=$?
  grep -v '^🖥️  Session:\|^⚠️ ' <<<"$out" | tail -1
  return $status
}
# A window just opened may take a while to map on a busy machine.
show_window() {
  for _ in 1 2 3; do
    kwin_focus "$1"
    [[ $(probe window 2>/dev/null | cut -d'|' -f2) == "$1" ]] && return 0
  done
  fail "KWin did not bring '$1' to the front (in front: $(probe window 2>&1))"
}
give_input() { "$HOME/bin/kwin_input" kwin-input "$1" >/dev/null || fail "no fake input from KWin"; }
source "$WORK/bin/session_program.sh"
whole_program_checks "Native note" "X note" zenity \
  'GDK_BACKEND=wayland zenity --entry --title deploy.env --text secret'
grep -q "Session: wayland (KDE); window: KWin script, idle: ext-idle-notify, screenshots: KWin ScreenShot2" \
  "$WORK/program.out" || program_fail "the start-up line names other sources"
kill $native
echo "kwin session: all checks passed"
