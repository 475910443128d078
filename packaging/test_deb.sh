#!/bin/sh
# test_deb: builds the Debian source package and its binary packages (lumq, liblumq1,
# liblumq-dev, python3-lumq) from debian/ as a packager would, and checks them:
#  - from a clone of the repository's HEAD: the orig tarball by git archive, then the source
#    package and the binary packages (dpkg-buildpackage);
#  - from a second clone in another directory, later: the binary packages again, which must
#    be the same bytes; and from the source package itself (dpkg-source -x), once more;
#  - their control fields and files, hardening, the command on liblumq.so.1;
#  - lintian on the .changes (so on the .dsc and every .deb too): any error or warning fails;
#  - as root: installs them, tries the command, the manuals, the completion and pkg-config,
#    runs the autopkgtests (debian/tests) with the null virtualisation server, then removes
#    and purges them and checks that nothing of them is left.
# The packages are built without running the test suite (DEB_BUILD_OPTIONS=nocheck);
# --check builds the first of them with it.
#
# Installing needs root and dpkg and changes the system while it runs, so it is not part of the
# test suite. Run from anywhere in a checkout; what is built is its last commit:
#   packaging/test_deb.sh [--lint-only] [--check] [output-directory]
# --lint-only stops after lintian and needs no root. The source package and the .debs are
# copied into the output directory when one is given.
set -eu
# Package builds and their tests see the system's own tools first, as in a build chroot: a
# Python or compiler earlier on PATH (a user's own installation) is not Debian's.
PATH=/usr/sbin:/usr/bin:/sbin:/bin${PATH:+:$PATH}
export PATH

repo=$(cd "$(dirname "$0")/.." && pwd)
lint_only=0
check=0
while [ $# -gt 0 ]; do
    case $1 in
    --lint-only) lint_only=1 ;;
    --check) check=1 ;;
    -*)
        echo "usage: $0 [--lint-only] [--check] [output-directory]" >&2
        exit 2
        ;;
    *) break ;;
    esac
    shift
done
output=${1:-}
packages="lumq liblumq1 liblumq-dev python3-lumq"

fail() {
    echo "FAIL: $*" >&2
    exit 1
}
step() {
    echo "== $*"
}

for tool in git xz dpkg dpkg-deb dpkg-buildpackage dpkg-source dh lintian readelf cmp; do
    command -v "$tool" >/dev/null || fail "needs $tool (scripts/install-deps.sh --ci installs it)"
done
if [ "$lint_only" = 0 ]; then
    [ "$(id -u)" = 0 ] || fail "needs root (dpkg -i and dpkg -r); --lint-only does without"
    command -v autopkgtest >/dev/null || fail "needs autopkgtest (scripts/install-deps.sh --ci)"
    for package in $packages; do
        if dpkg-query -W -f '${Status}' "$package" 2>/dev/null | grep -q 'installed'; then
            fail "the package $package is installed already; remove it first"
        fi
    done
fi
if [ -n "$(git -C "$repo" status --porcelain --untracked-files=no)" ]; then
    echo "note: uncommitted changes are not in the packages: they are built from the last commit"
fi

scratch=$(mktemp -d)
# Tests that drop root's privileges must still reach the build tree.
chmod 755 "$scratch"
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

# The file times inside the packages: the last commit's, unless the caller chose a time.
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$repo" log -1 --format=%ct)
    export SOURCE_DATE_EPOCH
fi
jobs=$(nproc 2>/dev/null || echo 2)
build_options="nocheck parallel=$jobs"

# build DIRECTORY LOG [dpkg-buildpackage options...]: builds in DIRECTORY, the log beside it.
build() {
    directory=$1
    log=$2
    shift 2
    (cd "$directory" && DEB_BUILD_OPTIONS=$build_options dpkg-buildpackage -us -uc "$@") >"$log" 2>&1 ||
        fail "dpkg-buildpackage $* in $directory: $(tail -20 "$log")"
}

step "clone, orig tarball, source and binary packages"
mkdir -p "$scratch/first"
git clone -q "$repo" "$scratch/first/lumq"
first=$scratch/first/lumq
version=$(cd "$first" && dpkg-parsechangelog -S Version)
upstream=${version%-*}
arch=$(dpkg --print-architecture)
# debian/ travels in the source package's own tarball, not in the orig one.
git -C "$first" archive --format=tar --prefix="lumq-$upstream/" HEAD -- . ':(exclude)debian' |
    xz -6 -T1 >"$scratch/first/lumq_$upstream.orig.tar.xz"
