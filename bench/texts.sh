#!/usr/bin/env bash
# Installs the Debian packages whose documents make the benchmark texts, and assembles the
# texts into a cache directory (kept until a package version, a size or the assembler
# changes).
#
# usage: bench/texts.sh CACHE_DIR SIZE_MB...
# Prints the summary of the texts (one "text NAME BYTES ..." line each) on standard output.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
say() { printf '%s\n' "texts.sh: $*" >&2; }
die() { say "$*"; exit 1; }

[[ $# -ge 1 ]] || die "usage: texts.sh CACHE_DIR SIZE_MB..."
cache=$1
shift

# Real English writing of several kinds: scripture, a lexicon, quotations, a handbook,
# licences, and the reference manuals of two languages and of a kernel.
packages=(bible-kjv jargon-text fortunes fortunes-min debian-reference-en python3-doc perl-doc
          linux-doc)

is_installed() {
    dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
for package in "${packages[@]}"; do
    is_installed "$package" || missing+=("$package")
done
if ((${#missing[@]})); then
    [[ $(id -u) -eq 0 ]] ||
        die "missing packages: ${missing[*]}; install them with: sudo apt-get install ${missing[*]}"
    say "installing ${missing[*]} (apt-get)"
    log=$(mktemp)
    install() {
        DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}" \
            >"$log" 2>&1
    }
    if ! install; then
        say "install failed; refreshing the package lists and trying again"
        if ! { apt-get update >>"$log" 2>&1 && install; }; then
            tail -n 20 "$log" >&2
            die "could not install ${missing[*]}"
        fi
    fi
    rm -f "$log"
fi

mkdir -p "$cache"
want=$(
    dpkg-query -W -f='${Package} ${Version}\n' "${packages[@]}" base-files
    sha256sum "$here/assemble_texts.py" | cut -d' ' -f1
    echo "sizes $*"
)
if [[ -f $cache/stamp && $(cat "$cache/stamp") == "$want" && -f $cache/summary ]]; then
    all_there=1
    while read -r kind name _; do
        [[ $kind == text && ! -f $cache/$name ]] && all_there=0
    done <"$cache/summary"
    if ((all_there)); then
        say "using the texts cached in $cache"
        cat "$cache/summary"
        exit 0
    fi
fi

say "assembling texts in $cache"
rm -f "$cache"/*.txt "$cache/stamp"
python3 "$here/assemble_texts.py" "$cache" "$@" >"$cache/summary.new"
mv "$cache/summary.new" "$cache/summary"
printf '%s\n' "$want" >"$cache/stamp"
cat "$cache/summary"
