#!/bin/sh
# test_deb: builds the three Debian packages with CPack (lumq, liblumq1, liblumq-dev), checks
# their fields and contents, runs lintian on them (any error or warning fails), installs them
# with dpkg, tries what they installed (the command, the manual, the completion, programs built
# against the shared and the static library), removes and purges them, and checks that nothing
# of them is left.
#
# Installing needs root and dpkg and changes the system while it runs, so it is not part of the
# test suite. Run from anywhere:
#   packaging/test_deb.sh [--lint-only] [build-directory]
# --lint-only stops after lintian and needs no root. The packages stay in the build directory
# when one is given; a temporary one is removed.
set -eu

repo=$(cd "$(dirname "$0")/.." && pwd)
lint_only=0
if [ "${1:-}" = --lint-only ]; then
    lint_only=1
    shift
fi
build=${1:-}
packages="lumq liblumq1 liblumq-dev"
version=1.2

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() {
    echo "== $*"
}

for tool in dpkg dpkg-deb lintian readelf gzip cmake; do
    command -v "$tool" >/dev/null || fail "needs $tool (scripts/install-deps.sh --ci installs it)"
done
if [ "$lint_only" = 0 ]; then
    [ "$(id -u)" = 0 ] || fail "needs root (dpkg -i and dpkg -r); --lint-only does without"
    for package in $packages; do
        if dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
            fail "the package $package is installed already; remove it first"
        fi
    done
fi

scratch=$(mktemp -d)
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        echo "removing the packages left by a failed run" >&2
        # shellcheck disable=SC2086 # one word per package
        dpkg --purge $packages >/dev/null 2>&1 || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
[ -n "$build" ] || build=$scratch/build

step "configure and build in $build"
if command -v ninja >/dev/null; then export CMAKE_GENERATOR=Ninja; fi
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DLUMQ_BUILD_TESTS=OFF -DLUMQ_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc 2>/dev/null || echo 2)" >/dev/null

step "cpack -G DEB"
arch=$(dpkg --print-architecture)
for package in $packages; do rm -f "$build/${package}_${version}_$arch.deb"; done
(cd "$build" && cpack -G DEB >/dev/null)
deb() { echo "$build/${1}_${version}_$arch.deb"; }
for package in $packages; do
    [ -f "$(deb "$package")" ] || fail "no $(deb "$package")"
    deb "$package"
done

step "the control fields"
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for package in $packages; do
    [ "$(field "$package" Package)" = "$package" ] || fail "$package: Package is $(field "$package" Package)"
    [ "$(field "$package" Version)" = "$version" ] || fail "$package: Version is $(field "$package" Version)"
    [ "$(field "$package" Architecture)" = "$arch" ] || fail "$package: Architecture"
    [ "$(field "$package" Source)" = lumq ] || fail "$package: Source is $(field "$package" Source)"
    [ -n "$(field "$package" Maintainer)" ] || fail "$package: no Maintainer"
    echo "$package: Section $(field "$package" Section); Depends: $(field "$package" Depends)"
done
[ "$(field lumq Section)" = utils ] || fail "lumq: Section"
[ "$(field liblumq1 Section)" = libs ] || fail "liblumq1: Section"
[ "$(field liblumq-dev Section)" = libdevel ] || fail "liblumq-dev: Section"
field liblumq-dev Depends | grep -q "liblumq1 (= $version)" || fail "liblumq-dev does not depend on liblumq1 (= $version)"
field liblumq1 Depends | grep -q 'libstdc++6' || fail "liblumq1 does not depend on libstdc++6"
# The command carries the library's objects and C++ runtime: it needs neither package.
field lumq Depends | grep -Eq 'liblumq|libstdc' && fail "lumq depends on $(field lumq Depends)"
dpkg-deb -I "$(deb liblumq1)" shlibs | grep -qx "liblumq 1 liblumq1 (>= $version)" || fail "liblumq1: shlibs"
dpkg-deb -I "$(deb liblumq1)" triggers | grep -qx 'activate-noawait ldconfig' || fail "liblumq1: no ldconfig trigger"
dpkg-deb -I "$(deb liblumq1)" symbols | grep -q 'lumq8compress' || fail "liblumq1: symbols"

