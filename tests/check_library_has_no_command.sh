#!/bin/sh
# check_library_has_no_command: nothing the command's own archive defines is defined again in
# the library's archive or shared object, so a program that embeds lumq links no part of the
# command (its entry, option scanner, file batch, printer, processor limits).
#
# Usage: check_library_has_no_command.sh <command archive> <liblumq.a> <liblumq.so>
set -eu

command_archive=$1
shift
command -v nm >/dev/null || { echo "nm (binutils) is needed" >&2; exit 1; }

# Functions and data of namespace lumq that the command's objects define (not the inline and
# template code both may instantiate, which is weak).
command_names=$(nm -C --defined-only "$command_archive" | awk '$2 ~ /^[TDBR]$/' |
    sed 's/^[0-9a-fA-F]* [A-Za-z] //' | grep '^lumq::' | sort -u)
[ -n "$command_names" ] || { echo "FAIL: $command_archive defines nothing" >&2; exit 1; }

listed=$(mktemp)
trap 'rm -f "$listed"' EXIT
printf '%s\n' "$command_names" >"$listed"
status=0
for library in "$@"; do
    both=$(nm -C --defined-only "$library" | sed 's/^[0-9a-fA-F]* [A-Za-z] //' | sort -u |
        grep -Fx -f "$listed" || true)
    if [ -n "$both" ]; then
        printf 'FAIL: %s defines names of the command:\n%s\n' "$library" "$both" >&2
        status=1
    fi
done
[ "$status" = 0 ] && echo "the library holds none of the command's $(printf '%s\n' "$command_names" | wc -l) names"
exit "$status"
