# Starts headless KWin with Xwayland for a session test (sourced by the inner scripts after
# session_checks.sh), with ${kwin_options[@]+"${kwin_options[@]}"} (when set) added to its command line, and defines kwin_focus.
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
  ${kwin_options[@]+"${kwin_options[@]}"} "$WORK/show-display" >"$WORK/kwin.log" 2>&1 &
kwin=$!
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null' EXIT
wait_for '[[ -s $WORK/display ]]' 30 || { tail -20 "$WORK/kwin.log"; fail "kwin did not start Xwayland"; }
export WAYLAND_DISPLAY=wayland-zarno XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=KDE
export DISPLAY=$(cat "$WORK/display")

# Runs the KWin script text $1 once.
kwin_script() {
  local file=$WORK/once.js id
  printf '%s\n' "$1" >"$file"
  id=$(gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.loadScript "$file" zarno-test-once | tr -dc 0-9)
  gdbus call --session --dest org.kde.KWin --object-path "/$id" --method org.kde.kwin.Script.run >/dev/null
  gdbus call --session --dest org.kde.KWin --object-path /Scripting \
    --method org.kde.kwin.Scripting.unloadScript zarno-test-once >/dev/null
}

# Brings the window titled $1 to the front once it is mapped (KWin does not always activate a
# new window that asked without an activation token), through a one-off script of the test's.
# Activating a window does not raise it: the script raises it too, so that what the screen shows
# is the window in front.
kwin_focus() {
  for _ in $(seq 1 50); do
    kwin_script "var all = workspace.clientList();
for (var i = 0; i < all.length; ++i) if (all[i].caption == \"$1\") {
  workspace.activeClient = all[i];
  workspace.slotWindowRaise();
}"
    [[ $(probe window 2>/dev/null | cut -d'|' -f2) == "$1" ]] && return 0
    sleep 0.2
  done
}
