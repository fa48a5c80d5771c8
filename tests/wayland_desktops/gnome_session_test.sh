#!/usr/bin/env bash
# GNOME: gnome-shell headless on a private session bus, with a mock logind on a private system
# bus; the program's Shell extension, Mutter's idle monitor and the extension's screenshots. A third
# argument names another script to run in that session (gnome_views_inner.sh: two monitors).
source "$(dirname "$0")/session_common.sh"
for tool in gnome-shell zenity xterm dbus-run-session dbus-daemon; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
/usr/bin/python3 -c 'import dbusmock' 2>/dev/null || { echo "SKIP: python3-dbusmock is not installed"; exit 0; }
as_session_user "${session_env[@]}" dbus-run-session -- bash "$work/bin/${3:-gnome_session_inner.sh}"
