#!/usr/bin/env bash
# Installs what is missing and builds everything into ./build (Release with debug info).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh"
build="${TARNWICK_BUILD_DIR:-$here/build}"
# Full debug information unless TARNWICK_DEBUG_INFO says otherwise (CI asks for -g1,
# line tables only: stack traces keep their file and line, and the build is faster).
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 ${TARNWICK_DEBUG_INFO:--g} -DNDEBUG" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
