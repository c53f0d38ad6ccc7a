#!/usr/bin/env bash
# The bash completions of ledger and rsxml: what each offers at a few points of a command line.
# Usage: test_completion.sh COMPLETIONS_DIR [LEDGER RSXML]
set -u
folder=$1
ledger_tool=${2:-}
rsxml_tool=${3:-}
source "$folder/ledger"
source "$folder/rsxml"
failures=0

# complete FUNCTION WORD... : completes the last word and prints the offers on one line.
offers() {
    local function=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    "$function"
    echo "${COMPREPLY[*]}"
}

expect() {
    local wanted=$1
    shift
    local got
    got=$(offers "$@")
    if [ "$got" != "$wanted" ]; then
        echo "FAIL: ${*:2}: got '$got', wanted '$wanted'"
        failures=$((failures + 1))
    fi
}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
touch "$dir/ledger.sqlite" "$dir/RecEnc.xml"

expect "init company user customers invoices receipts exports copy where check help" _ledger ledger ""
expect "customers" _ledger ledger cu
expect "--help --version --database" _ledger ledger --
expect "add passwd disable enable" _ledger ledger user ""
expect "passwd" _ledger ledger --database x.sqlite user pa
expect "--help --database --company --password-stdin --generate-password" _ledger ledger user add Cajera --
expect "--open" _ledger ledger invoices --o
expect "--number" _ledger ledger receipts --n
expect "--to" _ledger ledger copy --t
expect "$dir/ledger.sqlite" _ledger ledger --database "$dir/led"
expect "" _ledger ledger user add Cajera --company ""
expect "add passwd disable enable" _ledger ledger help user ""
expect "info csv resave help" _rsxml rsxml ""
expect "resave" _rsxml rsxml re
expect "--help --version" _rsxml rsxml --
expect "$dir/RecEnc.xml" _rsxml rsxml info "$dir/Rec"

# Every command that a tool's --help lists is offered, and nothing else.
# commands TOOL [GROUP]: the first words of the listed commands, or the second words of a group.
commands() {
    "$1" --help | awk -v group="${2:-}" '
        /^[^ ]/ { listing = ($0 == "Órdenes:") }
        listing && /^  [a-z]/ {
            if (group == "") print $1; else if ($1 == group && $2 ~ /^[a-z]/) print $2
        }' | sort -u | tr '\n' ' '
}
sorted() { tr ' ' '\n' | grep -v '^$' | grep -vx help | sort -u | tr '\n' ' '; }
if [ -n "$ledger_tool" ]; then
    [ "$(offers _ledger ledger "" | sorted)" = "$(commands "$ledger_tool")" ] || {
        echo "FAIL: ledger's commands '$(commands "$ledger_tool")' vs completion '$(offers _ledger ledger "" | sorted)'"
        failures=$((failures + 1))
    }
    for group in user company; do
        [ "$(offers _ledger ledger "$group" "" | sorted)" = "$(commands "$ledger_tool" "$group")" ] || {
            echo "FAIL: ledger $group: '$(commands "$ledger_tool" "$group")' vs completion '$(offers _ledger ledger "$group" "" | sorted)'"
            failures=$((failures + 1))
        }
    done
fi
if [ -n "$rsxml_tool" ]; then
    [ "$(offers _rsxml rsxml "" | sorted)" = "$(commands "$rsxml_tool")" ] || {
        echo "FAIL: rsxml's commands '$(commands "$rsxml_tool")' vs completion"
        failures=$((failures + 1))
    }
fi

[ $failures -eq 0 ] && echo "all completions as expected"
exit $((failures > 0))
