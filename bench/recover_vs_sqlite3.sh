#!/usr/bin/env bash
# Times, in one run, on the million-row database of bench/make_rows_db.sh:
#   - `quorlex-cli recover DB OUT.db` against `sqlite3 DB .dump | sqlite3 OUT.db`
#     (the engine's own way of copying a healthy file into a new database);
#   - `quorlex-cli rows --format csv` (typed) and `rows --display` against
#     `sqlite3 -csv`, all writing to /dev/null;
#   - with BASELINE_CLI=path, that program's `rows --format csv` too (an older
#     build, to compare speeds across a change).
# Reports each mean time and the ratios to the engine's.
#
#   bench/recover_vs_sqlite3.sh [path/to/quorlex-cli] [work folder]
#
# Needs sqlite3, hyperfine and python3.
set -euo pipefail

cli=${1:-build/cli/quorlex-cli}
work=${2:-${TMPDIR:-/tmp}/quorlex-rows-bench}
runs=${RUNS:-5}
db=$("$(dirname "$0")/make_rows_db.sh" "$work")
out="$work/recovered.db"
dumped="$work/dumped.db"

commands=(
  -n recover "$cli recover $db $out --force > /dev/null 2>&1"
  -n dump-pipeline "rm -f $dumped && sqlite3 $db .dump | sqlite3 $dumped"
  -n rows-typed "$cli rows $db t --format csv > /dev/null 2>&1"
  -n rows-display "$cli rows $db t --format csv --display > /dev/null 2>&1"
  -n sqlite3-csv "sqlite3 -csv $db 'select * from t' > /dev/null"
)
if [ -n "${BASELINE_CLI:-}" ]; then
  commands+=(-n rows-baseline "$BASELINE_CLI rows $db t --format csv > /dev/null 2>&1")
fi

hyperfine --warmup 1 --runs "$runs" --export-json "$work/recover_times.json" "${commands[@]}" >&2
rm -f "$out" "$dumped"

python3 - "$work/recover_times.json" <<'PY'
import json, sys
r = {x["command"]: x for x in json.load(open(sys.argv[1]))["results"]}
for name, x in r.items():
    print(f"{name:14s} mean {x['mean']:.3f} s  (± {x['stddev']:.3f}, min {x['min']:.3f})")
def ratio(a, b, what):
    if a in r and b in r:
        print(f"{a} / {b}: {r[a]['mean'] / r[b]['mean']:.2f}  {what}")
ratio("recover", "dump-pipeline", "")
ratio("rows-typed", "sqlite3-csv", "(target at most 1.0)")
ratio("rows-display", "sqlite3-csv", "")
ratio("rows-typed", "rows-baseline", "")
ratio("rows-display", "rows-baseline", "(within 10 % of the old rows)")
PY
