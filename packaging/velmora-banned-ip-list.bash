# bash completion for velmora-banned-ip-list                            -*- shell-script -*-

_velmora_banned_ip_list()
{
    local cur prev words cword split
    _init_completion -s || return

    # The options as --help lists them. An option that takes a file name goes into
    # file_options as well, one that takes any other value into value_options.
    local options='-h --help -V --version --discouraged --banned --reason --as-list --output
        --exclude --exclude-special --skip-exported --verbose'
    local file_options='--output --exclude --skip-exported'
    local value_options='--reason'

    if [[ " $file_options " == *" $prev "* ]]; then
        _filedir
        return
    fi
    if [[ " $value_options " == *" $prev "* ]]; then
        return
    fi
    $split && return

    # After "--" every word is a file.
    local i
    for ((i = 1; i < cword; i++)); do
        if [[ ${words[i]} == -- ]]; then
            _filedir
            return
        fi
    done

    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    _filedir
} &&
    complete -F _velmora_banned_ip_list velmora-banned-ip-list

# ex: filetype=sh
