# Checks used inside a session (sourced by the inner scripts).
# The probe's answer without the line that names the session's sources.
probe() {
  local out status=0
  out=$("$WORK/bin/desktop_probe" "$@" 2>&1) || status=$?
  grep -v '^🖥️  Session:\|^⚠️ ' <<<"$out" | tail -1
  return $status
}

fail() { echo "FAIL: $*" >&2; exit 1; }

# Waits up to $2 seconds for the command $1 to succeed.
wait_for() {
  local what=$1 seconds=$2
  for _ in $(seq 1 $((seconds * 5))); do
    eval "$what" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

# The probe's answer for the window in front must match app|title.
expect_window() {
  local expected=$1 got=""
  for _ in $(seq 1 25); do
    got=$(probe window 2>&1 | cut -d'|' -f1,2) || true
    [[ "$got" == "$expected" ]] && { echo "ok: window $got"; return 0; }
    sleep 0.2
  done
  fail "window in front: expected '$expected', got '$got'"
}

# A screenshot that is not one colour and has the screen's size.
expect_screenshot() {
  local file=$WORK/shot-$1.png size
  size=$(probe shot "$file") || fail "screenshot: $size"
  [[ "$size" == "1280x800" ]] || fail "screenshot size $size"
  python3 - "$file" <<'PY' || fail "screenshot $1 is blank"
import sys, zlib, struct
data = open(sys.argv[1], 'rb').read()
pos, chunks = 8, b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    if kind == b'IDAT':
        chunks += data[pos + 8:pos + 8 + n]
    pos += 12 + n
raw = zlib.decompress(chunks)
# Rows begin with a filter byte; more than one distinct byte value beyond them means content.
sys.exit(0 if len(set(raw[1:4096 * 4])) > 2 or len(set(raw)) > 8 else 1)
PY
  echo "ok: screenshot $1 ($size, not blank)"
}

# The privacy rules read the Wayland window's names: a window showing an .env file is not shot,
# while the window before it is.
expect_privacy_rules() {
  local out
  out=$(probe capture) || fail "capture: $out"
  [[ "$out" == captured* ]] || fail "capture of an ordinary window: $out"
  GDK_BACKEND=wayland zenity --entry --title "deploy.env" --text "secret" >/dev/null 2>&1 &
  local secret=$!
  if declare -F kwin_focus >/dev/null; then kwin_focus "deploy.env"; fi
  if declare -F gnome_focus >/dev/null; then gnome_focus "deploy.env"; fi
  expect_window "zenity|deploy.env"
  out=$(probe capture) || fail "capture: $out"
  [[ "$out" == "Skipped: Sensitive content" ]] || fail "capture of a .env window: $out"
  kill $secret
  if declare -F kwin_focus >/dev/null; then kwin_focus "Native note"; fi
  if declare -F gnome_focus >/dev/null; then gnome_focus "Native note"; fi
  echo "ok: the privacy rules apply to a Wayland window"
}

# The session's idle source, reading the notices the compositor has sent, against a watch that asks
# the compositor at each read: idle starts and ends at the same reads. $1 gives input for the
# number of seconds it is passed.
expect_idle_passes() {
  local input=$1 out
  "$WORK/bin/desktop_probe" idle-passes 17 3 >"$WORK/idle-passes.txt" 2>&1 &
  local reader=$!
  $input 3   # active
  sleep 5    # idle from 3 s without input
  $input 3   # active again
  sleep 5    # idle again
  wait $reader || fail "idle reads differ: $(grep -v Session: "$WORK/idle-passes.txt")"
  out=$(tail -1 "$WORK/idle-passes.txt")
  [[ $out =~ started\ ([0-9]+),\ ended\ ([0-9]+),\ differing\ 0 ]] &&
    (( BASH_REMATCH[1] >= 2 && BASH_REMATCH[2] >= 1 )) || fail "idle reads: $out"
  echo "ok: idle starts and ends at the same reads as asking the compositor ($out)"
}
