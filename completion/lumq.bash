# bash completion for lumq                                      -*- shell-script -*-
#
# Follows the command's own option rules: options may be clustered (-qt), -l takes the next
# word unless its number is attached (-l60), "--" or the first word that is not an option ends
# the options, and --help and --version stand alone; --list and --lines=RANGE (or --lines RANGE)
# go among the options. Under -d, --lines or --list the files offered are compressed files
# (*.lmq); otherwise every file but those, which compressing would refuse or replace.

_lumq()
{
    local cur=${COMP_WORDS[COMP_CWORD]}
    local decompress=0 options_over=0 wants_number=0
    local i word
    for ((i = 1; i < COMP_CWORD; i++)); do
        word=${COMP_WORDS[i]}
        if ((wants_number)); then
            wants_number=0
            continue
        fi
        if ((options_over)); then
            continue
        fi
        case $word in
            --) options_over=1 ;;
            -) options_over=1 ;;
            --list | --lines=*) decompress=1 ;;
            --lines)
                decompress=1
                wants_number=1
                ;;
            -*)
                # Letters up to the first l are options; an l takes the rest of the word, or
                # the next word when it is the last letter.
                local letters=${word#-}
                local before_l=${letters%%l*}
                [[ $before_l == *d* ]] && decompress=1
                [[ $letters == *l ]] && [[ $before_l == "${letters%l}" ]] && wants_number=1
                ;;
            *) options_over=1 ;;
        esac
    done

    COMPREPLY=()
    # The line length or a range of lines: a number, nothing to offer.
    ((wants_number)) && return 0

    if ((!options_over)) && [[ $cur == -* ]]; then
        local candidates="-c -d -l -n -q -r -t --list --lines="
        ((COMP_CWORD == 1)) && candidates+=" --help --version"
        mapfile -t COMPREPLY < <(compgen -W "$candidates" -- "$cur")
        # --lines= goes on with its range, with no space between.
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *= ]] && compopt -o nospace 2>/dev/null
        return 0
    fi
    # --help and --version take nothing after them.
    if ((COMP_CWORD == 2)) && [[ ${COMP_WORDS[1]} == --help || ${COMP_WORDS[1]} == --version ]]; then
        return 0
    fi

    if declare -F _filedir >/dev/null; then
        if ((decompress)); then
            _filedir lmq
        else
            _filedir
            local kept=() entry
            for entry in "${COMPREPLY[@]}"; do
                [[ $entry == *.lmq && ! -d $entry ]] || kept+=("$entry")
            done
            COMPREPLY=("${kept[@]}")
        fi
        return 0
    fi
    compopt -o filenames 2>/dev/null
    local IFS=$'\n'
    if ((decompress)); then
        mapfile -t COMPREPLY < <(compgen -d -- "$cur"; compgen -f -X '!*.lmq' -- "$cur")
    else
        mapfile -t COMPREPLY < <(compgen -d -X '!*.lmq' -- "$cur"; compgen -f -X '*.lmq' -- "$cur")
    fi
    return 0
}
complete -F _lumq lumq
