#!/usr/bin/env bash
# The tracking pass on each Wayland desktop: `tracker_bench --loop-only` inside the headless
# sessions the Wayland tests start (sway, KWin, GNOME Shell with the program's extension), a
# native window in front, no screenshots. Several benches given (say the builds before and after
# a change) run in turn in the same session, round after round, so they share its load.
#
#   bench/wayland_passes.sh DESKTOP_PROBE TRACKER_BENCH [TRACKER_BENCH...] [-- BENCH ARGUMENTS]
#
# DESKTOP_PROBE is the tests' build/tests/zarno_desktop_probe. Each bench runs under the one
# path the GNOME extension answers (copied there in turn); set DESKTOPS to a subset of
# "sway kwin gnome" to run fewer, ROUNDS to run each bench more often than twice, and WRAP to run
# each under a profiler (WRAP="strace -f -c", say).
set -euo pipefail
tests=$(cd "$(dirname "$0")/../tests/wayland_desktops" && pwd)
probe=$(realpath "$1")
shift
benches=()
while (($#)) && [[ $1 != -- ]]; do benches+=("$(realpath "$1")"); shift; done
[[ ${1:-} == -- ]] && shift
bench_args=("$@")
((${#benches[@]})) || { echo "usage: $0 DESKTOP_PROBE TRACKER_BENCH... [-- ARGS]" >&2; exit 2; }
rounds=${ROUNDS:-2}

run_desktop() (
  local desktop=$1
  set -- "$probe" ""
  source "$tests/session_common.sh"
  local i=0
  for bench in "${benches[@]}"; do cp "$bench" "$work/bin/bench-$i"; i=$((i + 1)); done
  cat >"$work/bin/passes_inner.sh" <<'INNER'
source "$WORK/bin/session_checks.sh"
cd "$HOME"
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null' EXIT
case $DESKTOP in
  sway)
    printf 'xwayland enable\noutput HEADLESS-1 resolution 1280x800\n' >"$WORK/sway.conf"
    WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 sway -c "$WORK/sway.conf" \
      >"$WORK/sway.log" 2>&1 &
    wait_for 'ls "$XDG_RUNTIME_DIR"/sway-ipc.*' 20 || fail "sway did not start"
    export SWAYSOCK=$(ls "$XDG_RUNTIME_DIR"/sway-ipc.* | head -1)
    export WAYLAND_DISPLAY=$(basename "$(ls "$XDG_RUNTIME_DIR"/wayland-* | grep -v lock | head -1)")
    export XDG_SESSION_TYPE=wayland XDG_CURRENT_DESKTOP=sway
    wait_for 'swaymsg nop' 20 || fail "sway does not answer"
    foot -T "Bench note" cat >/dev/null 2>&1 &
    wait_for 'swaymsg -t get_tree | grep -q "\"name\": \"Bench note\""' 20 || fail "no window"
    ;;
  kwin)
    source "$WORK/bin/kwin_start.sh"
    GDK_BACKEND=wayland zenity --entry --title "Bench note" --text bench >/dev/null 2>&1 &
    kwin_focus "Bench note"
    ;;
  gnome)
    source "$WORK/bin/gnome_shell_common.sh"
    extension=$XDG_DATA_HOME/gnome-shell/extensions/window-reporter@zarno.app/extension.js
    sed -i "s|$WORK/bin/desktop_probe|$WORK/bin/tracker_bench|" "$extension"
    start_shell
    GDK_BACKEND=wayland zenity --entry --title "Bench note" --text bench >/dev/null 2>&1 &
    gnome_focus "Bench note"
    ;;
esac
for round in $(seq 1 "$ROUNDS"); do
  for bench in "$WORK"/bin/bench-*; do
    echo "--- $DESKTOP, round $round, bench ${bench##*-}: uptime $(uptime | sed 's/.*load/load/')"
    cp "$bench" "$WORK/bin/tracker_bench"
    $WRAP "$WORK/bin/tracker_bench" --loop-only $BENCH_ARGS || true
  done
done
INNER
  local extra=()
  if [[ $desktop == kwin ]]; then
    mkdir -p "$work/kwin" && cp /usr/bin/kwin_wayland "$work/kwin/kwin_wayland"
    chmod -R 755 "$work/kwin"
    extra=(QT_QPA_PLATFORM=offscreen)
  fi
  # The one path the benches take in turn, writable by the session's user.
  touch "$work/bin/tracker_bench"
  chmod 755 "$work/bin"/*
  [[ $(id -u) -eq 0 ]] && chown nobody "$work/bin/tracker_bench"
  as_session_user "${session_env[@]}" "${extra[@]}" DESKTOP="$desktop" ROUNDS="$rounds" \
    BENCH_ARGS="${bench_args[*]}" WRAP="${WRAP:-}" dbus-run-session -- bash "$work/bin/passes_inner.sh"
)

for desktop in ${DESKTOPS:-sway kwin gnome}; do
  run_desktop "$desktop" || echo "--- $desktop: the session failed"
done
for i in "${!benches[@]}"; do echo "bench $i: ${benches[$i]}"; done
