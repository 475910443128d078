#!/usr/bin/env bash
# Benchmarks lumq against gzip, xz and zstd on real English texts from Debian packages.
#
# usage: bench/run_bench.sh [--repeats N] [--sizes "1 2 5 20 25 50"] [--output FILE]
#
# Builds lumq (Release) in build-bench/ when needed, assembles the texts (bench/texts.sh), then
# times every program on every text in the same run, so that the figures that matter, the
# ratios, compare programs under the same load. Every time is the best of several runs: by
# default 3 for texts under 10 MB and 1 for larger ones (--repeats sets them all). Progress
# goes to standard error; the Markdown tables go to standard output and to
# build-bench/bench-results.md.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$repo/build-bench
cache=$here/.cache/texts
work=$build/bench-work
results=$build/bench-results.md

say() { printf '%s\n' "run_bench.sh: $*" >&2; }
die() { say "$*"; exit 1; }

repeats=
sizes="1 2 5 20 25 50"
while (($#)); do
    case $1 in
        --repeats) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || die "--repeats needs a count"
                   repeats=$2; shift 2 ;;
        --sizes) [[ $# -ge 2 && $2 =~ ^[0-9\ ]+$ ]] || die "--sizes needs sizes in MB"
                 sizes=$2; shift 2 ;;
        --output) [[ $# -ge 2 ]] || die "--output needs a file name"
                  results=$2; shift 2 ;;
        -h|--help) sed -n '2,11s/^# \{0,1\}//p' "$0"; exit 0 ;;
        *) die "unknown argument: $1 (try --help)" ;;
    esac
done

# The peers, and what builds lumq.
declare -A package_of=([gzip]=gzip [xz]=xz-utils [zstd]=zstd [cmake]=cmake [python3]=python3
                       [c++]=g++)
missing=()
for tool in "${!package_of[@]}"; do
    command -v "$tool" >/dev/null || missing+=("${package_of[$tool]}")
done
[[ -x /usr/bin/time ]] || missing+=(time)
if ((${#missing[@]})); then
    [[ $(id -u) -eq 0 ]] || die "missing tools; install them with: sudo apt-get install ${missing[*]}"
    say "installing ${missing[*]} (apt-get)"
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" \
        >&2 || die "could not install ${missing[*]}"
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

# shellcheck disable=SC2086  # the sizes are words on purpose
summary=$("$here/texts.sh" "$cache" $sizes) || die "could not assemble the texts"
names=()
while read -r kind name _; do
    [[ $kind == text ]] && names+=("$name")
done <<<"$summary"
# Smallest text first.
mapfile -t names < <(for name in "${names[@]}"; do
    printf '%s %s\n' "$(stat -c %s "$cache/$name")" "$name"
done | sort -n | cut -d' ' -f2)

rm -rf "$work"
mkdir -p "$work"

timer() { python3 "$here/timer.py" "$@"; }
seconds_of() { cut -d' ' -f1 <<<"$1"; }
kib_of() { cut -d' ' -f2 <<<"$1"; }
size_of() { stat -c %s "$1"; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

times_rows=()
sizes_rows=()
for name in "${names[@]}"; do
    input=$work/$name
    # A copy beside the outputs: lumq writes its file next to its input, and zstd
    # will not read through a symbolic link.
    cp "$cache/$name" "$input"
    bytes=$(size_of "$input")
    stem=${input%???}
    runs=${repeats:-$((bytes < 10000000 ? 3 : 1))}
    say "$name: $bytes bytes, best of $runs"

    # lumq writes NAME.lmq beside its input; keep each mode's file under its own name.
    lumq_n=$(timer -k "$runs" -- "$lumq" -n -q "$input") || die "lumq -n -q failed on $name"
    mv "${stem}lmq" "$work/$name.n.lmq"
    lumq_f=$(timer -k "$runs" -- "$lumq" -q "$input") || die "lumq -q failed on $name"
    mv "${stem}lmq" "$work/$name.f.lmq"
    lumq_d=$(timer -k "$runs" -- "$lumq" -d "$work/$name.n.lmq") || die "lumq -d failed on $name"
    "$lumq" -d "$work/$name.n.lmq" | cmp -s - "$input" ||
        die "lumq -d of the lumq -n output of $name does not give the text back"

    gzip_c=$(timer -k "$runs" -o "$work/$name.gz" -- gzip -9c "$input") || die "gzip failed"
    xz_c=$(timer -k "$runs" -o "$work/$name.xz" -- xz -6c -T1 "$input") || die "xz failed"
    zstd_c=$(timer -k "$runs" -o "$work/$name.zst" -- zstd -19c -q -T1 "$input") ||
        die "zstd failed"
    zstd_d=$(timer -k "$runs" -- zstd -dc -q "$work/$name.zst") || die "zstd -d failed"
    gzip_d=$(timer -k "$runs" -- gzip -dc "$work/$name.gz") || die "gzip -d failed"

    t_n=$(seconds_of "$lumq_n") t_f=$(seconds_of "$lumq_f") t_d=$(seconds_of "$lumq_d")
    t_gz=$(seconds_of "$gzip_c") t_zd=$(seconds_of "$zstd_d")
    times_rows+=("| $name | $(awk -v b="$bytes" 'BEGIN { printf "%.2f", b / 1e6 }') | $runs \
| $t_n | $t_f | $t_d | $t_gz | $(seconds_of "$xz_c") | $(seconds_of "$zstd_c") | $t_zd \
| $(seconds_of "$gzip_d") | $(ratio "$t_n" "$t_gz") | $(ratio "$t_f" "$t_gz") \
| $(ratio "$t_d" "$t_zd") |")

    s_n=$(size_of "$work/$name.n.lmq") s_gz=$(size_of "$work/$name.gz")
    peak=$(kib_of "$lumq_n")
    (($(kib_of "$lumq_f") > peak)) && peak=$(kib_of "$lumq_f")
    budget=$(awk -v b="$bytes" 'BEGIN { printf "%.0f", (1.5 * b + 16 * 1048576) / 1024 }')
    verdict=ok
    ((peak <= budget)) || verdict=OVER
    sizes_rows+=("| $name | $bytes | $s_n | $(size_of "$work/$name.f.lmq") | $s_gz \
| $(size_of "$work/$name.xz") | $(size_of "$work/$name.zst") | $(ratio "$s_n" "$bytes") \
| $(ratio "$s_gz" "$bytes") | $(mib "$peak") | $(mib "$budget") | $verdict |")
    rm -f "$work/$name".* "$input"
done

say "timing the preparation stages in memory (lumq_bench)"
bench_files=()
for name in "${names[@]}"; do bench_files+=("$cache/$name"); done
prepare_table=$("$lumq_bench" -k "${repeats:-3}" "${bench_files[@]}") ||
    die "lumq_bench reported a failed round trip"

cpu=$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo 2>/dev/null || true)
commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
{
    echo "### lumq benchmark"
    echo
    echo "lumq $commit, $(gzip --version | head -n 1), $(xz --version | head -n 1)," \
        "$(zstd --version | head -n 1 | sed 's/^\*\*\* //; s/ \*\*\*$//')."
    echo "Machine: ${cpu:-unknown CPU}, $(nproc) cores; every program single-threaded."
    echo "Texts from Debian packages (bench/texts.sh):"
    echo
    echo '```'
    printf '%s\n' "$summary"
    echo '```'
    echo
    echo "Wall-clock seconds, best of the runs shown; ratios are lumq's time over the peer's."
    echo "lumq -d decompresses the lumq -n output to /dev/null."
    echo
    echo "| text | MB | runs | lumq -n -q | lumq -q | lumq -d | gzip -9 | xz -6 | zstd -19" \
        "| zstd -d | gzip -d | lumq -n -q / gzip -9 | lumq -q / gzip -9 | lumq -d / zstd -d |"
    echo "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|"
    printf '%s\n' "${times_rows[@]}"
    echo
    echo "Compressed sizes in bytes; ratios are compressed over original size. Peak memory is"
    echo "the largest resident set of lumq -n -q and lumq -q, against 1.5 x input + 16 MiB."
    echo
    echo "| text | bytes | lumq -n | lumq (filter) | gzip -9 | xz -6 | zstd -19 | lumq -n ratio" \
        "| gzip -9 ratio | lumq peak MiB | budget MiB | memory |"
    echo "|---|--:|--:|--:|--:|--:|--:|--:|--:|--:|--:|---|"
    printf '%s\n' "${sizes_rows[@]}"
    echo
    echo "In memory (lumq_bench, filter on): preparation alone, compression and expansion."
    echo
    printf '%s\n' "$prepare_table"
} | tee "$results"
say "results written to $results"
