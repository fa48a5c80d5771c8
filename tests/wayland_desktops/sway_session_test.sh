#!/usr/bin/env bash
# sway: headless with Xwayland; the whole program with a native window (foot) and an X window
# (xterm), typed into with wtype; then the program in a Wayland-only session (no DISPLAY).
source "$(dirname "$0")/session_common.sh"
for tool in sway foot xterm wtype swaymsg sqlite3 dwebp dbus-run-session; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
as_session_user "${session_env[@]}" dbus-run-session -- bash "$work/bin/sway_session_inner.sh"