if [ "$check" = 1 ]; then
    build_options="parallel=$jobs"
    build "$first" "$scratch/first.log"
    build_options="nocheck parallel=$jobs"
else
    build "$first" "$scratch/first.log" -Pnocheck
fi
out=$scratch/first
deb() { echo "$out/${1}_${version}_$arch.deb"; }
for package in $packages; do
    [ -f "$(deb "$package")" ] || fail "no $(deb "$package")"
done
ls "$out"

step "a second clone elsewhere, and the source package, give the same bytes"
mkdir -p "$scratch/second/somewhere/else"
git clone -q "$repo" "$scratch/second/somewhere/else/lumq-again"
build "$scratch/second/somewhere/else/lumq-again" "$scratch/second.log" -b -Pnocheck
mkdir "$scratch/from-dsc"
(cd "$scratch/from-dsc" && dpkg-source -x "$out/lumq_$version.dsc" "lumq-$upstream") >/dev/null 2>&1 ||
    fail "dpkg-source -x $out/lumq_$version.dsc"
build "$scratch/from-dsc/lumq-$upstream" "$scratch/from-dsc.log" -b -Pnocheck
compared=0
for file in "$out"/*.deb; do
    name=$(basename "$file")
    for again in "$scratch/second/somewhere/else/$name" "$scratch/from-dsc/$name"; do
        [ -f "$again" ] || fail "the second build made no $name"
        cmp -s "$file" "$again" || fail "$name differs between builds ($again)"
    done
    compared=$((compared + 1))
done
echo "$compared packages, byte for byte the same in all three builds"

step "the control fields"
field() { dpkg-deb -f "$(deb "$1")" "$2"; }
for package in $packages; do
    [ "$(field "$package" Package)" = "$package" ] || fail "$package: Package is $(field "$package" Package)"
    [ "$(field "$package" Version)" = "$version" ] || fail "$package: Version is $(field "$package" Version)"
    [ "$(field "$package" Architecture)" = "$arch" ] || fail "$package: Architecture"
    # (dpkg leaves Source out where it is the package's own name.)
    source=$(field "$package" Source)
    [ "${source:-$package}" = lumq ] || fail "$package: Source is $source"
    [ -n "$(field "$package" Maintainer)" ] || fail "$package: no Maintainer"
    [ -n "$(field "$package" Homepage)" ] || fail "$package: no Homepage"
    echo "$package: Section $(field "$package" Section); Multi-Arch: $(field "$package" Multi-Arch); Depends: $(field "$package" Depends)"
done
case $version in *-[0-9]*) ;; *) fail "version $version has no Debian revision" ;; esac
[ "$(field lumq Section)" = utils ] || fail "lumq: Section"
[ "$(field liblumq1 Section)" = libs ] || fail "liblumq1: Section"
[ "$(field liblumq-dev Section)" = libdevel ] || fail "liblumq-dev: Section"
[ "$(field python3-lumq Section)" = python ] || fail "python3-lumq: Section"
field python3-lumq Depends | grep -q 'python3' || fail "python3-lumq does not depend on python3"
for package in liblumq1 liblumq-dev; do
    [ "$(field "$package" Multi-Arch)" = same ] || fail "$package is not Multi-Arch: same"
done
# The command does the same on every architecture: it may serve packages of any.
[ "$(field lumq Multi-Arch)" = foreign ] || fail "lumq is not Multi-Arch: foreign"
for package in lumq liblumq-dev; do
    field "$package" Depends | grep -q "liblumq1 (= $version)" || fail "$package does not depend on liblumq1 (= $version)"
done
field lumq Depends | grep -q 'libstdc++6' || fail "lumq does not depend on libstdc++6"
field liblumq1 Depends | grep -q 'libstdc++6' || fail "liblumq1 does not depend on libstdc++6"
dpkg-deb -I "$(deb liblumq1)" shlibs | grep -qx "liblumq 1 liblumq1 (>= $upstream)" || fail "liblumq1: shlibs"
dpkg-deb -I "$(deb liblumq1)" triggers | grep -qx 'activate-noawait ldconfig' || fail "liblumq1: no ldconfig trigger"
dpkg-deb -I "$(deb liblumq1)" symbols | grep -q '^ lumq_compress@LUMQ_1.2 ' || fail "liblumq1: symbols"

step "the files in each package"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)
lib=./usr/lib/$multiarch
expect_files() {
    dpkg-deb -c "$(deb "$1")" | awk '{print $6}' >"$scratch/contents"
    shift
    for path in "$@"; do
        grep -qx "$path" "$scratch/contents" || fail "the package lacks $path"
    done
}
expect_files lumq ./usr/bin/lumq ./usr/share/man/man1/lumq.1.gz ./usr/share/mime/packages/lumq.xml \
    ./usr/share/lumq/lumq.magic \
    ./usr/share/bash-completion/completions/lumq ./usr/share/doc/lumq/copyright \
    ./usr/share/doc/lumq/changelog.Debian.gz
expect_files liblumq1 "$lib/liblumq.so.1.2.0" "$lib/liblumq.so.1" ./usr/share/doc/liblumq1/copyright
expect_files liblumq-dev "$lib/liblumq.a" "$lib/liblumq.so" ./usr/include/lumq/lumq.hpp \
    ./usr/include/lumq/lumq_api.h ./usr/include/lumq/lumq.h "$lib/pkgconfig/lumq.pc" \
    "$lib/cmake/lumq/lumq-config.cmake" "$lib/cmake/lumq/lumq-targets.cmake" \
    ./usr/share/man/man3/lumq.3.gz ./usr/share/man/man3/lumq_compress.3.gz \
    ./usr/share/doc/liblumq-dev/examples/lines.c ./usr/share/doc/liblumq-dev/copyright
expect_files python3-lumq ./usr/lib/python3/dist-packages/lumq/__init__.py \
    ./usr/lib/python3/dist-packages/lumq/py.typed ./usr/share/doc/python3-lumq/copyright
dpkg-deb -c "$(deb python3-lumq)" | awk '{print $6}' | grep -q '^./usr/lib/python3/dist-packages/lumq/_lumq\..*so$' ||
    fail "python3-lumq lacks the extension module"
mkdir "$scratch/unpacked"
for package in $packages; do dpkg-deb -x "$(deb "$package")" "$scratch/unpacked"; done
u=$scratch/unpacked
for binary in usr/bin/lumq "${lib#./}/liblumq.so.1.2.0"; do
    readelf -S "$u/$binary" | grep -Eq '\.symtab|\.debug_' && fail "$binary is not stripped"
    readelf -d "$u/$binary" | grep -q 'BIND_NOW' || fail "$binary is not bound at start (-z now)"
    readelf -d "$u/$binary" | grep -Eq 'RPATH|RUNPATH' && fail "$binary has a run path"
    readelf -l "$u/$binary" | grep -q 'GNU_RELRO' || fail "$binary has no RELRO"
    readelf --dyn-syms -W "$u/$binary" >"$scratch/symbols"
    grep -q '__stack_chk_fail' "$scratch/symbols" || fail "$binary has no stack protector"
    grep -q '_chk@' "$scratch/symbols" || fail "$binary calls no checked (fortified) functions"
done
readelf -h "$u/usr/bin/lumq" | grep -q 'DYN' || fail "usr/bin/lumq is not position-independent"
readelf -d "$u/usr/bin/lumq" | grep -q 'NEEDED.*\[liblumq\.so\.1\]' || fail "usr/bin/lumq does not link liblumq.so.1"
readelf -d "$u/usr/bin/lumq" | grep -q 'NEEDED.*\[libstdc++\.so\.6\]' || fail "usr/bin/lumq does not link libstdc++.so.6"
readelf -d "$u/${lib#./}/liblumq.so.1.2.0" | grep -q 'SONAME.*\[liblumq\.so\.1\]' || fail "soname"
sh "$repo/tests/check_exported_names.sh" "$u/${lib#./}/liblumq.so.1.2.0" "$u/usr/include" private
gzip -dc "$u/usr/share/man/man1/lumq.1.gz" | cmp -s - "$repo/doc/lumq.1" || fail "the manual differs from doc/lumq.1"
gzip -dc "$u/usr/share/man/man3/lumq.3.gz" | cmp -s - "$repo/doc/lumq.3" || fail "lumq.3 differs from doc/lumq.3"
grep -q '^prefix=/usr$' "$u/${lib#./}/pkgconfig/lumq.pc" || fail "lumq.pc: $(grep prefix= "$u/${lib#./}/pkgconfig/lumq.pc")"
grep -qx "URL: $(field lumq Homepage)" "$u/${lib#./}/pkgconfig/lumq.pc" || fail "lumq.pc's URL is not the Homepage"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/$' \
    "$u/usr/share/doc/lumq/copyright" || fail "the copyright file is not in the machine-readable form"

step "lintian on the .changes, the .dsc and every .deb"
# Informational, pedantic and experimental tags are shown; errors and warnings fail.
lintian --info --pedantic --display-experimental --fail-on error,warning \
    "$out/lumq_${version}_$arch.changes" 2>"$scratch/lintian.err" || fail "lintian found an error or a warning"
grep -v 'running with root privileges' "$scratch/lintian.err" >&2 || true
echo "lintian: no error or warning"
if [ -n "$output" ]; then
    mkdir -p "$output"
    cp "$out"/*.deb "$out"/*.dsc "$out"/*.changes "$out"/*.buildinfo "$out"/*.tar.xz "$output"/
fi
if [ "$lint_only" = 1 ]; then
    echo "PASS: the packages build the same twice and lintian accepts them"
    exit 0
fi

step "dpkg -i"
installed=1
dpkg -i "$(deb lumq)" "$(deb liblumq1)" "$(deb liblumq-dev)" "$(deb python3-lumq)" >/dev/null
for package in $packages; do
    dpkg-query -W -f '${Status}\n' "$package" | grep -qx 'install ok installed' || fail "$package is not installed"
    dpkg -L "$package" >>"$scratch/listed"
done

step "the installed command, its manuals and completion, pkg-config"
[ "$(command -v lumq)" = /usr/bin/lumq ] || fail "lumq is not /usr/bin/lumq on PATH"
[ "$(lumq --version)" = "lumq $upstream" ] || fail "lumq --version"
[ "$(man -w lumq)" = /usr/share/man/man1/lumq.1.gz ] || fail "man -w lumq gives $(man -w lumq)"
MANWIDTH=80 man lumq 2>"$scratch/man.err" | grep -q 'compress plain text by pair coding' ||
    fail "man lumq does not show the page"
[ ! -s "$scratch/man.err" ] || fail "man lumq warned: $(cat "$scratch/man.err")"
MANWIDTH=80 man --warnings 3 lumq_compress 2>"$scratch/man.err" | grep -q 'in memory' ||
    fail "man 3 lumq_compress does not show lumq(3)"
[ ! -s "$scratch/man.err" ] || fail "man 3 lumq_compress warned: $(cat "$scratch/man.err")"
bash -c '. /usr/share/bash-completion/completions/lumq && complete -p lumq' | grep -q _lumq ||
    fail "the completion does not register"
[ "$(pkg-config --modversion lumq)" = "$upstream" ] || fail "pkg-config --modversion lumq"
# (pkgconf ends its answer with a space.)
cflags=$(pkg-config --cflags lumq | sed 's/ *$//')
libs=$(pkg-config --libs lumq | sed 's/ *$//')
[ -z "$cflags" ] || fail "pkg-config --cflags lumq gives '$cflags'"
[ "$libs" = "-llumq" ] || fail "pkg-config --libs lumq gives '$libs'"

step "autopkgtest (null virtualisation server)"
# The tests use what is installed (-B: no building); the first clone holds debian/tests.
autopkgtest -B --output-dir "$scratch/autopkgtest" "$first" -- null >"$scratch/autopkgtest.log" 2>&1 ||
    fail "autopkgtest: $(tail -30 "$scratch/autopkgtest.log")"
cat "$scratch/autopkgtest/summary"

step "dpkg -r"
dpkg -r python3-lumq liblumq-dev lumq liblumq1 >/dev/null
while read -r path; do
    if [ -e "$path" ] && [ ! -d "$path" ]; then fail "dpkg -r left $path"; fi
done <"$scratch/listed"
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
for dir in /usr/include/lumq "/usr/lib/$multiarch/cmake/lumq" /usr/share/doc/lumq /usr/share/doc/liblumq1 \
    /usr/share/doc/liblumq-dev /usr/share/doc/python3-lumq /usr/lib/python3/dist-packages/lumq; do
    [ ! -e "$dir" ] || fail "$dir is still there"
done

echo "PASS: the packages build the same twice, pass lintian and their autopkgtests, install, work and remove cleanly"
