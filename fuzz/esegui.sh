#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan + UBSan) and runs each on a copy of its seed
# corpus in a temporary folder, then prints per target the inputs run and the coverage
# (edges and features) from libFuzzer's final figures.
#
#   bash fuzz/esegui.sh [seconds] [target...]     default 60 seconds, every target
#
# ZEFA_FUZZ_ESECUZIONI=N runs N inputs per target instead of for a time (the suite's smoke
# run: with the fixed seed its outcome does not depend on the machine's speed).
# ZEFA_FUZZ_PARALLELI=N runs N targets at once (default 1). ZEFA_FUZZ_SEME sets the seed
# (default 1). ZEFA_FUZZ_BUILD names the build folder (default build-fuzz). ZEFA_JOBS sets
# the build's parallel jobs. A target that crashes, leaks, hangs or breaks one of its
# properties fails the command; its folder is kept, with the input that did it.
set -euo pipefail
cd "$(dirname "$0")/.."

TUTTI=(parametri campi risposte esportazioni richieste programmi testa)
SECONDI=60
if [ $# -gt 0 ] && [[ $1 =~ ^[0-9]+$ ]]; then
  SECONDI=$1
  shift
fi
OBIETTIVI=("$@")
[ ${#OBIETTIVI[@]} -gt 0 ] || OBIETTIVI=("${TUTTI[@]}")
for t in "${OBIETTIVI[@]}"; do
  [ -d "fuzz/$t/corpus" ] || { echo "Obiettivo sconosciuto: $t (noti: ${TUTTI[*]})" >&2; exit 2; }
done

BUILD=${ZEFA_FUZZ_BUILD:-build-fuzz}
JOBS=${ZEFA_JOBS:-$(nproc)}
PARALLELI=${ZEFA_FUZZ_PARALLELI:-1}
SEME=${ZEFA_FUZZ_SEME:-1}

if [ ! -f "$BUILD/CMakeCache.txt" ]; then
  CC=clang-14 CXX=clang++-14 cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEFA_WERROR=ON \
    -DZEFA_FUZZ=ON -DZEFA_TESTS=OFF -DZEFA_BENCH=OFF >/dev/null
fi
cmake --build "$BUILD" -j "$JOBS" --target $(printf 'fuzz_%s ' "${OBIETTIVI[@]}")

LAVORO=$(mktemp -d "${TMPDIR:-/tmp}/zefa-fuzz-XXXXXX")
# The host's fuzzers keep their store under TMPDIR: inside the run's folder, removed with it.
export TMPDIR=$LAVORO
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

# Options of one target beyond the common ones.
opzioni_di() {
  case $1 in
    # Files longer than the reader's 64 KiB block, so that values cross a block's end.
    esportazioni) echo "-max_len=140000 -dict=fuzz/esportazioni/xml.dict" ;;
    risposte) echo "-dict=fuzz/risposte/xml.dict" ;;
    richieste) echo "-dict=fuzz/richieste/json.dict" ;;
    programmi) echo "-dict=fuzz/programmi/valori.dict" ;;
  esac
}

esegui_obiettivo() {
  local t=$1 cartella="$LAVORO/$t"
  mkdir -p "$cartella/artefatti"
  cp -r "fuzz/$t/corpus" "$cartella/corpus"
  local limite="-max_total_time=$SECONDI"
  [ -z "${ZEFA_FUZZ_ESECUZIONI:-}" ] || limite="-runs=$ZEFA_FUZZ_ESECUZIONI"
  # shellcheck disable=SC2046
  if "$BUILD/fuzz/fuzz_$t" -seed="$SEME" $limite -timeout=30 -print_final_stats=1 \
      -artifact_prefix="$cartella/artefatti/" $(opzioni_di "$t") "$cartella/corpus" >"$cartella/log" 2>&1; then
    echo ok >"$cartella/esito"
  else
    echo FALLITO >"$cartella/esito"
  fi
}

attivi=0
for t in "${OBIETTIVI[@]}"; do
  esegui_obiettivo "$t" &
  attivi=$((attivi + 1))
  if [ "$attivi" -ge "$PARALLELI" ]; then
    wait -n || true
    attivi=$((attivi - 1))
  fi
done
wait

falliti=0
printf '%-14s %14s %10s %10s %8s  %s\n' obiettivo esecuzioni copertura feature corpus esito
for t in "${OBIETTIVI[@]}"; do
  log="$LAVORO/$t/log"
  esecuzioni=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  ultima=$(grep -E '^#[0-9]+.* cov: ' "$log" | tail -1 || true)
  copertura=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$ultima")
  feature=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$ultima")
  corpus=$(sed -n 's/.* corp: \([0-9]*\).*/\1/p' <<<"$ultima")
  esito=$(cat "$LAVORO/$t/esito")
  printf '%-14s %14s %10s %10s %8s  %s\n' "$t" "${esecuzioni:--}" "${copertura:--}" "${feature:--}" "${corpus:--}" "$esito"
  if [ "$esito" != ok ]; then
    falliti=1
    echo "--- $t: ultime righe di $log" >&2
    tail -n 40 "$log" >&2
  fi
done

if [ "$falliti" -ne 0 ]; then
  echo "Almeno un obiettivo è fallito: cartella conservata in $LAVORO" >&2
  exit 1
fi
rm -rf "$LAVORO"
