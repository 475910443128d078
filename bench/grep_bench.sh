#!/usr/bin/env bash
# Benchmarks lumqgrep against ripgrep on the plain text and against `lumq -d | grep`, and
# prints every speed goal's ratio (bench/grep_goals.py); not a test.
#
# usage: bench/grep_bench.sh [--rounds N]
#
# Installs ripgrep from Debian when it is missing (as root), builds lumq and lumqgrep (Release)
# in build-bench/, assembles the Bible and the 50 MB mixed text (bench/texts.sh), then times
# every command on the same files in the same run. The Markdown goes to standard output and to
# build-bench/grep-results.md, the chart of the ratios to bench/grep_performance.svg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$repo/build-bench
cache=$here/.cache/texts
work=$build/grep-work
results=$build/grep-results.md
chart=$here/grep_performance.svg
rounds=9

say() { printf '%s\n' "grep_bench.sh: $*" >&2; }
die() { say "$*"; exit 1; }

while (($#)); do
    case $1 in
        --rounds) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || die "--rounds needs a number"
                  rounds=$2; shift 2 ;;
        -h|--help) sed -n '2,10s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) die "unknown argument: $1 (try --help)" ;;
    esac
done

if ! command -v rg >/dev/null && [[ $(id -u) -eq 0 ]]; then
    say "installing ripgrep (apt-get)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ripgrep >&2 ||
        say "ripgrep could not be installed: the ratios against it are left out"
fi

if [[ ! -f $build/CMakeCache.txt ]]; then
    say "configuring a Release build in $build"
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DLUMQ_BUILD_TESTS=OFF >&2 ||
        die "cmake could not configure $build"
fi
cmake --build "$build" -j4 --target lumq lumqgrep >&2 || die "the build failed"

"$here/texts.sh" "$cache" 50 >/dev/null || die "could not assemble the texts"
rm -rf "$work"
python3 "$here/grep_goals.py" --lumq "$build/lumq" --lumqgrep "$build/lumqgrep" \
    --texts "$cache" --work "$work" --rounds "$rounds" --chart "$chart" | tee "$results"
rm -rf "$work"
