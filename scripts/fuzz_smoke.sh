#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) into
# build-fuzz (or $QUORLEX_FUZZ_BUILD_DIR), makes their seed corpora (see
# fuzz/make_corpus.sh; side_files_fuzzer takes the database-and-side-file seeds), and runs
# every target for $QUORLEX_FUZZ_SECONDS (default 60) seconds on its seeds, two
# targets per core at a time (more would only share the cores thinner). Prints per target the inputs run and the coverage reached
# (libFuzzer's cov: edges, ft: features). Fails on any crash, sanitizer report,
# leak, time-out (10 s for one input) or memory use above 2 GB; the input that did
# it is kept in the build folder's fuzz-artifacts/.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/deps.sh
quorlex_ensure_packages
build_dir=${QUORLEX_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${QUORLEX_FUZZ_SECONDS:-60}
CXX=clang++ cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUORLEX_BUILD_FUZZ=ON -DQUORLEX_SANITIZE=ON -DQUORLEX_BUILD_GUI=OFF \
  -DQUORLEX_BUILD_TESTS=OFF -DQUORLEX_BUILD_BENCH=OFF >/dev/null
cmake --build "$build_dir" --target $(cd fuzz && ls *_fuzzer.cpp | sed 's/\.cpp$//')
corpus=$build_dir/corpus
fuzz/make_corpus.sh "$corpus"
artifacts=$build_dir/fuzz-artifacts
mkdir -p "$artifacts"
export ASAN_OPTIONS=detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# The plain input schedule: libFuzzer's entropic one spends most of a short run
# weighing features (half the time of the whole-open target), not running inputs.
schedule=(-entropic=0)
at_once=$((2 * $(nproc)))

pids=()
names=()
failed=0
reported=0
# Waits for the targets started up to `$1` (exclusive) and says how each ended.
report_until() {
  for ((; reported < $1; ++reported)); do report "$reported"; done
}
# Waits for the target started `i`-th and says how it ended.
report() {
  local i=$1
  if wait "${pids[$i]}"; then
    log=$build_dir/${names[$i]}.log
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1)
    echo "${names[$i]}: ${runs:-?} inputs, ${coverage:-cov: ? ft: ?}, no fault"
  else
    echo "${names[$i]}: FAILED" >&2
    tail -n 60 "$build_dir/${names[$i]}.log" >&2
    failed=1
  fi
}
for fuzzer in "$build_dir"/fuzz/*_fuzzer; do
  name=$(basename "$fuzzer")
  case $name in
    format3_*) seeds=("$corpus/format3") ;;
    format2_*) seeds=("$corpus/format2") ;;
    side_files_*) seeds=("$corpus/sides") ;;
    *) seeds=("$corpus/format3" "$corpus/format2") ;;
  esac
  # New inputs go to a scratch folder, so the seeds stay as made.
  scratch=$build_dir/fuzz-scratch/$name
  rm -rf "$scratch"
  mkdir -p "$scratch"
  # A new wave starts when the one before has ended.
  if ((${#pids[@]} - reported >= at_once)); then report_until "${#pids[@]}"; fi
  "$fuzzer" "${schedule[@]}" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/$name-" "$scratch" "${seeds[@]}" >"$build_dir/$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done

report_until "${#pids[@]}"
exit "$failed"
