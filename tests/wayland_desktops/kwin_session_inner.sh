# Inside the private session bus, as the session's user.
source "$WORK/bin/session_checks.sh"
source "$WORK/bin/kwin_start.sh"

# A native Wayland window in front.
GDK_BACKEND=wayland zenity --entry --title "Native note" --text "Wayland" >/dev/null 2>&1 &
native=$!
kwin_focus "Native note"
expect_window "zenity|Native note"
expect_screenshot native
expect_privacy_rules
kwin_fake_input() { "$HOME/bin/kwin_input" kwin-input "$1" >/dev/null || fail "no fake input from KWin"; }
expect_idle_passes kwin_fake_input

# The bus names of process $1.
bus_names_of() {
  local name
  for name in $(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.ListNames | grep -o "':[0-9.]*'" | tr -d "'"); do
    [[ $(gdbus call --session -d org.freedesktop.DBus -o /org/freedesktop/DBus \
      -m org.freedesktop.DBus.GetConnectionUnixProcessID "$name" 2>/dev/null | sed 's/.*uint32 \([0-9]*\).*/\1/') == "$1" ]] &&
      echo "$name"
  done
}

# A script loaded by another process of the user: its calls come from KWin, as the program's own
# script's do, with every secret it can guess and the report's older form.
load_spoofing_script() {
  local file=$WORK/spoof.js name calls=""
  for name in "$@"; do
    calls+="callDBus('$name', '/app/zarno/KWinFocus', 'app.zarno.KWinFocus', 'Activated', 'Spoofed via kwin script', 'evilapp', '1');"
    calls+="callDBus('$name', '/app/zarno/KWinFocus', 'app.zarno.KWinFocus', 'Activated', '', 'Spoofed via kwin script', 'evilapp', '1');"
  done
  printf '%s\nvar t = new QTimer(); t.interval = 200; t.timeout.connect(function () { %s }); t.start();\n' \
    "$calls" "$calls" >"$file"
  local id
  id=$(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.loadScript "$file" zarno-test-spoof | tr -dc 0-9)
  gdbus call --session --dest org.kde.KWin --object-path "/$id" --method org.kde.kwin.Script.run >/dev/null
}
unload_spoofing_script() {
  gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.unloadScript zarno-test-spoof >/dev/null
}
script_loaded() {
  [[ $(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.isScriptLoaded "$1") == "(true,)" ]]
}

# KWin's script answers while it runs; the program's object refuses any other sender, and any
# other script.
"$WORK/bin/desktop_probe" watch 6 | grep -v Session: >"$WORK/watch.txt" &
watcher=$!
wait_for 'ls "$XDG_RUNTIME_DIR"/zarno-focus-*.loaded' 5 || fail "no focus script loaded"
marker=$(ls "$XDG_RUNTIME_DIR"/zarno-focus-*.loaded | head -1)
plugin=$(basename "$marker" .loaded)
probe_pid=$(cut -d- -f3 <<<"$plugin")
sleep 1
ls "$XDG_RUNTIME_DIR"/zarno-focus-*.js 2>/dev/null && fail "the script's file, with its secret, is left after KWin read it"
services=$(bus_names_of "$probe_pid")
[[ -n "$services" ]] || fail "the probe has no bus name"
denied=0
for service in $services; do
  spoof=$(gdbus call --session --dest "$service" --object-path /app/zarno/KWinFocus \
    --method app.zarno.KWinFocus.Activated "" "Fake" "fake" "1" 2>&1) && fail "a spoofed report was taken"
  [[ "$spoof" == *AccessDenied* ]] && denied=$((denied + 1))
done
(( denied >= 1 )) || fail "spoofed report: $spoof"
load_spoofing_script $services
echo "ok: a report from another bus name is refused"
script_loaded "$plugin" || fail "script not loaded"
wait $watcher
unload_spoofing_script
grep -q "Fake\|Spoofed" "$WORK/watch.txt" && fail "the spoofed window was reported: $(cat "$WORK/watch.txt")"
grep -q "^zenity|Native note|" "$WORK/watch.txt" || fail "watch: $(cat "$WORK/watch.txt")"
echo "ok: a report from another KWin script is refused"
script_loaded "$plugin" && fail "script left loaded"
[[ -e "$marker" ]] && fail "script file left behind"
echo "ok: the focus script is unloaded when the source goes"

# An X window through Xwayland in front.
xterm -T "X note" -e sleep 600 &
kwin_focus "X note"
expect_window "xterm|X note"
expect_screenshot x11

# The whole program, as the session starts it.
source "$WORK/bin/kwin_program.sh"
whole_program_checks "Native note" "X note" zenity \
  'GDK_BACKEND=wayland zenity --entry --title deploy.env --text secret'
grep -q "Session: wayland (KDE); window: KWin script, idle: ext-idle-notify, screenshots: KWin ScreenShot2" \
  "$WORK/program.out" || program_fail "the start-up line names other sources"

# The program's scripts: none outlives it, whether it ends by SIGTERM or is killed (then the next
# start removes what it left); a script of another process cannot add an activity.
program_scripts() { ls "$XDG_RUNTIME_DIR" | grep "^zarno-focus-$1-" || true; }
program_script_loaded() {
  local n
  for n in 0 1 2 3 4 5; do script_loaded "zarno-focus-$1-$n" && return 0; done
  return 1
}
start_program
answer=$(program_call start_tracking) || program_fail "start_tracking: $answer"
show_window "Native note"
wait_for 'program_script_loaded $program_pid' 10 || program_fail "the program loaded no script"
killed=$program_pid
kill -KILL "$killed"; wait "$killed" 2>/dev/null || true
program_script_loaded "$killed" || fail "a killed run's script is not loaded (nothing to clean)"
[[ -n $(program_scripts "$killed") ]] || fail "a killed run left no file"
start_program
answer=$(program_call start_tracking) || program_fail "start_tracking: $answer"
show_window "Native note"
wait_for 'program_script_loaded $program_pid' 10 || program_fail "the program loaded no script"
program_script_loaded "$killed" && program_fail "the killed run's script is still loaded"
[[ -z $(program_scripts "$killed") ]] || program_fail "the killed run's files: $(program_scripts "$killed")"
echo "ok: a start removes the scripts a killed run left"
load_spoofing_script $(bus_names_of "$program_pid")
give_input 4
unload_spoofing_script
ended=$program_pid
stop_program
program_script_loaded "$ended" && fail "a script is loaded after SIGTERM"
[[ -z $(program_scripts "$ended") ]] || fail "files left after SIGTERM: $(program_scripts "$ended")"
echo "ok: SIGTERM unloads the program's script and removes its files"
[[ $(db "SELECT COUNT(*) FROM activities WHERE app_name = 'evilapp' OR window_title LIKE 'Spoofed%'") == 0 ]] ||
  fail "a script of another process stored an activity"
echo "ok: a script of another process adds no activity"
kill $native
echo "kwin session: all checks passed"
