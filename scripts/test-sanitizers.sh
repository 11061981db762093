#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# ./build-asan and runs them (offscreen): leaks, memory errors and undefined
# behaviour fail the test that shows them. With 4 cores or more every test
# runs; on a smaller machine only the tests labelled "sanitizer-core" (the
# reference service's tests and the client's encoding, decoding and
# decryption) are built and run, to keep the CI run within its time.
# TARNWICK_SANITIZER_SCOPE=all or core chooses regardless of the cores.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
bash "$here/scripts/install-deps.sh"
build="${TARNWICK_SANITIZER_BUILD_DIR:-$here/build-asan}"
jobs=$(nproc)
scope="${TARNWICK_SANITIZER_SCOPE:-}"
if [ -z "$scope" ]; then
  if [ "$jobs" -ge 4 ]; then scope=all; else scope=core; fi
fi

sanitize="-fsanitize=address,undefined"
# -O1 with line tables only: stack traces keep their file and line, and the
# build takes about half the time of -O2 -g.
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DTARNWICK_BUILD_TESTS=ON -DTARNWICK_BUILD_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="$sanitize -fno-omit-frame-pointer -D_GLIBCXX_ASSERTIONS" \
  -DCMAKE_EXE_LINKER_FLAGS="$sanitize" \
  -DCMAKE_SHARED_LINKER_FLAGS="$sanitize" \
  -DCMAKE_MODULE_LINKER_FLAGS="$sanitize" >/dev/null

cd "$build"
selection=()
if [ "$scope" = all ]; then
  cmake --build . --parallel "$jobs"
else
  selection=(-L '^sanitizer-core$')
  # The configured tests carry their labels already: build only their programs
  # (the reference service and the widget-free core come with them; no widget
  # code is compiled).
  mapfile -t targets < <(ctest -N "${selection[@]}" | sed -n 's/^ *Test *#[0-9]*: *//p')
  if [ ${#targets[@]} -eq 0 ]; then
    echo "no test is labelled sanitizer-core" >&2
    exit 1
  fi
  cmake --build . --parallel "$jobs" --target "${targets[@]}"
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="detect_leaks=1:check_initialization_order=1:strict_init_order=1"
if [ -f "$here/tests/lsan.supp" ]; then
  export LSAN_OPTIONS="suppressions=$here/tests/lsan.supp:print_suppressions=0"
fi
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --output-on-failure --parallel "$jobs" "${selection[@]}" "$@"
