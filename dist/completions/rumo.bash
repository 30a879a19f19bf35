# bash completion for rumo: its options, their values, and file names for the document.
# Installed as share/bash-completion/completions/rumo, where bash-completion finds it when
# "rumo" is first completed; it also works sourced on its own, without bash-completion.

# The formats --render writes, by the extension of its file's name.
_rumo_render_extensions='wav flac aiff aif au caf ogg opus mp3 mid'

# The file names below a word: directories, and files whose extension (in any case) is one of
# the given ones, or every file when none are given.
_rumo_files() {
    local cur=$1 extensions=${2:-} name extension
    compopt -o filenames 2>/dev/null
    while IFS= read -r name; do
        extension=${name##*.}
        if [[ -z $extensions || -d $name ]] ||
            [[ $name == *.* && " $extensions " == *" ${extension,,} "* ]]; then
            COMPREPLY+=("$name")
        fi
    done < <(compgen -f -- "$cur")
}

_rumo() {
    # Every option and what it takes: a list of words, @file (a file name), @render (a file
    # named by its format), @png, @font, @value (a value of the user's own: nothing to offer),
    # or nothing for a flag. Keep it in step with "rumo --help": a test compares the two.
    local -A takes=(
        [--sound]='device silent off'
        [--play]=@value
        [--encoding]='auto shift-jis utf-8'
        [--output-encoding]='shift-jis utf-8'
        [--tempo]=@value
        [--loop]=
        [--no-keys]=
        [--render]=@render
        [--keys]=@value
        [--tone-log]=@file
        [--screen-dump]=@file
        [--printer]=@file
        [--timer-clock]='2457600 1996800'
        [--esc-timeout]=@value
        [--volume]=@value
        [--window]=
        [--window-scale]='1 2 3 4 5 6 7 8'
        [--window-font]=@font
        [--window-snapshot]=@png
        [--no-title]=
        [--help]=
        [-h]=
        [--version]=
        [-V]=
    )
    local cur=${COMP_WORDS[COMP_CWORD]} word pending=
    COMPREPLY=()

    # Which option the current word is the value of, if any. bash splits "--sound=off" at its
    # "=" (COMP_WORDBREAKS), so an option may be followed by a word "=" before its value. The
    # options end at "--" or at the first word that is not one: the rest is the document.
    local i=1
    while ((i < COMP_CWORD)); do
        word=${COMP_WORDS[i]}
        if [[ $word == -- || $word != -?* ]]; then
            _rumo_files "$cur"
            return 0
        fi
        ((i++))
        if [[ -n ${takes[$word]:-} ]]; then
            [[ ${COMP_WORDS[i]:-} == = ]] && ((i++))
            if ((i >= COMP_CWORD)); then
                pending=$word
                break
            fi
            ((i++))
        fi
    done
    [[ -n $pending && $cur == = ]] && cur=
    # An "=" that bash did not split off (COMP_WORDBREAKS without it).
    local prefix=
    if [[ -z $pending && $cur == --*=* ]]; then
        pending=${cur%%=*}
        prefix=${cur%%=*}=
        cur=${cur#*=}
    fi

    if [[ -n $pending ]]; then
        case ${takes[$pending]:-} in
            @value | '') ;;
            @file) _rumo_files "$cur" ;;
            @png) _rumo_files "$cur" png ;;
            @font) _rumo_files "$cur" 'pcf gz' ;;
            @render)
                _rumo_files "$cur" "$_rumo_render_extensions"
                # A name that ends in a dot, or in part of an extension, gets the formats.
                local base=${cur##*/} extension
                if [[ $base == ?*.* ]]; then
                    for extension in $_rumo_render_extensions; do
                        [[ $extension == "${base##*.}"* ]] && COMPREPLY+=("${cur%.*}.$extension")
                    done
                fi
                ;;
            *) mapfile -t COMPREPLY < <(compgen -W "${takes[$pending]}" -- "$cur") ;;
        esac
        if [[ -n $prefix ]]; then
            COMPREPLY=("${COMPREPLY[@]/#/$prefix}")
        fi
        return 0
    fi
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "${!takes[*]}" -- "$cur")
        return 0
    fi
    _rumo_files "$cur"
}

complete -F _rumo rumo
