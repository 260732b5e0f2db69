#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test:
#   1. the normal build, all tests;
#   2. an AddressSanitizer + UndefinedBehaviorSanitizer build, tests labelled "asan";
#   3. a ThreadSanitizer build, tests labelled "tsan".
# The last line is the total of all three runs: "total: N passed, M failed".
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh || { echo "setup failed"; exit 1; }

jobs=$(nproc)
passed=0; failed=0; status=0

# Tests that draw with OpenGL need an X server: the normal run has one of its
# own (xvfb-run, on the first free display); widget tests without OpenGL use
# the offscreen platform. -noreset: an X server resets itself whenever its
# last client disconnects, and it drops the clients that are still setting up
# their connection at that moment; a test that starts just as the last X
# client of the moment ends would then fail with "could not connect to
# display", as often as the number of X clients falls to none (on a busy
# machine, where the reset takes long, often enough to be seen).
XVFB=()
if command -v xvfb-run >/dev/null 2>&1; then
  XVFB=(xvfb-run -a -s "-screen 0 1920x1080x24 -noreset")
fi

run_ctest() { # [--x] <build-dir> [ctest args...]
  local prefix=()
  if [ "$1" = "--x" ]; then prefix=("${XVFB[@]}"); shift; fi
  local dir="$1"; shift
  local log; log=$(mktemp)
  "${prefix[@]}" ctest --test-dir "$dir" -j "$jobs" --output-on-failure --no-tests=ignore "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line; line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    local f t
    f=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    t=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + t - f)); failed=$((failed + f))
  fi
  rm -f "$log"
  [ "$rc" -eq 0 ] || status=1
}

if bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo; then
  run_ctest --x build
else
  echo "build failed"; status=1
fi

if [ "${KYR_SKIP_SANITIZERS:-0}" != 1 ]; then
  if bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DKYR_SANITIZE=ON \
       -DKYR_BUILD_GUI=OFF -DKYR_BUILD_BENCH=OFF; then
    # use_tls=0: the leak checker walks stale thread-local blocks of producers
    # that were unloaded with dlclose and crashes in its tracer otherwise; the
    # loader's own blocks that only thread-local records hold are suppressed.
    ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="use_tls=0:suppressions=$root/scripts/lsan.supp" UBSAN_OPTIONS=print_stacktrace=1 \
      run_ctest build-asan -L asan
  else
    echo "sanitizer build failed"; status=1
  fi
  if bash scripts/build.sh build-tsan -DCMAKE_BUILD_TYPE=Debug -DKYR_TSAN=ON \
       -DKYR_BUILD_GUI=OFF -DKYR_BUILD_BENCH=OFF; then
    TSAN_OPTIONS=halt_on_error=1 run_ctest build-tsan -L tsan
  else
    echo "thread-sanitizer build failed"; status=1
  fi
fi

echo "total: ${passed} passed, ${failed} failed"
exit $status
