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

# The replica database: unless a data source is named with ZEFA_DB2SOURCE, an SQLite one for
# the demo, "ZefaDemo", in an odbc.ini of this run (the user's own is left alone); the
# database file stays for a look afterwards.
replica=""
if [ -z "${ZEFA_DB2SOURCE:-}" ]; then
  replica="${XDG_DATA_HOME:-$HOME/.local/share}/zefaextra/replica-demo.sqlite"
  mkdir -p "$(dirname "$replica")"
  cat > "$dati/odbc.ini" <<EOF
[ZefaDemo]
Driver   = /usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so
Database = $replica
Timeout  = 30000
EOF
  export ODBCINI="$dati/odbc.ini"
  echo "replica: $replica (sorgente dati ZefaDemo)"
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
if [ -n "$replica" ] && [ -f "$replica" ] && command -v sqlite3 >/dev/null; then
  echo "righe nella replica:"
  sqlite3 "$replica" "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name" |
    while read -r t; do printf '  %s: %s\n' "$t" "$(sqlite3 "$replica" "SELECT COUNT(*) FROM \"$t\"")"; done
fi
exit $rc
