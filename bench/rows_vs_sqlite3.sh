#!/usr/bin/env bash
# Times `quorlex-cli rows` (typed CSV) against the sqlite3 program on one table of
# 1,000,000 rows and 8 mixed columns (bench/make_rows_db.sh), both writing CSV to
# /dev/null, in the same run. Reports both mean times, their ratio
# (quorlex / sqlite3; the target is at most 0.5) and both peak memories.
#
#   bench/rows_vs_sqlite3.sh [path/to/quorlex-cli] [work folder]
#
# Needs sqlite3, hyperfine, /usr/bin/time and python3. The database is made once
# in the work folder (default: a folder under /tmp that is kept for the next run).
set -euo pipefail

cli=${1:-build/cli/quorlex-cli}
work=${2:-${TMPDIR:-/tmp}/quorlex-rows-bench}
runs=${RUNS:-5}
db=$("$(dirname "$0")/make_rows_db.sh" "$work")

quorlex="$cli rows $db t --format csv > /dev/null 2>&1"
engine="sqlite3 -csv $db 'select * from t' > /dev/null"

hyperfine --warmup 1 --runs "$runs" --export-json "$work/times.json" \
  -n quorlex-cli "$quorlex" -n sqlite3 "$engine" >&2

peak_kib() {
  /usr/bin/time -v sh -c "$1" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'
}
quorlex_peak=$(peak_kib "$quorlex")
engine_peak=$(peak_kib "$engine")

python3 - "$work/times.json" "$quorlex_peak" "$engine_peak" "$(du -k "$db" | cut -f1)" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
q, s = results["quorlex-cli"], results["sqlite3"]
def line(name, r):
    return (f"{name:12s} mean {r['mean']:.3f} s  (± {r['stddev']:.3f}, min {r['min']:.3f}, "
            f"user {r['user']:.3f}, system {r['system']:.3f})")
print(f"database     {int(sys.argv[4]) / 1024:.1f} MiB")
print(line("quorlex-cli", q))
print(line("sqlite3", s))
print(f"ratio        {q['mean'] / s['mean']:.2f} (quorlex-cli / sqlite3, mean times)")
print(f"peak memory  quorlex-cli {int(sys.argv[2]) / 1024:.1f} MiB, sqlite3 {int(sys.argv[3]) / 1024:.1f} MiB")
PY
