# The whole program in a running session (sourced by the inner scripts after session_checks.sh).
# The inner script defines:
#   show_window TITLE   brings the window titled TITLE to the front
#   give_input SECONDS  types or moves the pointer for SECONDS, then returns
# and exports the session's variables (WAYLAND_DISPLAY, XDG_SESSION_TYPE, XDG_CURRENT_DESKTOP and
# DISPLAY where Xwayland runs). The program runs as a session starts it, with the session's data
# folder; the idle stretch runs with a threshold of 5 s.

program_db=$XDG_DATA_HOME/zarno/zarno.db
# A query on the program's database, waiting out the program's own writes.
db() { sqlite3 -cmd ".timeout 5000" "$program_db" "$@"; }

# Starts the program (program_binary, by default the one under test) with the session's
# environment plus "$@" (NAME=VALUE, or -u NAME).
start_program() {
  local cwd=$WORK/program/cwd
  mkdir -p "$cwd"
  cat >"$cwd/zarno.config.json" <<'JSON'
{
  "app": {"name": "Zarno", "version": "1.0.0", "environment": "production"},
  "features": {
    "screenshots": {"enabled": true, "autoEnable": false, "interval_seconds": 60,
                    "compression_quality": 80, "perceptual_hashing": true},
    "ai_analysis": {"enabled": false, "autoEnable": false, "batch_size": 10,
                    "min_screenshots_for_analysis": 10, "check_interval_minutes": 60, "model": "m"},
    "tracking": {"autoStart": true, "idle_threshold_seconds": 60, "save_interval_seconds": 60},
    "sync": {"enabled": false, "interval_minutes": 60, "batch_size": 100}
  },
  "privacy": {"filter_sensitive_content": true, "lock_screen_max_minutes": 60, "excluded_apps": []},
  "logging": {"level": "info", "screenshot_capture": true, "ai_analysis": false, "sync": false,
              "tracking": true, "performance": false}
}
JSON
  program_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  (cd "$cwd" && exec env "$@" WEBKIT_INSPECTOR_HTTP_SERVER=127.0.0.1:$program_port \
    PORTAL_URL=http://127.0.0.1:9 SUPABASE_URL=http://127.0.0.1:9 \
    DBUS_SYSTEM_BUS_ADDRESS=${DBUS_SYSTEM_BUS_ADDRESS:-unix:path=$WORK/no-system-bus} \
    "${program_binary:-$WORK/bin/zarno}" >"$WORK/program.out" 2>"$WORK/program.err") &
  program_pid=$!
}

# The program's settings refuse an idle threshold under a minute (its page, reading them at start,
# puts the default back in place of a smaller one); the tracking reads the stored value at each
# pass, so 5 s is stored once the page has read it.
short_idle_threshold() {
  db \
    "UPDATE settings SET value = '5' WHERE key = 'idle_threshold_seconds'" ||
    program_fail "idle threshold not stored"
}

# Calls a command of the running program; its answer on standard output.
program_call() {
  "$WORK/bin/desktop_probe" invoke "$program_port" "$@" 2>&1 | tail -1
  return "${PIPESTATUS[0]}"
}

stop_program() {
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
}

program_fail() {
  echo "--- program output"; tail -40 "$WORK/program.out"; tail -20 "$WORK/program.err"
  echo "--- stored"; db \
    "SELECT app_name, window_title, duration_seconds, focus_duration_seconds, is_active FROM activities ORDER BY id" \
    "SELECT app_name, window_title FROM screenshots ORDER BY id" 2>&1
  fail "$@"
}

# A new screenshot now: switching screenshots off and on takes one at once.
take_screenshot() {
  program_call disable_screenshots >/dev/null || program_fail "disable_screenshots"
  local answer
  answer=$(program_call enable_screenshots) || program_fail "enable_screenshots: $answer"
  sleep 2
}

now() { date +%s; }

# Seconds stored active for a window title: "focus active rows".
stored_seconds() {
  db "SELECT COALESCE(SUM(focus_duration_seconds),0), \
    COALESCE(SUM(duration_seconds),0), COUNT(*) FROM activities \
    WHERE window_title = '$1' AND is_active = 1" | tr '|' ' '
}

# The stored screenshot of window title $1 as "mean spread" of its pixel values (fails when there
# is none).
screenshot_levels() {
  local file=$WORK/stored-$RANDOM
  db "SELECT writefile('$file.webp', compressed_image) FROM screenshots \
    WHERE window_title = '$1' ORDER BY id LIMIT 1" >/dev/null
  [[ -s $file.webp ]] || return 1
  dwebp -quiet "$file.webp" -ppm -o "$file.ppm" || return 1
  python3 - "$file.ppm" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
pixels = data.split(b'\n', 3)[3]
mean = sum(pixels) / len(pixels)
# "mean spread": the spread is 0 only for a picture of one colour.
print(f"{mean:.1f} {max(pixels) - min(pixels)}")
PY
}

