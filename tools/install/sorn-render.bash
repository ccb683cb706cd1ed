# bash completion for sorn-render: its options, the parameter ids after
# --set, the sample formats after --format, the dithers after --dither, and
# file names elsewhere. The options and ids are asked of the sorn-render
# being completed (--help, --list-params), so they follow the installed
# version.
_sorn_render() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=${COMP_WORDS[COMP_CWORD - 1]}
    local tool=${COMP_WORDS[0]}
    COMPREPLY=()

    case $prev in
        --set)
            local ids
            ids=$("$tool" --list-params 2>/dev/null | awk 'NR > 1 { print $1 "=" }')
            compopt -o nospace 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -W "$ids" -- "$cur")
            return
            ;;
        --format)
            mapfile -t COMPREPLY < <(compgen -W "f32 s24 s16" -- "$cur")
            return
            ;;
        --dither)
            mapfile -t COMPREPLY < <(compgen -W "tpdf shaped none" -- "$cur")
            return
            ;;
        --seed | --rate)
            return  # a number
            ;;
        --out-dir)
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -d -- "$cur")
            return
            ;;
        --block | -j | --jobs | --target-lufs)
            return  # a number
            ;;
        --true-peak-max)
            return  # a number
            ;;
        --deliver)
            mapfile -t COMPREPLY < <(compgen -W "streaming ebu-r128 atsc-a85" -- "$cur")
            return
            ;;
    esac

    if [[ $cur == -* ]]; then
        local options
        options=$("$tool" --help 2>/dev/null | grep -oE -- '(^|[ ,])--?[a-z][a-z-]*' | tr -d ' ,' |
            sort -u)
        options+=" --help --version"
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
        return
    fi
    # Inputs, -o, --state and --save-state all name files.
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _sorn_render sorn-render
