#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# The exporter's bash completion as bash-completion runs it: the words of a command line in
# COMP_WORDS, the one being completed in COMP_CWORD, the answers read back from COMPREPLY.
# usage: check_completion.sh <completion file> <folder holding glyphgrab-export>
set -euo pipefail
completion=$(realpath "$1")
export PATH="$(realpath "$2"):$PATH"
library=/usr/share/bash-completion/bash_completion
[ -f "$library" ] || { echo "SKIP: bash-completion is not installed"; exit 77; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
mkdir icons shots
touch logo.svg logo.png icons.txt -- --odd.png

failures=0
# complete_line WANT LINE: completes LINE at its end; WANT the answers, "\n"-separated. The words
# are split as readline splits them: at blanks, and around "=", one of COMP_WORDBREAKS.
complete_line() {
    local want line="glyphgrab-export $2" got words
    want=$(printf '%b\n' "$1" | sort)
    read -ra words <<<"${line//=/ = }"
    [[ $line == *" " ]] && words+=("")
    got=$(bash --norc --noprofile -c '
        source "$0"; source "$1"; COMP_LINE=$2; shift 2
        COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_POINT=${#COMP_LINE}
        _glyphgrab_export glyphgrab-export "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}" | sort' "$library" "$completion" "$line" "${words[@]}")
    if [ "$got" != "$want" ]; then
        echo "FAIL: '$line' completes to:"
        echo "$got" | sed 's/^/    /'
        echo "  want:"
        echo "$want" | sed 's/^/    /'
        failures=$((failures + 1))
    fi
}

complete_line '--icns\n--icon=\n--image\n--into=' '--i'
complete_line '--png\n--png-256' '--p'
complete_line '--sizes' '--si'
complete_line 'icons\nshots' '--into '
complete_line 'icons' '--into=ic'
complete_line '16,32' '--sizes 16,3'
complete_line '16,24,48' '--png --sizes=16,24,4'
complete_line '16,24,32,48,256\n16,32,48\n16,32,48,256\n16' '--sizes 16'
complete_line 'logo.png\nlogo.svg' '--image log'
complete_line '--odd.png' '--image -- --o'
complete_line '' '--icon '

[ "$failures" -eq 0 ] || exit 1
echo "every completion as expected"
