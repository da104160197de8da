#!/usr/bin/env bash
# controlla-manuali.sh PAGINA -- PROGRAMMA ARGOMENTI... [-- PROGRAMMA ARGOMENTI...]
#
# Fails when an option (or subcommand) that the program's help lists is not the tag of an
# entry (.TP) of the manual page's source, and when the page draws a warning from mandoc's
# lint or from man's own check (the one lintian runs). Each "-- PROGRAMMA ARGOMENTI..." is
# one run whose standard output and standard error are read as help text: `--help`, a
# subcommand's `--help`, or the usage line a program prints when called without arguments.
set -euo pipefail

pagina=$1
shift
[ "${1:-}" = "--" ] || { echo "uso: $0 PAGINA -- PROGRAMMA ARGOMENTI... [-- ...]" >&2; exit 2; }

errori=0
segnala() {
  echo "$(basename "$pagina"): $*" >&2
  errori=1
}

if [ ! -f "$pagina" ]; then
  echo "pagina di manuale mancante: $pagina" >&2
  exit 1
fi

# Options and subcommands in a help text: a word that starts with "-", "--" or "/" and a letter,
# standing alone (after a blank, "[", "(", "|" or ","; before a blank, "]", ")", "|", ",", "="
# or ":"); and the first word of each line of a "Sottocomandi:" list.
OpzioniDellAiuto() {
  perl -ne '
    if (/^\S.*:\s*$/) { $sotto = /^Sottocomandi:/; next }
    if ($sotto && /^\s+([a-z][a-z0-9-]*)\s/) { print "$1\n"; next }
    $sotto = 0 if /^\s*$/;
    while (m{(?<![^\s,\[|(])(--?[A-Za-z][A-Za-z0-9-]*|/[A-Za-z])(?=[\s,|\])=:]|$)}g) { print "$1\n" }
  ' | sort -u
}

# The words of every entry tag of the page: the line after each .TP, without fonts, quotes
# and the macro's own name, "\-" read as "-".
EtichetteDellaPagina() {
  perl -ne '
    if ($tag) {
      $tag = 0;
      s/\\f[BIRP]//g; s/\\&//g; s/\\-/-/g; s/"//g;
      s/^\.[A-Za-z]+\s*//;
      print "$_\n" for grep { length } split /[\s,|\[\]]+/;
    }
    $tag = 1 if /^\.TP\b/;
  ' "$pagina" | sort -u
}

etichette=$(EtichetteDellaPagina)
[ -n "$etichette" ] || segnala "nessuna voce .TP nella pagina"

# One run per "-- PROGRAMMA ARGOMENTI..." group.
while [ $# -gt 0 ]; do
  shift  # the "--"
  comando=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    comando+=("$1")
    shift
  done
  set +e
  aiuto=$("${comando[@]}" </dev/null 2>&1)
  set -e
  if [ -z "$aiuto" ]; then
    segnala "nessun testo di aiuto da: ${comando[*]}"
    continue
  fi
  opzioni=$(printf '%s\n' "$aiuto" | OpzioniDellAiuto)
  [ -n "$opzioni" ] || segnala "nessuna opzione trovata nell'aiuto di: ${comando[*]}"
  while IFS= read -r opzione; do
    [ -n "$opzione" ] || continue
    if ! grep -qxF -- "$opzione" <<<"$etichette"; then
      segnala "l'opzione $opzione di \"$(basename "${comando[0]}") ${comando[*]:1}\" manca dalla pagina (nessuna voce .TP)"
    fi
  done <<<"$opzioni"
done

# The lint: mandoc's (every level, style included) and man's warnings as lintian asks for them.
if ! command -v mandoc >/dev/null; then
  segnala "manca mandoc (pacchetto Debian mandoc) per il controllo della pagina"
else
  avvisi=$(mandoc -Tlint "$pagina" 2>&1 || true)
  [ -z "$avvisi" ] || segnala "avvisi di mandoc -Tlint:"$'\n'"$avvisi"
fi
avvisi=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$pagina" 2>&1 >/dev/null || true)
[ -z "$avvisi" ] || segnala "avvisi di man --warnings:"$'\n'"$avvisi"

exit $errori
