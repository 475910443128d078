#!/bin/sh
# install-deps: installs from Debian's or Ubuntu's packages whatever of lumq's build and test
# tools this machine lacks, and nothing it has. The README's test command and CI both start here.
#
#   scripts/install-deps.sh        the compiler, CMake and what the test suite uses
#   scripts/install-deps.sh --ci   also CI's checks: format, shell scripts, memcheck, the Debian
#                                  packages (debhelper), lintian, autopkgtest, mandoc, the
#                                  aarch64 and s390x cross builds
set -eu

ci=0
case ${1:-} in
'') ;;
--ci) ci=1 ;;
*)
    echo "usage: $0 [--ci]" >&2
    exit 2
    ;;
esac

needed=""
# need PACKAGE TEST...: PACKAGE is wanted unless the test (a shell command) succeeds.
need() {
    package=$1
    shift
    if ! "$@" >/dev/null 2>&1; then needed="$needed $package"; fi
}
have() { command -v "$1"; }
# shellcheck disable=SC2016 # dpkg-query's own field syntax
installed() { dpkg-query -W -f '${Status}' "$1" | grep -q 'ok installed'; }
# The fuzzers' runtime comes with clang's runtime libraries, in a package of its own.
links_fuzzer() {
    printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
        clang++ -fsanitize=fuzzer -x c++ - -o /dev/null
}

need cmake have cmake
need g++ have g++
need make have make
need libgtest-dev test -e /usr/include/gtest/gtest.h
need pkg-config have pkg-config
need binutils have nm
need strace have strace
need groff-base have groff
need man-db have man
need util-linux have setpriv
# lumqgrep's regular expressions, and the GNU grep its tests compare it with.
need libre2-dev test -e /usr/include/re2/filtered_re2.h
gnu_grep() { grep --version | grep -q GNU; }
need grep gnu_grep
# The Python package: Debian's python3 (another python may come first on PATH), its headers,
# what builds a wheel offline, and what its tests and benchmark import.
py() { /usr/bin/python3 -c "$1"; }
need python3 test -x /usr/bin/python3
need python3-dev py 'import sysconfig, os; assert os.path.exists(sysconfig.get_paths()["include"] + "/Python.h")'
need python3-setuptools py 'import setuptools'
need python3-wheel py 'import wheel'
need python3-build py 'import build'
need python3-pip py 'import pip'
need python3-pytest py 'import pytest'
need python3-fsspec py 'import fsspec'
need python3-dask py 'import dask.bag'
need python3-distributed py 'import distributed'
need python3-zstandard py 'import zstandard'
if [ "$ci" = 1 ]; then
    need ninja-build have ninja
    need clang-format have clang-format
    need clang have clang++
    need libclang-rt-dev links_fuzzer
    need shellcheck have shellcheck
    need valgrind have valgrind
    need dpkg-dev have dpkg-shlibdeps
    need debhelper have dh
    need dh-python installed dh-python
    need pybuild-plugin-pyproject installed pybuild-plugin-pyproject
    need python3-all-dev installed python3-all-dev
    need build-essential installed build-essential
    need git have git
    need xz-utils have xz
    need lintian have lintian
    need autopkgtest have autopkgtest
    need mandoc have mandoc
    need g++-aarch64-linux-gnu have aarch64-linux-gnu-g++
    need g++-s390x-linux-gnu have s390x-linux-gnu-g++
    need qemu-user-static have qemu-s390x-static
fi

if [ -z "$needed" ]; then
    echo "install-deps: nothing to install"
    exit 0
fi
echo "install-deps: installing$needed"
if ! command -v apt-get >/dev/null; then
    echo "install-deps: no apt-get here; install these by hand:$needed" >&2
    exit 1
fi
sudo=
if [ "$(id -u)" != 0 ]; then
    command -v sudo >/dev/null || {
        echo "install-deps: needs root or sudo for apt-get" >&2
        exit 1
    }
    sudo=sudo
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086 # one word per package
$sudo apt-get install -y -q --no-install-recommends $needed
