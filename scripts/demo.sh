#!/usr/bin/env bash
# The main job: builds everything, starts the reference host pandexd on a free loopback port
# with a fresh demo store, makes an SQLite replica database with its ODBC data source, opens
# the component against them in insert mode, and stops the host afterwards.
#
#   bash scripts/demo.sh                        insert mode
#   bash scripts/demo.sh /M -S G1 -N 40001 -E 026   modify a movement of the demo data
#
# Needs a display (a desktop session, or Xvfb: see the README).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "Nessun display: la finestra non avrebbe dove aprirsi." >&2
  echo "In un desktop basta lanciarlo da lì; senza desktop: Xvfb :99 & export DISPLAY=:99" >&2
  exit 1
fi

bash scripts/installa-dipendenze.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEFA_TESTS=OFF -DZEFA_BENCH=OFF
cmake --build build -j "$(nproc)"

dati=$(mktemp -d)
host_pid=""
cleanup() {
  [ -n "$host_pid" ] && kill -TERM "$host_pid" 2>/dev/null && wait "$host_pid" 2>/dev/null || true
  rm -rf "$dati"
}
trap cleanup EXIT

build/host/pandexd demo --dati "$dati/store"
build/host/pandexd --dati "$dati/store" --indirizzo 127.0.0.1 --porta 0 --file-porta "$dati/porta" &
host_pid=$!
for _ in $(seq 200); do [ -s "$dati/porta" ] && break; kill -0 "$host_pid" 2>/dev/null || break; sleep 0.05; done
[ -s "$dati/porta" ] || { echo "pandexd non si è avviato" >&2; exit 1; }
porta=$(cat "$dati/porta")
echo "pandexd in ascolto su 127.0.0.1:$porta (dati demo: azienda 504)"

# The replica: an SQLite file behind a data source of a private odbc.ini, unless the caller
# names a data source of its own (ZEFA_DB2SOURCE, ZEFA_DB2USER, ZEFA_DB2PASS).
if [ -z "${ZEFA_DB2SOURCE:-}" ]; then
  driver=$(find /usr/lib -name 'libsqlite3odbc.so' 2>/dev/null | head -n 1)
  cat > "$dati/odbc.ini" <<INI
[ZefaDemo]
Driver = $driver
Database = $dati/replica.sqlite
INI
  export ODBCINI="$dati/odbc.ini"
  echo "replica SQLite: $dati/replica.sqlite (origine dati ZefaDemo)"
fi
# The host access library keeps its work folder here for this run.
printf 'cartella_lavoro = %s\n' "$dati/lavoro" > "$dati/pandex.conf"
export PANDEX_CONFIG="$dati/pandex.conf"

modo="/I"
[ $# -gt 0 ] && modo="$*"
# The parameter string goes through standard input so that the password stays out of ps.
params="-D 504 -H 127.0.0.1:$porta $modo -DB2SOURCE ${ZEFA_DB2SOURCE:-ZefaDemo} -DB2USER ${ZEFA_DB2USER:-demo} -DB2PASS ${ZEFA_DB2PASS:-demo}"
set +e
printf '%s\n' "$params" | build/tools/zefaextra -
rc=$?
set -e
if [ -f "$dati/replica.sqlite" ] && command -v sqlite3 >/dev/null; then
  echo "righe nella replica:"
  sqlite3 "$dati/replica.sqlite" "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name" |
    while read -r t; do printf '  %s: %s\n' "$t" "$(sqlite3 "$dati/replica.sqlite" "SELECT COUNT(*) FROM \"$t\"")"; done
fi
exit $rc
