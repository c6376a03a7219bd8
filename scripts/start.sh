#!/usr/bin/env bash
# Builds the program and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/build.sh
build_dir=${QUORLEX_BUILD_DIR:-build}
if [ -x "$build_dir/viewer/ui/quorlex" ]; then
  exec "$build_dir/viewer/ui/quorlex" "$@"
fi
# Until the window is built: the command-line tool on the sample database.
exec "$build_dir/cli/quorlex-cli" probe samples/sample.db
