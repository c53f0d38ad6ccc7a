#!/usr/bin/env bash
# Installs what is missing, builds the workbench and starts it.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

# The first run creates the demo ledger; the Supervisor's password is asked on the terminal.
ledger_db="${LEDGER_DATABASE:-build/bin/ledger.sqlite}"
if [ ! -e "$ledger_db" ]; then
    echo "Creating the demo ledger $ledger_db: company \"Empresa Ejemplo\", user \"Supervisor\"."
    echo "Choose the Supervisor's password (at least 8 characters)."
    ./build/bin/ledger --database "$ledger_db" init --demo
fi
exec ./build/bin/workbench "$@"
