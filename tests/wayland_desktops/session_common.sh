# Shared by the compositor session tests: a private home and runtime folder for user nobody
# (the compositors refuse, or behave unlike a desktop, as root), and the checks.
set -euo pipefail

probe_source=$1
program_source=${2:-}
work=$(mktemp -d /tmp/zarno-session.XXXXXX)
cleanup() { rm -rf "$work"; }
trap cleanup EXIT
chmod 755 "$work"
mkdir -p "$work/home" "$work/run" "$work/bin"
cp "$probe_source" "$work/bin/desktop_probe"
[[ -n "$program_source" ]] && cp "$program_source" "$work/bin/zarno"
cp "$(dirname "${BASH_SOURCE[0]}")"/*.sh "$work/bin/"
chmod 755 "$work/bin" "$work/bin"/*
chmod 700 "$work/run"
# Xwayland puts its socket here; a machine without an X server yet has no such folder.
mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix 2>/dev/null || true

as_session_user() {
  if [[ $(id -u) -eq 0 ]]; then
    chown nobody "$work"
    chown -R nobody "$work/home" "$work/run"
    runuser -u nobody -- "$@"
  else
    "$@"
  fi
}

session_env=(env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8
             XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config"
             NO_AT_BRIDGE=1 WORK="$work")
