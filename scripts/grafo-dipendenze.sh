#!/usr/bin/env bash
# Prints which component folder includes which, from the #include lines, and fails when a
# folder reaches one that is not below it:
#   entry -> replication -> forms -> hostmsg -> common, hostmsg -> pandex
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A sotto=(
  [entry]="replication forms hostmsg common pandex zefaextra"
  [replication]="forms hostmsg common zefaextra"
  [forms]="hostmsg common pandex"
  [hostmsg]="common pandex"
  [common]=""
  [pandex]=""
)

errori=0
for cartella in entry replication forms hostmsg common pandex; do
  archi=$(grep -rhoE '^#include <(entry|replication|forms|hostmsg|common|pandex|zefaextra)/' "$cartella" \
            --include='*.cpp' --include='*.h' | sed -E 's/#include <([a-z]+)\//\1/' | sort | uniq -c || true)
  while read -r n verso; do
    [ -z "${verso:-}" ] && continue
    [ "$verso" = "$cartella" ] && continue
    stato="ok"
    [[ " ${sotto[$cartella]} " == *" $verso "* ]] || { stato="VIETATO"; errori=$((errori + 1)); }
    printf '%-12s -> %-12s %4d include  %s\n' "$cartella" "$verso" "$n" "$stato"
  done <<< "$archi"
done
[ "$errori" -eq 0 ] || { echo "dipendenze contro i livelli: $errori" >&2; exit 1; }
