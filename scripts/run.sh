#!/usr/bin/env bash
# Installs, builds and starts Tarnwick. The application starts its own moorcell
# service (bin/data/libmoorcell_svc.so, or the moorcell program) on 127.0.0.1:16898.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/build.sh"
build="${TARNWICK_BUILD_DIR:-$here/build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display found: starting under a virtual X server (xvfb-run)." >&2
  exec xvfb-run -a -s "-screen 0 1280x900x24" "$build/bin/tarnwick" "$@"
fi
exec "$build/bin/tarnwick" "$@"
