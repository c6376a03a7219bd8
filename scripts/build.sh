#!/usr/bin/env bash
# Configures and builds the project into build/ (or $QUORLEX_BUILD_DIR).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
quorlex_ensure_packages
build_dir=${QUORLEX_BUILD_DIR:-build}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build_dir"
