#!/usr/bin/env bash
# KDE Plasma: kwin_wayland headless with Xwayland; the KWin window source and ScreenShot2. The
# third argument names the script run inside the session (kwin_session_inner.sh by default).
source "$(dirname "$0")/session_common.sh"
for tool in kwin_wayland zenity xterm dbus-run-session; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 0; }
done
# The packaged binary carries a file capability that exec may refuse; a plain copy runs. KWin
# loads its own platform plugin only when the program is named kwin_wayland.
mkdir -p "$work/kwin" && cp /usr/bin/kwin_wayland "$work/kwin/kwin_wayland" && chmod -R 755 "$work/kwin"
as_session_user "${session_env[@]}" QT_QPA_PLATFORM=offscreen \
  dbus-run-session -- bash "$work/bin/${3:-kwin_session_inner.sh}"
