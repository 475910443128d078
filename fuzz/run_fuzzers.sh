#!/usr/bin/env bash
# Builds the fuzzers with clang, ASan and UBSan and runs each for a time budget, then prints
# what each did: executions, time, coverage and the corpus it grew.
#
#   fuzz/run_fuzzers.sh TIME_BUDGET_SECONDS [TARGET...]
#
# LUMQ_FUZZ_WORKERS=N runs N processes per target side by side on one corpus (default 1).
# Targets: expand, round_trip, options, lines, paths, reader, stream, search, c_interface (all
# nine by default, one after another; run the script once per target to run them side by side).
# The build goes to build-fuzz beside this
# folder unless LUMQ_FUZZ_BUILD names another; the corpora it grows, logs and any failing
# input go below it. The checked-in seeds and crash inputs are read, never written: minimise
# a failing input with `fuzz_TARGET -minimize_crash=1 -runs=10000 FILE` and save it in
# fuzz/TARGET/crashes/, where the replay test picks it up.
set -euo pipefail

if [[ $# -lt 1 || ! $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 TIME_BUDGET_SECONDS [expand|round_trip|options|lines|paths|reader|stream|search|c_interface]..." >&2
  exit 2
fi
budget=$1
shift
workers=${LUMQ_FUZZ_WORKERS:-1}
if [[ ! $workers =~ ^[1-9][0-9]*$ ]]; then
  echo "$0: LUMQ_FUZZ_WORKERS must be a positive number" >&2
  exit 2
fi
targets=("$@")
[[ ${#targets[@]} -gt 0 ]] || targets=(expand round_trip options lines paths reader stream search c_interface)

fuzz_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(dirname "$fuzz_dir")
build_dir=${LUMQ_FUZZ_BUILD:-$source_dir/build-fuzz}
mkdir -p "$build_dir"

# Several copies of the script may share one build directory: one builds at a time. The
# build's output goes to a log, shown when the build fails.
build_log=$build_dir/build.log
if ! (
  flock 9
  if [[ ! -f $build_dir/build.ninja ]]; then
    CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DLUMQ_BUILD_FUZZERS=ON -DLUMQ_SANITIZE=ON -DLUMQ_BUILD_TESTS=OFF -DLUMQ_BUILD_BENCH=OFF
  fi
  cmake --build "$build_dir" --target "${targets[@]/#/fuzz_}"
) 9>"$build_dir/.build-lock" >"$build_log" 2>&1; then
  tail -n 30 "$build_log" >&2
  echo "$0: the fuzzers did not build, see $build_log" >&2
  exit 1
fi

status=0
for target in "${targets[@]}"; do
  fuzzer=$build_dir/fuzz/fuzz_$target
  corpus=$build_dir/corpus/$target
  artifacts=$build_dir/artifacts/$target
  log=$build_dir/logs/$target.log
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  crash_inputs=()
  for file in "$fuzz_dir/$target/crashes"/*; do [[ -f $file ]] && crash_inputs+=("$file"); done

  # Saved crash inputs must pass before the search starts.
  if [[ ${#crash_inputs[@]} -gt 0 ]] && ! "$fuzzer" -close_fd_mask=3 "${crash_inputs[@]}" >"$log.replay" 2>&1; then
    echo "$target: a saved crash input still fails, see $log.replay"
    status=1
    continue
  fi

  start=$(date +%s)
  # The first corpus folder receives new inputs; the seeds are only read. Standard output and
  # error of the code under test are closed: the option scanner and the -l messages write there.
  # Workers share the corpus folder and take up each other's finds as they reload it.
  pids=()
  for ((worker = 1; worker <= workers; ++worker)); do
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$fuzzer" "$corpus" "$fuzz_dir/$target/seeds" -max_total_time="$budget" -max_len=4096 \
        -timeout=10 -rss_limit_mb=2048 -close_fd_mask=3 -print_final_stats=1 \
        -artifact_prefix="$artifacts/" >"$log.$worker" 2>&1 &
    pids+=($!)
  done
  result=0
  for pid in "${pids[@]}"; do wait "$pid" || result=$?; done
  seconds=$(( $(date +%s) - start ))

  total=0
  for ((worker = 1; worker <= workers; ++worker)); do
    worker_log=$log.$worker
    executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$worker_log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$worker_log" | tail -1)
    # The last status line: DONE at the end of the budget, or the last one before an interrupt.
    final=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE) ' "$worker_log" | tail -1 || true)
    coverage=$(sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\) corp: \([^ ]*\) .*/\1 edges, \2 features, corpus \3/p' <<<"$final")
    printf '%-10s worker %d: %s executions (%s/s), coverage %s\n' "$target" "$worker" \
      "${executions:-?}" "${rate:-?}" "${coverage:-?}"
    total=$((total + ${executions:-0}))
  done
  inputs=$(find "$corpus" -type f | wc -l)
  bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{ sum += $1; if ($1 > max) max = $1 } END { printf "%d bytes, largest %d", sum, max }')
  # The folder keeps every input any worker found, also those a later one made redundant.
  printf '%-10s %s executions in %s s by %d workers; corpus folder %s inputs, %s\n' "$target" \
    "$total" "$seconds" "$workers" "$inputs" "$bytes"
  if [[ $result -ne 0 ]] || compgen -G "$artifacts/*" >/dev/null; then
    echo "$target: FAILED (status $result); logs $log.*; inputs:"
    ls "$artifacts"
    status=1
  fi
done
exit $status
