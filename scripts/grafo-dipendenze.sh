#!/usr/bin/env bash
# Prints which folder includes which, from the #include lines, and fails when a folder
# reaches one it may not use:
#   entry -> replication -> forms -> hostmsg -> common, hostmsg -> pandex
#   odbc below replication and loader; util below everything
#   pandex, host and loader know nothing of the component; windows never call pandex.
# The build's include paths stop most wrong includes; this catches the ones a target's
# links would let through (forms sees pandex's headers through hostmsg's).
set -euo pipefail
cd "$(dirname "$0")/.."

# What each folder may include besides itself. include/ holds the component's public header.
declare -A ammessi=(
  [entry]="replication forms hostmsg common pandex include util"
  [replication]="forms hostmsg common odbc include util"
  [forms]="hostmsg common util"
  [hostmsg]="common pandex util"
  [common]="util"
  [include]=""
  [pandex]="util"
  [odbc]="util"
  [loader]="odbc util"
  [host]="util"
  [util]=""
  [tools]="include"
)
cartelle="entry replication forms hostmsg common include pandex odbc loader host util tools"

# The first part of an include path names the folder that holds it.
declare -A cartella_di=(
  [entry]=entry [replication]=replication [forms]=forms [hostmsg]=hostmsg [common]=common
  [zefaextra]=include [pandex]=pandex [odbc]=odbc [caricatoredb2]=loader [util]=util
)
prefissi=$(printf '%s|' "${!cartella_di[@]}")
prefissi=${prefissi%|}

sorgenti() { grep -rhE "$1" "$2" --include='*.cpp' --include='*.h' --include='*.hpp' || true; }

errori=0
for cartella in $cartelle; do
  archi=$(sorgenti "^#[[:space:]]*include[[:space:]]*[<\"]($prefissi)/" "$cartella" |
            sed -E "s/^#[[:space:]]*include[[:space:]]*[<\"]([a-z0-9]+)\/.*/\1/" | sort | uniq -c)
  while read -r n prefisso; do
    [ -z "${prefisso:-}" ] && continue
    verso=${cartella_di[$prefisso]}
    [ "$verso" = "$cartella" ] && continue
    stato="ok"
    [[ " ${ammessi[$cartella]} " == *" $verso "* ]] || { stato="VIETATO"; errori=$((errori + 1)); }
    printf '%-12s -> %-12s %4d #include  %s\n' "$cartella" "$verso" "$n" "$stato"
  done <<< "$archi"
  # A path that climbs out of the include folders would pass unseen.
  risalite=$(sorgenti '^#[[:space:]]*include[[:space:]]*[<"][^>"]*\.\./' "$cartella")
  if [ -n "$risalite" ]; then
    printf '%-12s -> ..           %4d #include  VIETATO\n' "$cartella" "$(wc -l <<< "$risalite")"
    errori=$((errori + 1))
  fi
done
[ "$errori" -eq 0 ] || { echo "dipendenze contro i livelli: $errori" >&2; exit 1; }
