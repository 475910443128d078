#!/usr/bin/env bash
# check_install: the Python package as a user gets it, offline with Debian's python3:
# `python3 -m build` makes an sdist and from it a wheel tagged for the stable ABI, and
# `pip install ./python` installs the package, whose tests then run against that copy.
#
# usage: python/check_install.sh [BUILD_DIR]   (BUILD_DIR: a CMake build whose lumq command
#                                             and library the tests compare with; default build)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$(cd "${1:-$repo/build}" && pwd)
python=/usr/bin/python3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$python" -m build --no-isolation --outdir "$work/dist" "$here" >"$work/build.log" 2>&1 || {
    tail -n 30 "$work/build.log" >&2
    exit 1
}
wheels=("$work"/dist/lumq-*-cp311-abi3-*.whl)
[[ -f ${wheels[0]} ]] || {
    echo "check_install: no wheel tagged cp311-abi3 in: $(ls "$work/dist")" >&2
    exit 1
}
echo "check_install: built $(cd "$work/dist" && echo *)"

"$python" -m pip install --quiet --no-index --no-deps --no-build-isolation --target "$work/site" \
    "$here"
# The tests import the installed copy: run from elsewhere, with it alone on the path.
cd "$work"
PYTHONPATH="$work/site" LUMQ_BINARY="$build/lumq" LUMQ_LIBRARY="$build/src/liblumq.so.1" \
    PYTHONDONTWRITEBYTECODE=1 "$python" -m pytest -q -p no:cacheprovider "$here/tests"
