#!/usr/bin/env bash
# Builds the project (Release) and runs every benchmark, one line per figure.
# ZEFA_BENCH_BUILD: the build folder (default build-bench, below the tree).
set -euo pipefail
cd "$(dirname "$0")/.."
cartella=${ZEFA_BENCH_BUILD:-build-bench}
bash scripts/installa-dipendenze.sh
cmake -S . -B "$cartella" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEFA_TESTS=OFF >/dev/null
cmake --build "$cartella" >/dev/null
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
# Qt wants a private runtime folder; a fresh one keeps its warnings out of the figures.
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d)}
chmod 700 "$XDG_RUNTIME_DIR"
# The loader's PostgreSQL figures need a server: a temporary one, stopped on exit (its fast
# settings suit them). bench_postgres starts a private durable one of its own (fsync on): its
# registration figures must include the commit's flush.
source scripts/postgres-temporaneo.sh
postgres_avvia
trap postgres_ferma EXIT
while read -r b; do
  [ -n "$b" ] || continue
  "$b"
done < "$cartella/bench/benchmarks.txt"
