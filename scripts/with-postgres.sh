#!/usr/bin/env bash
# Runs a command with a throwaway PostgreSQL server, as test.sh does for the tests: the server's
# URI is in LEDGER_TEST_POSTGRES, and the server is stopped and removed when the command ends.
#   scripts/with-postgres.sh build/bin/bench_ledger --invoices 30000
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/test-postgres.sh
trap stop_test_postgres EXIT
trap 'exit 130' INT TERM
start_test_postgres || { echo "with-postgres: $LEDGER_TEST_POSTGRES_UNAVAILABLE" >&2; exit 1; }
"$@"
