#!/usr/bin/env bash
# Benchmarks lumq against lz4, gzip, pigz, xz and zstd and prints every speed goal's ratio.
#
# usage: bench/run_bench.sh [--rounds-scale F] [--skip-slow-peers] [--output FILE]
#
# Installs what it needs from Debian when it is missing (the peers, GNU time, the packages
# whose documents make the texts), builds lumq (Release) in build-bench/, assembles the King
# James Bible and a 50 MB text of mixed writing (bench/texts.sh), then times every program on
# the same files in the same run (bench/run_goals.py): whole-process wall times, medians of
# runs taken in turn, figures as ratios. --rounds-scale multiplies the number of rounds;
# --skip-slow-peers leaves out zstd -19 and xz -6. Progress goes to standard error; the
# Markdown goes to standard output and to build-bench/bench-results.md, and the chart of
# compressed size against time to bench/performance.svg.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$repo/build-bench
cache=$here/.cache/texts
work=$build/bench-work
results=$build/bench-results.md
chart=$here/performance.svg

say() { printf '%s\n' "run_bench.sh: $*" >&2; }
die() { say "$*"; exit 1; }

goal_args=()
while (($#)); do
    case $1 in
        --rounds-scale) [[ $# -ge 2 && $2 =~ ^[0-9]+(\.[0-9]+)?$ ]] || die "--rounds-scale needs a number"
                        goal_args+=(--rounds-scale "$2"); shift 2 ;;
        --skip-slow-peers) goal_args+=(--skip-slow-peers); shift ;;
        --output) [[ $# -ge 2 ]] || die "--output needs a file name"
                  results=$2; shift 2 ;;
        -h|--help) sed -n '2,14s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) die "unknown argument: $1 (try --help)" ;;
    esac
done

# The peers, and what builds lumq.
declare -A package_of=([gzip]=gzip [pigz]=pigz [xz]=xz-utils [zstd]=zstd [lz4]=lz4 [cmake]=cmake
                       [python3]=python3 [c++]=g++)
missing=()
for tool in "${!package_of[@]}"; do
    command -v "$tool" >/dev/null || missing+=("${package_of[$tool]}")
done
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]})); then
    [[ $(id -u) -eq 0 ]] || die "missing tools; install them with: sudo apt-get install ${missing[*]}"
    say "installing ${missing[*]} (apt-get)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" \
        >&2 || { apt-get update >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y \
        --no-install-recommends "${missing[@]}" >&2; } || die "could not install ${missing[*]}"
fi

if [[ ! -f $build/CMakeCache.txt ]]; then
    generator=()
    command -v ninja >/dev/null && generator=(-G Ninja)
    say "configuring a Release build in $build"
    cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
        -DLUMQ_BUILD_TESTS=OFF >&2 || die "cmake could not configure $build"
fi
say "building lumq and lumq_bench"
cmake --build "$build" --target lumq lumq_bench >&2 || die "the build failed"
lumq=$build/lumq
lumq_bench=$build/bench/lumq_bench
[[ -x $lumq && -x $lumq_bench ]] || die "the build did not produce $lumq and $lumq_bench"

summary=$("$here/texts.sh" "$cache" 50 200a) || die "could not assemble the texts"

rm -rf "$work"
tables=$(python3 "$here/run_goals.py" --lumq "$lumq" --lumq-bench "$lumq_bench" \
    --texts "$cache" --work "$work" --chart "$chart" "${goal_args[@]}") ||
    die "the timing runs failed"
rm -rf "$work"

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
{
    echo "### lumq benchmark"
    echo
    echo "lumq $commit; $(gzip --version | head -n 1), $(pigz --version 2>&1 | head -n 1)," \
        "$(xz --version | head -n 1), $(lz4 --version | head -n 1 | sed 's/^\*\*\* //; s/, by .*//'), $(zstd --version | head -n 1 | sed 's/^\*\*\* //; s/ \*\*\*$//; s/, by .*//')."
    echo "Machine: ${cpu:-unknown CPU}, $(nproc) processors online. Texts (bench/texts.sh):"
    echo
    echo '```'
    printf '%s\n' "$summary"
    echo '```'
    echo
    printf '%s\n' "$tables"
} | tee "$results"
say "results written to $results, chart to $chart"