# Every stored screenshot of window title $1 (up to row id $2 where given), oldest first, as
# "width height mean duplicate".
screenshot_rows() {
  local ids id file
  ids=$(db "SELECT id FROM screenshots WHERE window_title = '$1' AND id <= ${2:-id} ORDER BY id")
  for id in $ids; do
    file=$WORK/shot-$id
    db "SELECT writefile('$file.webp', compressed_image) FROM screenshots WHERE id = $id" >/dev/null
    dwebp -quiet "$file.webp" -ppm -o "$file.ppm" || return 1
    python3 - "$file.ppm" "$(db "SELECT is_duplicate FROM screenshots WHERE id = $id")" <<'PY'
import sys
header, _, rest = open(sys.argv[1], 'rb').read().partition(b'\n255\n')
width, height = header.split()[1:3]
print(int(width), int(height), f"{sum(rest) / len(rest):.1f}", sys.argv[2])
PY
  done
}

# Two windows in turn, then no input: what the program stored from them. $1 and $2 are the native
# and the X window's titles (already open), $3 the app name of the native window, $4 a command that
# opens a native window titled "deploy.env".
whole_program_checks() {
  local native_title=$1 x_title=$2 native_app=$3 secret_cmd=$4
  start_program
  local answer
  answer=$(program_call start_tracking) || program_fail "start_tracking: $answer"

  show_window "$native_title"
  local t1; t1=$(now)
  give_input 11 &
  local typing=$!
  sleep 1
  take_screenshot
  wait $typing

  local t2a; t2a=$(now)
  show_window "$x_title"
  local t2; t2=$(now)
  give_input 11 &
  typing=$!
  sleep 1
  take_screenshot
  wait $typing

  # The X window is in front until the new window is, somewhere between t3 and t3b.
  local t3; t3=$(now)
  bash -c "exec env $secret_cmd" >/dev/null 2>&1 &
  local secret=$!
  show_window "deploy.env"
  local t3b; t3b=$(now)
  give_input 6 &
  typing=$!
  sleep 1
  take_screenshot
  wait $typing

  show_window "$x_title"
  local t4; t4=$(now)
  kill $secret 2>/dev/null || true
  short_idle_threshold
  # No input from here: idle once the 5 s threshold has passed.
  sleep 22
  answer=$(program_call stop_tracking) || program_fail "stop_tracking: $answer"
  local t5; t5=$(now)
  sleep 1

  local focus active rows
  read -r focus active rows < <(stored_seconds "$native_title")
  (( rows >= 1 && focus >= t2a - t1 - 5 && focus <= t2 - t1 + 5 )) ||
    program_fail "native window: $focus s stored, $((t2a - t1))-$((t2 - t1)) s in front"
  (( active >= focus - 1 )) || program_fail "native window: only $active s of $focus s active"
  [[ $(db "SELECT DISTINCT app_name FROM activities WHERE window_title = '$native_title'") == "$native_app" ]] ||
    program_fail "native window stored under another name"
  echo "ok: native window stored $focus s ($active s active), $((t2a - t1))-$((t2 - t1)) s in front"

  # The X window's first stretch, typed in; its last one without input, idle after the threshold.
  local rows_x first last
  rows_x=$(db "SELECT focus_duration_seconds, duration_seconds, is_active \
    FROM activities WHERE window_title = '$x_title' ORDER BY id")
  first=($(head -1 <<<"$rows_x" | tr '|' ' '))
  last=($(tail -1 <<<"$rows_x" | tr '|' ' '))
  (( ${first[2]:-0} == 1 && ${first[0]:-0} >= t3 - t2 - 5 && ${first[0]:-0} <= t3b - t2a + 5 )) ||
    program_fail "X window: '${first[*]}' stored first, $((t3 - t2))-$((t3b - t2)) s in front"
  # Idle from the threshold on, give or take a pass.
  local idle=$((t5 - t4 - 5))
  (( ${last[2]:-1} == 0 && ${last[1]:-1} == 0 && ${last[0]:-0} >= idle - 5 && ${last[0]:-0} <= idle + 5 )) ||
    program_fail "X window idle: '${last[*]}' stored last, $idle s without input past the threshold"
  echo "ok: X window stored ${first[0]} s active ($((t3 - t2))-$((t3b - t2)) s in front), then ${last[0]} s idle ($idle s past the threshold)"

  local native_levels x_levels
  native_levels=$(screenshot_levels "$native_title") || program_fail "no screenshot of the native window"
  x_levels=$(screenshot_levels "$x_title") || program_fail "no screenshot of the X window"
  python3 - "$native_levels" "$x_levels" <<'PY' || program_fail "screenshots: native $native_levels, X $x_levels (mean spread)"
import sys
(nm, ns), (xm, xs) = (map(float, a.split()) for a in sys.argv[1:3])
# Neither is one colour, and the two show different windows.
sys.exit(0 if ns > 0 and xs > 0 and abs(nm - xm) > 3 else 1)
PY
  echo "ok: screenshots of the native ($native_levels) and the X window ($x_levels)"

  [[ $(db "SELECT COUNT(*) FROM screenshots WHERE window_title = 'deploy.env'") == 0 ]] ||
    program_fail "a screenshot of the .env window was stored"
  grep -q "Skipping screenshot: .env file detected" "$WORK/program.out" ||
    program_fail "no privacy skip for the .env window"
  echo "ok: the .env window was not captured"
  stop_program
}

