#!/bin/sh
# Runs one test program inside a private D-Bus session with an unlocked secret
# service, whose keyrings live in a temporary folder removed afterwards.
#
# The keyring daemon runs in the foreground as a child of this script and is
# stopped by its process id when the program ends; dbus-run-session then ends
# the session bus. Usage: run_with_keyring.sh PROGRAM [ARGS...]
set -u
if [ $# -lt 1 ]; then
  echo "usage: $0 PROGRAM [ARGS...]" >&2
  exit 2
fi
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-keyring.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data" "$scratch/run"
chmod 700 "$scratch/run"
export XDG_DATA_HOME="$scratch/data" XDG_RUNTIME_DIR="$scratch/run"

dbus-run-session -- sh -c '
  printf pw | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  keyring=$!
  # Wait (at most 10 s) until the secret service owns its name on the bus.
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    if [ "$tries" -gt 200 ] || ! kill -0 "$keyring" 2>/dev/null; then
      echo "run_with_keyring: the secret service did not start" >&2
      kill "$keyring" 2>/dev/null
      wait "$keyring" 2>/dev/null
      exit 1
    fi
    sleep 0.05
  done
  "$@"
  rc=$?
  kill "$keyring" 2>/dev/null
  wait "$keyring" 2>/dev/null
  exit "$rc"
' sh "$@"
