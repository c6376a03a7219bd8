#!/usr/bin/env bash
# Builds the tests with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan (or $QUORLEX_ASAN_BUILD_DIR) and runs them; any sanitizer report
# fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
quorlex_ensure_packages
build_dir=${QUORLEX_ASAN_BUILD_DIR:-build-asan}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLEX_SANITIZE=ON \
  -DQUORLEX_BUILD_GUI=OFF -DQUORLEX_BUILD_BENCH=OFF "$@" >/dev/null
cmake --build "$build_dir"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
