# The whole program under KWin (sourced by the inner scripts after kwin_start.sh): the probe
# from here on keeps its desktop entry elsewhere, so the program's own entry (which it writes) is
# the one KWin reads; show_window and give_input for session_program.sh.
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
