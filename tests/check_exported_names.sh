#!/bin/sh
# check_exported_names: the shared library's dynamic symbol table holds the public interface and
# nothing else, so no internal name becomes something a program can come to depend on.
#
# Usage: check_exported_names.sh <liblumq.so> <include-directory>
# Every name must be a lumq_ C function or belong to namespace lumq (with the typeinfo and vtable
# of its exported classes); the C++ interface and every function the C header declares must be
# there.
set -eu

library=$1
include=$2
command -v nm >/dev/null || { echo "nm (binutils) is needed" >&2; exit 1; }

names=$(nm -D --defined-only -C "$library" | sed 's/^[0-9a-fA-F]* [A-Za-z] //')
[ -n "$names" ] || { echo "FAIL: $library exports nothing" >&2; exit 1; }
status=0

stray=$(printf '%s\n' "$names" |
    grep -Ev '^(lumq_[a-z0-9_]+$|lumq::|typeinfo for lumq::|typeinfo name for lumq::|vtable for lumq::)' ||
    true)
if [ -n "$stray" ]; then
    printf 'FAIL: exported outside the interface:\n%s\n' "$stray" >&2
    status=1
fi

required='lumq::compress
lumq::expand
typeinfo for lumq::failure
vtable for lumq::failure
typeinfo for lumq::progress_sink
vtable for lumq::progress_sink'
# The C header's functions: every lumq_ name followed by "(" outside an inline definition.
if [ -f "$include/lumq/lumq.h" ]; then
    c_functions=$(grep -v 'inline' "$include/lumq/lumq.h" |
        grep -Eo '\blumq_[a-z0-9_]+[[:space:]]*\(' | sed 's/[[:space:]]*($//' | sort -u || true)
    required=$(printf '%s\n%s' "$required" "$c_functions")
fi
while IFS= read -r name; do
    [ -n "$name" ] || continue
    if ! printf '%s\n' "$names" | grep -Eq "^$name(\$|[[(])"; then
        echo "FAIL: $name is not exported" >&2
        status=1
    fi
done <<LIST
$required
LIST

[ "$status" = 0 ] && echo "the shared library exports the interface alone ($(printf '%s\n' "$names" | wc -l) names)"
exit "$status"
