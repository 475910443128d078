#!/bin/sh
# check_exported_names: the shared library's dynamic symbol table holds the public interface,
# every name of it under version LUMQ_1.2, and nothing else, so no internal name becomes
# something a program can come to depend on. A library built for a command that links it
# (LUMQ_STANDALONE_COMMAND=OFF) also exports the other names of namespace lumq, each under
# LUMQ_PRIVATE_1.2, which only that command uses.
#
# Usage: check_exported_names.sh <liblumq.so> <include-directory> [private]
# Every name must be a lumq_ C function or belong to namespace lumq (with the typeinfo and vtable
# of its exported classes); the C++ interface and every function the C header declares must be
# there.
set -eu

library=$1
include=$2
private=${3:-}
command -v nm >/dev/null || { echo "nm (binutils) is needed" >&2; exit 1; }

# "name@@VERSION" for each defined name (the version definitions themselves left out).
versioned=$(nm -D --with-symbol-versions --defined-only -C "$library" | awk '$2 != "A"' |
    sed 's/^[0-9a-fA-F]* [A-Za-z] //')
[ -n "$versioned" ] || { echo "FAIL: $library exports nothing" >&2; exit 1; }
status=0

interface_pattern='^(lumq_[a-z0-9_]+$|lumq::|typeinfo for lumq::|typeinfo name for lumq::|vtable for lumq::)'
names=$(printf '%s\n' "$versioned" | grep '@@LUMQ_1\.2$' | sed 's/@@LUMQ_1\.2$//' || true)
stray=$(printf '%s\n' "$names" | grep -Ev "$interface_pattern" || true)
others=$(printf '%s\n' "$versioned" | grep -v '@@LUMQ_1\.2$' || true)
if [ "$private" = private ]; then
    # The command's names: namespace lumq alone, never a standard library's instantiation.
    stray=$(printf '%s\n%s' "$stray" "$(printf '%s\n' "$others" | grep -v '@@LUMQ_PRIVATE_1\.2$' || true)")
    stray=$(printf '%s\n%s' "$stray" "$(printf '%s\n' "$others" | grep '@@LUMQ_PRIVATE_1\.2$' |
        sed 's/@@LUMQ_PRIVATE_1\.2$//' | grep -Ev "$interface_pattern|thunk to lumq::|guard variable for lumq::|VTT for lumq::" || true)")
    interface_count=$(printf '%s\n' "$names" | wc -l)
    private_count=$(printf '%s\n' "$others" | grep -c '@@LUMQ_PRIVATE_1\.2$' || true)
    [ "$private_count" -gt 0 ] || { echo "FAIL: nothing exported for the command" >&2; status=1; }
else
    stray=$(printf '%s\n%s' "$stray" "$others")
fi
stray=$(printf '%s\n' "$stray" | grep -v '^$' || true)
if [ -n "$stray" ]; then
    printf 'FAIL: exported outside the interface or its version:\n%s\n' "$stray" >&2
    status=1
fi

# The C++ headers' functions and classes marked LUMQ_API (each such class: its typeinfo and
# vtable), then the C header's functions.
required=''
if [ -f "$include/lumq/lumq.hpp" ]; then
    cpp_functions=$(cat "$include"/lumq/*.hpp | grep -Eo 'LUMQ_API [^(]*[[:space:]][a-z_0-9]+\(' |
        grep -v '^LUMQ_API class' | sed -E 's/.*[[:space:]]([a-z_0-9]+)\($/lumq::\1/' | sort -u || true)
    cpp_classes=$(cat "$include"/lumq/*.hpp | grep -Eo 'class LUMQ_API [a-z_0-9]+' |
        sed 's/class LUMQ_API //' | sort -u || true)
    required=$(printf '%s\n' "$cpp_functions")
    for class in $cpp_classes; do
        required=$(printf '%s\ntypeinfo for lumq::%s\nvtable for lumq::%s' "$required" "$class" "$class")
    done
fi
# The C header's functions: every lumq_ name followed by "(" outside an inline definition.
if [ -f "$include/lumq/lumq.h" ]; then
    c_functions=$(grep -v 'inline' "$include/lumq/lumq.h" |
        grep -Eo '\blumq_[a-z0-9_]+[[:space:]]*\(' | sed 's/[[:space:]]*($//' | sort -u || true)
    required=$(printf '%s\n%s' "$required" "$c_functions")
fi
while IFS= read -r name; do
    [ -n "$name" ] || continue
    if ! printf '%s\n' "$names" | grep -Eq "^$name(\$|[[(])"; then
        echo "FAIL: $name is not exported under LUMQ_1.2" >&2
        status=1
    fi
done <<LIST
$required
LIST

if [ "$status" = 0 ]; then
    echo "the shared library exports the interface alone ($(printf '%s\n' "$names" | wc -l) names, LUMQ_1.2)"
    [ "$private" != private ] || echo "and $private_count names of LUMQ_PRIVATE_1.2 for the command (interface: $interface_count)"
fi
exit "$status"
