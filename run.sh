#!/usr/bin/env bash
# Installs what is missing, builds the workbench and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

# The first run creates the demo ledger, an SQLite file, where the ledger setting points
# (LEDGER_DATABASE, else ~/.config/cobranzas/ledger.conf, else ~/.local/share/cobranzas/);
# the Supervisor's password is asked on the terminal. A ledger on a PostgreSQL server is
# created by its administrator (README, "Several workstations").
ledger_db=$(./build/bin/ledger where)
case "$ledger_db" in
postgresql://*) ;;
*)
    if [ ! -e "$ledger_db" ]; then
        echo "Creating the demo ledger $ledger_db: company \"Empresa Ejemplo\", user \"Supervisor\"."
        echo "Choose the Supervisor's password (at least 8 characters)."
        ./build/bin/ledger init --demo
    fi
    ;;
esac
exec ./build/bin/workbench "$@"
