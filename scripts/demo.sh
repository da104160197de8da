#!/usr/bin/env bash
# The main job: builds everything, starts the reference host pandexd on a free loopback port
# with a fresh demo store, opens the component against it, and stops the host afterwards.
# Needs a desktop session (DISPLAY or WAYLAND_DISPLAY).
set -euo pipefail
cd "$(dirname "$0")/.."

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
for _ in $(seq 100); do [ -s "$dati/porta" ] && break; sleep 0.1; done
[ -s "$dati/porta" ] || { echo "pandexd non si è avviato" >&2; exit 1; }
porta=$(cat "$dati/porta")
echo "pandexd in ascolto su 127.0.0.1:$porta (dati demo: azienda 504)"

# The replica database: unless a data source is named with ZEFA_DB2SOURCE, a SQLite one for
# the demo, "ZefaDemo", in an odbc.ini of this run (the user's own is left alone); the
# database file stays for a look afterwards.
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

# The parameter string goes through standard input so that the password stays out of ps.
params="-D 504 -H 127.0.0.1:$porta /I -DB2SOURCE ${ZEFA_DB2SOURCE:-ZefaDemo} -DB2USER ${ZEFA_DB2USER:-demo} -DB2PASS ${ZEFA_DB2PASS:-demo}"
set +e
printf '%s\n' "$params" | build/tools/zefaextra -
rc=$?
set -e
exit $rc
