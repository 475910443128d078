#!/bin/sh
# test_deb: builds the Debian package with CPack, installs it with dpkg, tries what it installed,
# removes and purges it, and checks that nothing of it is left.
#
# Needs root and dpkg, and changes the system while it runs, so it is not part of the test
# suite. Run from anywhere: packaging/test_deb.sh [build-directory]
# The .deb stays in the build directory when one is given; a temporary one is removed.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-}

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() {
    echo "== $*"
}

[ "$(id -u)" = 0 ] || fail "needs root (dpkg -i and dpkg -r)"
command -v dpkg >/dev/null || fail "needs dpkg"
if dpkg-query -W -f '${Status}' lumq 2>/dev/null | grep -q 'installed'; then
    fail "a lumq package is installed already; remove it first"
fi

scratch=$(mktemp -d)
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        echo "removing the package left by a failed run" >&2
        dpkg --purge lumq >/dev/null 2>&1 || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
[ -n "$build" ] || build=$scratch/build

step "configure and build in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DLUMQ_BUILD_TESTS=OFF -DLUMQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" >/dev/null

step "cpack -G DEB"
(cd "$build" && cpack -G DEB >/dev/null)
arch=$(dpkg --print-architecture)
deb=$build/lumq_1.2_$arch.deb
[ -f "$deb" ] || fail "no $deb"
echo "$deb"

step "the control fields"
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = lumq ] || fail "Package is $(field Package)"
[ "$(field Version)" = 1.2 ] || fail "Version is $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is $(field Architecture)"
[ -n "$(field Maintainer)" ] || fail "no Maintainer"
[ -n "$(field Description)" ] || fail "no Description"
echo "Depends: $(field Depends)"

step "the files in the package"
dpkg-deb -c "$deb" | awk '{print $NF}' > "$scratch/contents"
for path in ./usr/bin/lumq ./usr/share/man/man1/lumq.1 ./usr/share/bash-completion/completions/lumq \
    ./usr/lib/liblumq.a ./usr/include/lumq/lumq.h ./usr/include/lumq/counters.h \
    ./usr/include/lumq/fatal.h ./usr/include/lumq/settings.h ./usr/lib/pkgconfig/lumq.pc \
    ./usr/lib/cmake/lumq/lumq-config.cmake; do
    grep -qx "$path" "$scratch/contents" || fail "the package lacks $path"
done

step "dpkg -i"
installed=1
dpkg -i "$deb" >/dev/null
dpkg-query -W -f '${Status}\n' lumq | grep -qx 'install ok installed' || fail "not installed"
dpkg -L lumq > "$scratch/listed"

step "the installed command"
[ "$(command -v lumq)" = /usr/bin/lumq ] || fail "lumq is not /usr/bin/lumq on PATH"
[ "$(lumq --version)" = "lumq 1.2" ] || fail "lumq --version"
mkdir "$scratch/work"
cp /usr/share/man/man1/lumq.1 "$scratch/work/page.txt"
(cd "$scratch/work" && lumq -q -n -c page.txt >/dev/null && lumq -d page.lmq > page.out)
cmp "$scratch/work/page.txt" "$scratch/work/page.out" || fail "round trip through the installed lumq"

step "the manual"
[ "$(man -w lumq)" = /usr/share/man/man1/lumq.1 ] || fail "man -w lumq gives $(man -w lumq)"
MANWIDTH=80 man lumq 2>"$scratch/man.err" | grep -q 'compress plain text by pair coding' ||
    fail "man lumq does not show the page"
[ ! -s "$scratch/man.err" ] || fail "man lumq warned: $(cat "$scratch/man.err")"

step "the completion"
bash -c '. /usr/share/bash-completion/completions/lumq && complete -p lumq' | grep -q _lumq ||
    fail "the completion does not register"

step "the library, through pkg-config from the system's own search path"
[ "$(pkg-config --modversion lumq)" = 1.2 ] || fail "pkg-config --modversion lumq"
cmake -S "$repo/examples" -B "$scratch/example" -G Ninja >/dev/null
cmake --build "$scratch/example" >/dev/null
"$scratch/example/round_trip" | grep -q 'identical' || fail "the example program"

step "the library, through find_package"
cmake -S "$repo/examples" -B "$scratch/example-package" -G Ninja -DLUMQ_EXAMPLE_FIND_PACKAGE=ON >/dev/null
cmake --build "$scratch/example-package" >/dev/null
"$scratch/example-package/round_trip" | grep -q 'identical' || fail "the example program (find_package)"

step "dpkg -r"
dpkg -r lumq >/dev/null
while read -r path; do
    if [ -e "$path" ] && [ ! -d "$path" ]; then fail "dpkg -r left $path"; fi
done < "$scratch/listed"
[ ! -e /usr/bin/lumq ] || fail "/usr/bin/lumq is still there"

step "dpkg -P"
# With no configuration files of its own, the package may be gone entirely after -r.
if dpkg-query -W -f '${Status}' lumq 2>/dev/null | grep -q 'config-files'; then
    dpkg -P lumq >/dev/null
fi
installed=0
if dpkg-query -W -f '${Status}' lumq 2>/dev/null | grep -q 'installed'; then
    fail "dpkg still knows lumq as installed"
fi
for dir in /usr/include/lumq /usr/lib/cmake/lumq; do
    [ ! -e "$dir" ] || fail "$dir is still there"
done

echo "PASS: the package builds, installs, works and removes cleanly"
