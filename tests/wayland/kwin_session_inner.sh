# Inside the private session bus, as the session's user.
source "$WORK/bin/session_checks.sh"
cd "$HOME"
"$WORK/kwin/kwin_wayland" --virtual --xwayland --width 1280 --height 800 --socket wayland-zarno \
  sh -c 'echo "$DISPLAY" > "$WORK/display"' >"$WORK/kwin.log" 2>&1 &
kwin=$!
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null' EXIT
wait_for '[[ -s $WORK/display ]]' 30 || { tail -20 "$WORK/kwin.log"; fail "kwin did not start Xwayland"; }
export WAYLAND_DISPLAY=wayland-zarno XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE
export DISPLAY=$(cat "$WORK/display")

# A native Wayland window in front.
GDK_BACKEND=wayland zenity --entry --title "Native note" --text "Wayland" >/dev/null 2>&1 &
native=$!
expect_window "zenity|Native note"
expect_screenshot native
expect_privacy_rules

# KWin's script answers while it runs; the program's object refuses any other sender.
"$WORK/bin/desktop_probe" watch 4 >"$WORK/watch.txt" &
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
xterm -T "X note" -e sleep 60 &
expect_window "xterm|X note"
expect_screenshot x11
kill $native
echo "kwin session: all checks passed"
