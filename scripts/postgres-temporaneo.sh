#!/usr/bin/env bash
# A throw-away PostgreSQL server for the tests and benchmarks: a cluster in a fresh temporary
# folder, listening on 127.0.0.1 at a free port, its socket in that folder, run by an
# unprivileged user (PostgreSQL refuses root). Meant to be sourced:
#
#   source scripts/postgres-temporaneo.sh
#   postgres_avvia            # exports ZEFA_PG_HOST, ZEFA_PG_PORTA, ZEFA_PG_UTENTE,
#                             # ZEFA_PG_PASSWORD, ZEFA_PG_CARTELLA
#   trap postgres_ferma EXIT
#
# By default the server trades durability for speed (fsync, synchronous commit and full page
# writes off): a test's data dies with it anyway. `postgres_avvia durevole` keeps PostgreSQL's
# durable defaults (fsync on, synchronous_commit on, full_page_writes on), for the benchmarks
# whose figures must include the commit's flush; ZEFA_PG_DUREVOLE then says 1 (else 0).
#
# The superuser's password is random for each server and is handed to the tests only
# through the environment.

_pg_bin() {
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$d" ] || { echo "postgres-temporaneo: PostgreSQL non installato" >&2; return 1; }
  echo "$d"
}

# Runs a command as the server's user: "postgres" when we are root, ourselves otherwise.
_pg_come_utente() {
  # From a folder that user can enter, whatever the caller's working folder.
  if [ "$(id -u)" -eq 0 ]; then
    (cd / && runuser -u postgres -- "$@")
  else
    "$@"
  fi
}

postgres_avvia() {
  local bin cartella password porta tentativo durevole=0 veloce
  [ "${1:-}" != durevole ] || durevole=1
  veloce="-c fsync=off -c synchronous_commit=off -c full_page_writes=off"
  [ "$durevole" -eq 0 ] || veloce=""
  bin=$(_pg_bin) || return 1
  cartella=$(mktemp -d /tmp/zefa-postgres-XXXXXX)
  chmod 700 "$cartella"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$cartella"
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  printf '%s\n' "$password" > "$cartella/password"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$cartella/password"
  _pg_come_utente "$bin/initdb" -D "$cartella/dati" -U zefa --pwfile="$cartella/password" \
    -E UTF8 --locale=C --auth-local=trust --auth-host=scram-sha-256 >"$cartella/initdb.log" 2>&1 || {
    echo "postgres-temporaneo: initdb non riuscito" >&2; cat "$cartella/initdb.log" >&2; return 1; }
  rm -f "$cartella/password"
  # A port that is free now; when another process takes it before the server binds, the
  # start fails and the next candidate is tried.
  for tentativo in $(seq 1 20); do
    porta=$((20000 + RANDOM % 40000))
    if ss -Hltn "sport = :$porta" 2>/dev/null | grep -q .; then continue; fi
    if _pg_come_utente "$bin/pg_ctl" -D "$cartella/dati" -l "$cartella/server.log" -w -t 120 \
      -o "-p $porta -k $cartella -c listen_addresses=127.0.0.1 $veloce -c max_connections=200" \
      start >/dev/null 2>&1; then
      break
    fi
    porta=""
  done
  if [ -z "$porta" ]; then
    echo "postgres-temporaneo: il server non è partito" >&2
    tail -n 20 "$cartella/server.log" >&2 2>/dev/null
    return 1
  fi
  # pg_ctl -w has waited for the server to accept connections; confirm it over TCP.
  "$bin/pg_isready" -q -h 127.0.0.1 -p "$porta" -t 30 || {
    echo "postgres-temporaneo: il server non risponde" >&2; return 1; }
  export ZEFA_PG_HOST=127.0.0.1 ZEFA_PG_PORTA=$porta ZEFA_PG_UTENTE=zefa
  export ZEFA_PG_PASSWORD=$password ZEFA_PG_CARTELLA=$cartella ZEFA_PG_BIN=$bin ZEFA_PG_DUREVOLE=$durevole
}

postgres_ferma() {
  [ -n "${ZEFA_PG_CARTELLA:-}" ] && [ -d "$ZEFA_PG_CARTELLA" ] || return 0
  _pg_come_utente "$ZEFA_PG_BIN/pg_ctl" -D "$ZEFA_PG_CARTELLA/dati" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$ZEFA_PG_CARTELLA"
  unset ZEFA_PG_HOST ZEFA_PG_PORTA ZEFA_PG_UTENTE ZEFA_PG_PASSWORD ZEFA_PG_CARTELLA ZEFA_PG_BIN ZEFA_PG_DUREVOLE
}