step "the files in each package"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
lib=./usr/lib/$multiarch
expect_files() {
    dpkg-deb -c "$(deb "$1")" | awk '{print $6}' > "$scratch/contents"
    shift
    for path in "$@"; do
        grep -qx "$path" "$scratch/contents" || fail "the package lacks $path"
    done
}
expect_files lumq ./usr/bin/lumq ./usr/share/man/man1/lumq.1.gz \
    ./usr/share/bash-completion/completions/lumq ./usr/share/doc/lumq/copyright \
    ./usr/share/doc/lumq/changelog.gz
expect_files liblumq1 "$lib/liblumq.so.1.2.0" "$lib/liblumq.so.1" \
    ./usr/share/doc/liblumq1/copyright ./usr/share/doc/liblumq1/changelog.gz
expect_files liblumq-dev "$lib/liblumq.a" "$lib/liblumq.so" ./usr/include/lumq/lumq.hpp \
    ./usr/include/lumq/lumq_api.h ./usr/include/lumq/lumq.h "$lib/pkgconfig/lumq.pc" "$lib/cmake/lumq/lumq-config.cmake" \
    "$lib/cmake/lumq/lumq-targets.cmake" ./usr/share/doc/liblumq-dev/copyright \
    ./usr/share/doc/liblumq-dev/changelog.gz

mkdir "$scratch/unpacked"
for package in $packages; do dpkg-deb -x "$(deb "$package")" "$scratch/unpacked"; done
u=$scratch/unpacked
for binary in usr/bin/lumq "${lib#./}/liblumq.so.1.2.0"; do
    readelf -S "$u/$binary" | grep -Eq '\.symtab|\.debug_|\.comment' && fail "$binary is not stripped"
    readelf -d "$u/$binary" | grep -q 'BIND_NOW' || fail "$binary is not bound at start (-z now)"
    readelf -l "$u/$binary" | grep -q 'GNU_RELRO' || fail "$binary has no RELRO"
    readelf --dyn-syms -W "$u/$binary" > "$scratch/symbols"
    grep -q '__stack_chk_fail' "$scratch/symbols" || fail "$binary has no stack protector"
    grep -q '_chk@' "$scratch/symbols" || fail "$binary calls no checked (fortified) functions"
done
readelf -h "$u/usr/bin/lumq" | grep -q 'DYN' || fail "usr/bin/lumq is not position-independent"
readelf -d "$u/${lib#./}/liblumq.so.1.2.0" | grep -q 'SONAME.*\[liblumq\.so\.1\]' || fail "soname"
for compressed in usr/share/man/man1/lumq.1.gz usr/share/doc/lumq/changelog.gz; do
    gzip -t "$u/$compressed" || fail "$compressed is damaged"
    # gzip -n: no file name (flag 8) and no time in the header, so builds give the same bytes.
    header=$(od -An -tu1 -N8 "$u/$compressed" | tr -s ' ')
    [ "$header" = " 31 139 8 0 0 0 0 0" ] || fail "$compressed was not made with gzip -n ($header)"
done
gzip -dc "$u/usr/share/man/man1/lumq.1.gz" | cmp -s - "$repo/doc/lumq.1" || fail "the manual differs from doc/lumq.1"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
    "$u/usr/share/doc/lumq/copyright" || fail "the copyright file is not in the machine-readable form"
grep -q 'the lumq developers' "$u/usr/share/doc/lumq/copyright" || fail "the copyright file names no holder"
grep -q '^License: Expat$' "$u/usr/share/doc/lumq/copyright" || fail "the copyright file names no licence"

step "lintian"
# Informational and pedantic tags are shown; errors and warnings fail.
for package in $packages; do
    lintian --info --display-info --pedantic --display-experimental --fail-on error,warning \
        "$(deb "$package")" 2>"$scratch/lintian.err" || fail "lintian on $package"
    grep -v 'running with root privileges' "$scratch/lintian.err" >&2 || true
