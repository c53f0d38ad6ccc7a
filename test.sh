#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test through CTest, the ledger's
# against both SQLite and a throwaway PostgreSQL server that is removed again at the end.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
cmake --preset default
cmake --build --preset default

source scripts/test-postgres.sh
trap stop_test_postgres EXIT
trap 'exit 130' INT TERM
if ! start_test_postgres; then
    echo "test-postgres: $LEDGER_TEST_POSTGRES_UNAVAILABLE" >&2
    echo "test-postgres: the PostgreSQL cases skip$([ "${CI:-}" = true ] && echo ', and fail under CI=true')" >&2
fi
ctest --preset default "$@"
