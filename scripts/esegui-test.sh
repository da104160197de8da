#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: installs what is missing, builds with
# warnings as errors and runs every test (the sources' format first), then does the same in a sanitizer build
# (AddressSanitizer + UndefinedBehaviorSanitizer), then gives every fuzz target a short run
# (fuzz/esegui.sh). The database suites run against SQLite and a temporary PostgreSQL server
# (scripts/postgres-temporaneo.sh).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/installa-dipendenze.sh

# psqlODBC writes its logs into /tmp whatever TMPDIR says, readable by everyone; the run must
# leave none there. Those already there before it are somebody else's.
registri_odbc() {
  find /tmp -maxdepth 1 -type f \( -name 'psqlodbc_*.log' -o -name 'mylog_*.log' \) -printf '%f\n' 2>/dev/null | sort
}
registri_prima=$(registri_odbc)

JOBS=${ZEFA_JOBS:-$(nproc)}
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"

# A PostgreSQL server of our own for the ODBC and loader suites, stopped on any exit; with
# ZEFA_PG_RICHIESTO=1 their PostgreSQL cases fail instead of skipping when it is missing.
source scripts/postgres-temporaneo.sh
postgres_avvia
trap postgres_ferma EXIT
export ZEFA_PG_RICHIESTO=1

run_suite() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DZEFA_WERROR=ON "$@"
  cmake --build "$dir" -j "$JOBS"
  ctest --test-dir "$dir" --output-on-failure -j "$JOBS" --timeout 600
}

echo "== formato dei sorgenti =="
bash scripts/controlla-formato.sh

echo "== build e test =="
run_suite build-ci -DCMAKE_BUILD_TYPE=RelWithDebInfo

echo "== pacchetti Debian, lintian ed esempi da una radice installata =="
ZEFA_JOBS=$JOBS bash scripts/prova-installazione.sh </dev/null

echo "== build e test con sanitizer (ASan + UBSan) =="
# Qt and the application object the component keeps for the process are not freed at exit
# by design, so leak reports would be noise here; memory errors and UB still fail the run.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
run_suite build-ci-asan -DCMAKE_BUILD_TYPE=Debug -DZEFA_SANITIZE=ON -DZEFA_BENCH=OFF

echo "== fuzz: una prova breve di ogni obiettivo (libFuzzer, ASan + UBSan) =="
# A fixed seed and a fixed number of inputs: the outcome does not depend on the machine's speed.
ZEFA_FUZZ_BUILD=build-ci-fuzz ZEFA_FUZZ_ESECUZIONI=20000 ZEFA_JOBS=$JOBS bash fuzz/esegui.sh

registri_nuovi=$(comm -13 <(printf '%s\n' "$registri_prima") <(registri_odbc))
if [ -n "$registri_nuovi" ]; then
  echo "== la prova ha lasciato $(wc -l <<<"$registri_nuovi") log di psqlODBC in /tmp ==" >&2
  head -n 10 <<<"$registri_nuovi" >&2
  exit 1
fi