now_exact() { date +%s.%N; }

# True once a pass of the tracking loop has read the window in front later than epoch time $1.
heartbeat_after() {
  program_call get_tracking_health | python3 -c '
import calendar, re, sys, time
m = re.search(r"last_heartbeat\W+(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)(\.\d+)?", sys.stdin.read())
seen = calendar.timegm(time.strptime(m.group(1), "%Y-%m-%dT%H:%M:%S")) + float(m.group(2) or 0) if m else 0
sys.exit(0 if seen > float(sys.argv[1]) else 1)' "$1"
}

# Waits for such a pass: the loop reads the window every 5 s, so a window in front for less than
# a pass (or a little more on a busy machine) may be read by none.
pass_after() {
  wait_for "heartbeat_after $1" 20 ||
    program_fail "no pass of the tracking loop after $1: $(program_call get_tracking_health)"
}

# What was in front when: switch_to TITLE COMMAND runs COMMAND (which brings TITLE, or "" for no
# window, to the front) and marks the times before and after it. A pass of the tracking loop reads
# each window before the next switch, typing meanwhile, so every stretch is seen.
marks=()
switch_to() {
  if (( ${#marks[@]} )); then
    local since; since=$(python3 -c "print(${marks[-1]##*|} + 1)")
    if ! heartbeat_after "$since"; then
      give_input 20 &
      local typer=$!
      pass_after "$since"
      kill $typer; wait $typer 2>/dev/null || true
    fi
  fi
  local before; before=$(now_exact)
  eval "$2"
  marks+=("$1|$before|$(now_exact)")
}
# True when the rows stored for window title $1 lie within its times in front by the marks, each
# time has rows from within a pass of its start to within a pass of its end, and none runs on into
# what came after it (another window, or none).
in_front_rows() {
  local stored
  stored=$(db "SELECT timestamp, focus_duration_seconds FROM activities WHERE window_title = '$1' ORDER BY id")
  python3 - "$stored" "$1" "${marks[@]}" <<'CHECK'
import calendar, sys, time
def epoch(text):
    whole, _, rest = text.partition(".")
    frac = "".join(c for c in rest if c.isdigit())
    return calendar.timegm(time.strptime(whole[:19], "%Y-%m-%dT%H:%M:%S")) + float("0." + (frac or "0"))
title, marks = sys.argv[2], [m.split("|") for m in sys.argv[3:]]
# The window in front from before its switch began to after the next one returned.
stretches = [(float(a[1]), float(a[2]), float(b[1]), float(b[2]))
             for a, b in zip(marks, marks[1:]) if a[0] == title]
rows = []
for line in sys.argv[1].split():
    start, focus = line.split("|")
    rows.append((epoch(start), epoch(start) + int(focus)))
# A pass every 5 s, plus its own work on a busy machine, and whole stored seconds.
PASS = 7
ok, stored = bool(stretches), list(rows)
for from_, shown, leaving, left in stretches:
    mine = [r for r in rows if from_ - 0.5 <= r[0] <= left]
    ok = ok and bool(mine) and mine[0][0] <= shown + PASS and leaving - 1 <= mine[-1][1] <= left + PASS
    rows = [r for r in rows if r not in mine]
ok = ok and not rows
if not ok:
    print(f"stretches {stretches}, rows {stored}", file=sys.stderr)
sys.exit(0 if ok else 1)
CHECK
}
