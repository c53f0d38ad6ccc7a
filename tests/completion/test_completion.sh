#!/usr/bin/env bash
# The bash completions of ledger and rsxml: what each offers at a few points of a command line.
set -u
folder=$1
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

[ $failures -eq 0 ] && echo "all completions as expected"
exit $((failures > 0))
