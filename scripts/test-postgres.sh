# Sourced by test.sh: a throwaway PostgreSQL cluster for the ledger's tests.
#
# start_test_postgres makes a cluster in a temporary folder, started as an unprivileged user
# (root may not run the server: the user "postgres" of Debian's package, or a system user made
# for it), listening only on a Unix socket in that folder. It exports LEDGER_TEST_POSTGRES, the
# URI of its maintenance database, through which the tests create databases of their own; when
# the server cannot start it exports LEDGER_TEST_POSTGRES_UNAVAILABLE with the reason instead.
# stop_test_postgres stops the server and removes the folder; test.sh runs it from a trap.

test_postgres_dir=""
test_postgres_bin=""
test_postgres_owner=()

start_test_postgres() {
    local bin
    bin=$(find /usr/lib/postgresql -maxdepth 2 -name bin -type d 2>/dev/null | sort -V | tail -n 1)
    if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
        export LEDGER_TEST_POSTGRES_UNAVAILABLE="PostgreSQL's server programs are not installed"
        return 1
    fi
    test_postgres_bin=$bin
    # In /tmp itself: the server's user must reach the folder, and a socket path must be short.
    test_postgres_dir=$(mktemp -d /tmp/ledger-postgres.XXXXXX)
    local server_user
    server_user=$(id -un)
    test_postgres_owner=()
    if [ "$(id -u)" -eq 0 ]; then
        server_user=postgres
        if ! id -u "$server_user" >/dev/null 2>&1; then
            server_user=cobranzas-test
            id -u "$server_user" >/dev/null 2>&1 ||
                useradd --system --no-create-home --shell /usr/sbin/nologin "$server_user"
        fi
        chown "$server_user" "$test_postgres_dir"
        test_postgres_owner=(runuser -u "$server_user" --)
    fi
    # The role is named after whoever runs the tests, so that peer authentication over the
    # socket lets the tests in and nobody else.
    local role
    role=$(id -un)
    if ! (cd "$test_postgres_dir" && "${test_postgres_owner[@]}" "$bin/initdb" \
        -D "$test_postgres_dir/data" -U "$role" --auth=peer -E UTF8 --locale=C.UTF-8 \
        --no-sync >"$test_postgres_dir/initdb.log" 2>&1); then
        export LEDGER_TEST_POSTGRES_UNAVAILABLE="initdb failed: $(tail -n 3 "$test_postgres_dir/initdb.log" | tr '\n' ' ')"
        return 1
    fi
    # One role logs on with a password instead, for the tests of the password file.
    sed -i '1i local all ledger_password scram-sha-256' "$test_postgres_dir/data/pg_hba.conf"
    # Durability is of no use to a cluster that is thrown away: no fsync makes it fast.
    if ! (cd "$test_postgres_dir" && "${test_postgres_owner[@]}" "$bin/pg_ctl" \
        -D "$test_postgres_dir/data" -l "$test_postgres_dir/server.log" -w -t 60 \
        -o "-c listen_addresses='' -c unix_socket_directories='$test_postgres_dir' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
        start >/dev/null 2>&1); then
        export LEDGER_TEST_POSTGRES_UNAVAILABLE="the server did not start: $(tail -n 3 "$test_postgres_dir/server.log" 2>/dev/null | tr '\n' ' ')"
        return 1
    fi
    export LEDGER_TEST_POSTGRES="postgresql:///postgres?host=$test_postgres_dir"
    unset LEDGER_TEST_POSTGRES_UNAVAILABLE
    echo "test-postgres: a throwaway server listens on $test_postgres_dir"
}

stop_test_postgres() {
    [ -n "$test_postgres_dir" ] || return 0
    if [ -f "$test_postgres_dir/data/postmaster.pid" ]; then
        (cd "$test_postgres_dir" && "${test_postgres_owner[@]}" "$test_postgres_bin/pg_ctl" \
            -D "$test_postgres_dir/data" -m immediate -w stop >/dev/null 2>&1) || true
    fi
    rm -rf "$test_postgres_dir"
    test_postgres_dir=""
}
