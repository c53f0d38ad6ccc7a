#!/usr/bin/env bash
# Installs what is missing, builds the workbench and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

# The first run creates the demo ledger, an SQLite file, where the ledger setting points
# (LEDGER_DATABASE, else ~/.config/cobranzas/ledger.conf, else ~/.local/share/cobranzas/);
# the Supervisor's password is asked on the terminal. A file that is there but is not a complete
# ledger (an init cut short by an older version) is kept aside under another name, and the demo
# ledger is made in its place. A ledger on a PostgreSQL server is created by its administrator
# (README, "Several workstations").
ledger_db=$(./build/bin/ledger where)
case "$ledger_db" in
postgresql://*) ;;
*)
    make_demo=""
    if [ ! -e "$ledger_db" ]; then
        echo "The ledger $ledger_db does not exist yet."
        make_demo=yes
    else
        status=0
        ./build/bin/ledger check >/dev/null 2>&1 || status=$?
        if [ "$status" -eq 3 ]; then
            aside="$ledger_db.incomplete-$(date +%Y%m%d-%H%M%S)"
            for part in "" -wal -shm; do
                if [ -e "$ledger_db$part" ]; then mv -- "$ledger_db$part" "$aside$part"; fi
            done
            echo "$ledger_db is not a complete ledger: kept aside as $aside."
            make_demo=yes
        fi
    fi
    if [ -n "$make_demo" ]; then
        echo "Creating the demo ledger $ledger_db: company \"Empresa Ejemplo\", user \"Supervisor\"."
        echo "Choose the Supervisor's password (at least 8 characters)."
        ./build/bin/ledger init --demo
    fi
    ;;
esac
exec ./build/bin/workbench "$@"
