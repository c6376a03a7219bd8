#!/usr/bin/env bash
# Builds everything and runs every test (the GUI tests headless).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
build_dir=${QUORLEX_BUILD_DIR:-build}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
