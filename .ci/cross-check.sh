#!/usr/bin/env bash
# cross-check: lumq's bytes must not depend on the machine. Builds the command for aarch64 and
# for big-endian s390x with Debian's cross compilers, runs them under qemu-user, and compares
# with the native build, for several option sets on every text the repository holds: the
# compressed files, what the command prints, its status, and what -d gives back (of the
# native compressed files too), plus -d over every damaged or odd input the fuzz seeds keep.
# Any difference fails, and is shown. Where GoogleTest's sources are installed, the test suites
# that run in-process (the engine against its plain transcription among them) are built for
# each machine too and run under qemu.
#
# Usage: .ci/cross-check.sh [native-build-directory]   (default: one is built in build-cross/)
# The cross compilers and qemu come from scripts/install-deps.sh --ci.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
cd "$repo"
jobs=$(nproc 2>/dev/null || echo 2)
out=$repo/build-cross
mkdir -p "$out"

native_build=${1:-}
if [ -z "$native_build" ]; then
  native_build=$out/native
  cmake -S . -B "$native_build" -DCMAKE_BUILD_TYPE=Release -DLUMQ_BUILD_TESTS=OFF \
    -DLUMQ_BUILD_BENCH=OFF >/dev/null
  cmake --build "$native_build" -j"$jobs" --target lumq >/dev/null
fi
native=$(cd "$native_build" && pwd)/lumq
[ -x "$native" ] || { echo "cross-check: no native lumq at $native" >&2; exit 1; }

# The texts: every text file the repository tracks, one by one, and all of them run together
# as one larger text, so that the wide loops and long runs get real work.
texts=$out/texts
rm -rf "$texts" && mkdir -p "$texts"
n=0
while IFS= read -r path; do
  n=$((n + 1))
  cp "$path" "$texts/$(printf '%03d' "$n")_$(basename "$path" | tr -c 'A-Za-z0-9._\n' '_').txt"
done < <(git ls-files samples doc '*.md' LICENSE 'src/*.cpp' 'src/*.h' | grep -v '\.lmq$')
git ls-files -z 'src/*.cpp' 'src/*.h' '*.md' doc | xargs -0 cat > "$texts/all_together.txt"
seeds=$(git ls-files 'fuzz/expand/seeds/*')
option_sets=("" "-n" "-r" "-l 60" "-c -r" "-n -r -l 40")

