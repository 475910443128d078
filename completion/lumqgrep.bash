# bash completion for lumqgrep                                  -*- shell-script -*-
#
# Options as grep spells them; after an option that takes a value (-e, -f, -m, -A, -B, -C and
# their long forms) nothing is offered but a file for -f. Files offered are compressed files
# (*.lmq) and directories; under -r, directories alone count too.

_lumqgrep()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local options="-E -F -G -e -f -i -y -w -x -v -c -l -L -q -s -m -n -b -H -h -o -A -B -C -r -V
        --extended-regexp --fixed-strings --basic-regexp --regexp= --file= --ignore-case
        --no-ignore-case --word-regexp --line-regexp --invert-match --count
        --files-with-matches --files-without-match --quiet --silent --no-messages --max-count=
        --line-number --byte-offset --with-filename --no-filename --label= --only-matching
        --after-context= --before-context= --context= --color= --colour= --recursive --help
        --version"
    case $prev in
        -f | --file)
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
            ;;
        -e | --regexp | -m | --max-count | -A | --after-context | -B | --before-context | -C | \
            --context | --label)
            COMPREPLY=()
            return
            ;;
    esac
    if [[ $cur == --color=* || $cur == --colour=* ]]; then
        local word=${cur%%=*}
        mapfile -t COMPREPLY < <(compgen -P "$word=" -W "always never auto" -- "${cur#*=}")
        return
    fi
    if [[ $cur == -* ]]; then
        # shellcheck disable=SC2086 # the option list is split into words on purpose
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        [[ ${COMPREPLY[0]-} == *= ]] && compopt -o nospace
        return
    fi
    mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.lmq' -- "$cur")
    compopt -o filenames
}
complete -F _lumqgrep lumqgrep
