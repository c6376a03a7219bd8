#!/usr/bin/env bash
# The window on a large table: window_load_bench (load, first rows, longest UI
# stall, sorts and a filter, peak memory) and `quorlex-cli rows` on a table of
# $ROWS rows (default 30,000,000: a file of about 2.3 GB), made once by
# bench/make_rows_db.sh in the work folder and never stored. Peak memory goal: the
# file's size + 1 GiB.
#
#   bench/window_rows_bench.sh [build folder] [work folder]
#
# Making the 30M-row file takes a few minutes; it is kept for the next run.
set -euo pipefail

build=${1:-build}
work=${2:-${TMPDIR:-/tmp}/quorlex-rows-bench}
export ROWS=${ROWS:-30000000}
db=$("$(dirname "$0")/make_rows_db.sh" "$work")

echo "file              $(du -k "$db" | cut -f1) KiB ($ROWS rows)"
QT_QPA_PLATFORM=offscreen "$build/viewer/ui/window_load_bench" "$db" t "$build/cli/quorlex-cli"