# run_all DIR LUMQ...: every option set on every text, then -d on each result and each seed,
# each run's standard output, standard error and status kept in DIR.
run_all() {
  local dir=$1
  shift
  rm -rf "$dir" && mkdir -p "$dir"
  local set_number=0
  for options in "${option_sets[@]}"; do
    set_number=$((set_number + 1))
    local work=$dir/set$set_number
    mkdir -p "$work"
    cp "$texts"/*.txt "$work/"
    for text in "$work"/*.txt; do
      local name=${text%.txt}
      # shellcheck disable=SC2086 # an option set is several words
      (cd "$work" && "$@" $options "$(basename "$text")" >"$name.out" 2>"$name.err"; echo $? >"$name.status")
      rm "$text"
      if [ -f "$name.lmq" ]; then
        "$@" -d "$name.lmq" >"$name.expanded" 2>"$name.expanded.err" || echo "status $?" >>"$name.expanded.err"
      fi
    done
  done
  mkdir -p "$dir/seeds"
  for seed in $seeds; do
    local name
    name=$dir/seeds/$(basename "$seed")
    "$@" -d "$repo/$seed" >"$name.out" 2>"$name.err" || echo "status $?" >>"$name.err"
  done
}

echo "cross-check: the native build"
LUMQ_THREADS=1 run_all "$out/result-native" "$native"

gtest_sources=/usr/src/googletest
# The suites that run in-process: the command's own tests start the lumq binary, which is of the
# target's format and cannot be started from inside a test without a registered emulator.
in_process_suites='ReplaceAll.*:Cleanups.*:LayoutFilter.*:Reflow.*:PreparedText.*'
in_process_suites+=':PreparationAgreement.*:TextReader.*:*ReaderCases.*:TextExpansion.*:LineRange.*'
in_process_suites+=':CompressedFormat.*:BlockCensus.*:PairReplacement.*:PairTable.*:CompressStep.*'
in_process_suites+=':Resubstitution.*:LiveCounts.*:CycleRecord.*:StateHash.*:EngineReuse.*'
in_process_suites+=':EngineOnThreads.*:EngineMatchesReference.*:*EngineMatchesReferenceOn.*'
in_process_suites+=':*ForcedVectorLevel.*:Pipeline.*:FuzzSeeds.*:*FuzzReplay.*:OptionScanner.*'
in_process_suites+=':OutputName.*:ThreadCount.*'

# check_arch ARCH: builds for ARCH, runs everything under qemu, compares; fails on a difference.
check_arch() {
  local arch=$1 start triple build relative failed=0
  start=$(date +%s)
  triple=$arch-linux-gnu
  build=$out/$arch
  local tests=(-DLUMQ_BUILD_TESTS=OFF) targets=(lumq)
  if [ -f "$gtest_sources/CMakeLists.txt" ]; then
    tests=(-DLUMQ_BUILD_TESTS=ON -DLUMQ_GTEST_SOURCE_DIR="$gtest_sources")
    targets+=(lumq_tests)
  fi
  cmake -S . -B "$build" -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR="$arch" \
    -DCMAKE_CXX_COMPILER="$triple-g++" -DCMAKE_BUILD_TYPE=Release \
    "-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-$arch-static;-L;/usr/$triple" "${tests[@]}" \
    -DLUMQ_BUILD_BENCH=OFF >/dev/null
  cmake --build "$build" -j"$jobs" --target "${targets[@]}" >"$out/build-$arch.log" 2>&1 || {
    cat "$out/build-$arch.log" >&2
    echo "cross-check: FAIL: the $arch build" >&2
    return 1
  }
  # The native build holds warnings as errors; here they are shown, since code kept for x86
  # alone (an unused helper) is no fault in the bytes this check is for.
  grep -E 'warning:' "$out/build-$arch.log" | sed "s/^/cross-check: $arch: /" >&2 || true
  echo "cross-check: $arch build ($(readelf -h "$build/lumq" | sed -n 's/^ *Machine: *//p')," \
    "run under qemu-$arch-static)"
  export QEMU_LD_PREFIX=/usr/$triple
  # Several threads there against one here: the bytes depend on neither.
  LUMQ_THREADS=4 run_all "$out/result-$arch" "qemu-$arch-static" "$build/lumq"
  # The cross build expands the native build's files too.
  for lmq in "$out"/result-native/set*/*.lmq; do
    relative=${lmq#"$out"/result-native/}
    if ! qemu-"$arch"-static "$build/lumq" -d "$lmq" | cmp -s - "${lmq%.lmq}.expanded"; then
      echo "cross-check: FAIL: $arch -d of the native $relative differs" >&2
      failed=1
    fi
  done
  if ! diff -r "$out/result-native" "$out/result-$arch" >"$out/diff-$arch.txt"; then
    echo "cross-check: FAIL: $arch differs from the native build:" >&2
    head -n 40 "$out/diff-$arch.txt" >&2
    failed=1
  fi
  if [ -x "$build/tests/lumq_tests" ]; then
    if ! qemu-"$arch"-static "$build/tests/lumq_tests" --gtest_filter="$in_process_suites" \
      --gtest_brief=1 >"$out/tests-$arch.log" 2>&1; then
      cat "$out/tests-$arch.log" >&2
      echo "cross-check: FAIL: the test suites on $arch" >&2
      failed=1
    fi
    grep -E '^\[(==========|  PASSED  )\]' "$out/tests-$arch.log" | sed "s/^/cross-check: $arch: /"
    # A filter that matches nothing would pass while testing nothing.
    grep -q '^\[  PASSED  \] [1-9]' "$out/tests-$arch.log" || {
      echo "cross-check: FAIL: no test ran on $arch" >&2
      failed=1
    }
  fi
  echo "cross-check: $arch: $(find "$out/result-$arch" -type f | wc -l) results compared" \
    "in $(($(date +%s) - start)) s"
  return "$failed"
}

# Both at once: each is mostly one emulated process after another.
pids=()
for arch in aarch64 s390x; do
  check_arch "$arch" &
  pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done

if [ "$failed" != 0 ]; then
  echo "cross-check: FAILED: a cross build, its tests or its bytes (see above)" >&2
  exit 1
fi
echo "cross-check: aarch64 and s390x give the native build's bytes"