done
echo "lintian: no error or warning"
if [ "$lint_only" = 1 ]; then
    echo "PASS: the packages build and lintian accepts them"
    exit 0
fi

step "dpkg -i"
installed=1
dpkg -i "$(deb lumq)" "$(deb liblumq1)" "$(deb liblumq-dev)" >/dev/null
for package in $packages; do
    dpkg-query -W -f '${Status}\n' "$package" | grep -qx 'install ok installed' || fail "$package is not installed"
    dpkg -L "$package" >> "$scratch/listed"
done

step "the installed command"
[ "$(command -v lumq)" = /usr/bin/lumq ] || fail "lumq is not /usr/bin/lumq on PATH"
[ "$(lumq --version)" = "lumq $version" ] || fail "lumq --version"
mkdir "$scratch/work"
cp "$repo/doc/lumq.1" "$scratch/work/page.txt"
(cd "$scratch/work" && lumq -q -n -c page.txt >/dev/null && lumq -d page.lmq > page.out)
cmp "$scratch/work/page.txt" "$scratch/work/page.out" || fail "round trip through the installed lumq"

step "the manual"
[ "$(man -w lumq)" = /usr/share/man/man1/lumq.1.gz ] || fail "man -w lumq gives $(man -w lumq)"
MANWIDTH=80 man lumq 2>"$scratch/man.err" | grep -q 'compress plain text by pair coding' ||
    fail "man lumq does not show the page"
[ ! -s "$scratch/man.err" ] || fail "man lumq warned: $(cat "$scratch/man.err")"

step "the completion"
bash -c '. /usr/share/bash-completion/completions/lumq && complete -p lumq' | grep -q _lumq ||
    fail "the completion does not register"

step "programs in C and C++ against the shared and the static library"
# examples/: lines.c (C99, the C interface) and round_trip.cpp (the C++ one), found through the
# CMake package and through pkg-config from the system's own search path, linked either way.
[ "$(pkg-config --modversion lumq)" = "$version" ] || fail "pkg-config --modversion lumq"
for way in find_package pkg-config; do
    for linking in shared static; do
        options="-DLUMQ_EXAMPLE_STRICT=ON"
        [ "$way" = find_package ] && options="$options -DLUMQ_EXAMPLE_FIND_PACKAGE=ON"
        [ "$linking" = static ] && options="$options -DLUMQ_EXAMPLE_STATIC=ON"
        example=$scratch/example-$way-$linking
        # shellcheck disable=SC2086 # several options
        cmake -S "$repo/examples" -B "$example" $options >/dev/null
        cmake --build "$example" >/dev/null || fail "the examples do not build ($way, $linking)"
        for program in lines round_trip; do
            "$example/$program" >"$scratch/out" 2>&1 || fail "$program ($way, $linking): $(cat "$scratch/out")"
            if readelf -d "$example/$program" | grep -q 'NEEDED.*\[liblumq\.so\.1\]'; then
                [ "$linking" = shared ] || fail "$program ($way, static) needs liblumq.so.1"
            else
                [ "$linking" = static ] || fail "$program ($way, shared) does not use liblumq.so.1"
            fi
        done
        echo "$way, $linking: lines and round_trip run"
    done
done

step "dpkg -r"
dpkg -r liblumq-dev liblumq1 lumq >/dev/null
while read -r path; do
    if [ -e "$path" ] && [ ! -d "$path" ]; then fail "dpkg -r left $path"; fi
done < "$scratch/listed"
[ ! -e /usr/bin/lumq ] || fail "/usr/bin/lumq is still there"

step "dpkg -P"
for package in $packages; do
    # With no configuration files of their own, the packages may be gone entirely after -r.
    if dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'config-files'; then
        dpkg -P "$package" >/dev/null
    fi
done
installed=0
for package in $packages; do
    if dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
        fail "dpkg still knows $package as installed"
    fi
done
for dir in /usr/include/lumq "/usr/lib/$multiarch/cmake/lumq" /usr/share/doc/lumq /usr/share/doc/liblumq1; do
    [ ! -e "$dir" ] || fail "$dir is still there"
done

echo "PASS: the packages build, pass lintian, install, work and remove cleanly"
