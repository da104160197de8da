#!/usr/bin/env bash
# simboli.sh ELENCO NOME=LIBRERIA...: fails on any symbol a library exports that its part of
# the allow-list ELENCO does not admit, and on a library that exports none of its own.
set -euo pipefail
elenco=$1
shift

# The globs of one section of the allow-list.
sezione() {
  awk -v s="[$1]" '/^\[/ { dentro = ($0 == s); next } dentro && !/^#/ && NF { print }' "$elenco"
}

errori=0
for coppia in "$@"; do
  nome=${coppia%%=*}
  libreria=${coppia#*=}
  mapfile -t ammessi < <(sezione tutte; sezione "$nome")
  mapfile -t proprie < <(sezione "$nome")
  mapfile -t simboli < <(nm -D --defined-only --format=posix "$libreria" | awk '{ print $1 }' | sort -u)
  [ "${#simboli[@]}" -gt 0 ] || { echo "$nome: nessun simbolo esportato ($libreria)"; errori=$((errori + 1)); continue; }
  mapfile -t chiari < <(printf '%s\n' "${simboli[@]}" | c++filt)
  fuori=0
  proprio=0
  for i in "${!simboli[@]}"; do
    ammesso=0
    for g in "${ammessi[@]}"; do
      # shellcheck disable=SC2053  # the allow-list holds globs
      if [[ ${simboli[$i]} == $g || ${chiari[$i]} == $g ]]; then ammesso=1; break; fi
    done
    for g in "${proprie[@]}"; do
      if [[ ${simboli[$i]} == $g || ${chiari[$i]} == $g ]]; then proprio=1; break; fi
    done
    if [ "$ammesso" -eq 0 ]; then
      echo "$nome: simbolo non ammesso: ${chiari[$i]}"
      fuori=$((fuori + 1))
    fi
  done
  echo "$nome: ${#simboli[@]} simboli esportati, $fuori non ammessi"
  [ "$proprio" -eq 1 ] || { echo "$nome: nessuno dei simboli della sua interfaccia"; fuori=$((fuori + 1)); }
  errori=$((errori + fuori))
done
[ "$errori" -eq 0 ]
