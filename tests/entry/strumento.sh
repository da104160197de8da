#!/usr/bin/env bash
# The zefaextra tool as a user runs it: under a real X server, the parameter string given as
# an argument and on standard input ("-"), the boxes and the window answered with the keyboard
# and the mouse. Also without any display, where the call must fail cleanly.
set -euo pipefail
TOOL=$1
PANDEXD=$2
tmp=$(mktemp -d)
# The servers are stopped and waited for, so that a next run never meets them on their way out.
source "$(dirname "$0")/../../scripts/xvfb-privato.sh"
HOSTPID=
cleanup() {
  if [ -n "$HOSTPID" ]; then kill "$HOSTPID" 2>/dev/null || true; wait "$HOSTPID" 2>/dev/null || true; fi
  xvfb_ferma
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FALLITO: $*" >&2; exit 1; }

# Its own options: --help and --versione answer, any other "--" is refused with status 2.
"$TOOL" --help | grep -q -- "-DB2SOURCE" || fail "--help"
"$TOOL" --versione | grep -qE '^zefaextra [0-9]+\.[0-9]+' || fail "--versione"
set +e
"$TOOL" --x >/dev/null 2>&1; rc=$?
set -e
[ $rc -eq 2 ] || fail "--x rc=$rc"

# A platform without a screen: refused at once, rather than a box that nobody can answer.
set +e
err=$(QT_QPA_PLATFORM=offscreen "$TOOL" "-D 504 /I" 2>&1 >/dev/null); rc=$?
set -e
[ $rc -eq 1 ] && [[ "$err" == *schermo* ]] || fail "offscreen: rc=$rc '$err'"

# No display at all: "error" and exit status 1, never a crash.
set +e
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$TOOL" "-D 504 /I" 2>/dev/null); rc=$?
set -e
[ "$out" = "error" ] && [ $rc -eq 1 ] || fail "senza display: '$out' rc=$rc"
set +e
out=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:987 "$TOOL" - <<< "-D 504 /I" 2>/dev/null); rc=$?
set -e
[ "$out" = "error" ] && [ $rc -eq 1 ] || fail "display irraggiungibile: '$out' rc=$rc"
for ambiente in "QT_QPA_PLATFORM=xcb" "WAYLAND_DISPLAY=wayland-non-esiste" "QT_QPA_PLATFORM=wayland"; do
  set +e
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$ambiente" "$TOOL" "-D 504 /I" 2>/dev/null); rc=$?
  set -e
  [ "$out" = "error" ] && [ $rc -eq 1 ] || fail "$ambiente senza display: '$out' rc=$rc"
done

xvfb_avvia "$tmp" || exit 1

# Waits for the top-level window titled ZefaExtra and prints its id.
finestra() {
  for _ in $(seq 200); do
    id=$(xdotool search --onlyvisible --name '^ZefaExtra$' 2>/dev/null | tail -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.05
  done
  return 1
}

# 1. From standard input, ending with -D: one error box; Return answers it; "error", status 1.
printf -- '-D 504 -H 127.0.0.1:1 /I -D\n' > "$tmp/parametri"
"$TOOL" - < "$tmp/parametri" > "$tmp/out1" 2>/dev/null &
pid=$!
id=$(finestra) || fail "nessun box"
xdotool windowfocus --sync "$id" key Return
set +e; wait "$pid"; rc=$?; set -e
[ "$(cat "$tmp/out1")" = "error" ] && [ $rc -eq 1 ] || fail "stdin: '$(cat "$tmp/out1")' rc=$rc"

# 2. As an argument, all parameters given: the window opens; a click on the close picture
#    (at its place in the layout) ends it with "chiudi", status 0.
"$TOOL" "-D 504 -H 127.0.0.1:1 /I -DB2SOURCE s -DB2USER u -DB2PASS p" > "$tmp/out2" 2>"$tmp/err2" &
pid=$!
chiudi_con_il_mouse() {
  local pid=$1 out=$2 caso=$3
  id=$(finestra) || fail "$caso: nessuna finestra"
  xdotool mousemove --window "$id" 464 317 click 1
  for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fail "$caso: la finestra non si è chiusa"; fi
  set +e; wait "$pid"; rc=$?; set -e
  [ "$(cat "$out")" = "chiudi" ] && [ $rc -eq 0 ] || fail "$caso: '$(cat "$out")' rc=$rc"
}
chiudi_con_il_mouse "$pid" "$tmp/out2" argomento
# Nothing registered, nothing replicated: nothing said about a replication.
! grep -q "replica" "$tmp/err2" || fail "argomento: '$(cat "$tmp/err2")'"

# 3. A list of platforms as Qt reads it: Wayland first, with no compositor, then X11.
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM="wayland;xcb" \
  "$TOOL" "-D 504 -H 127.0.0.1:1 /I -DB2SOURCE s -DB2USER u -DB2PASS p" > "$tmp/out3" 2>/dev/null &
chiudi_con_il_mouse $! "$tmp/out3" "wayland;xcb"

# 4. A modification the host accepts, whose replication fails (no loader): the result is the
#    host's answer to the modification, and standard error says in one line why the replica
#    did not follow.
"$PANDEXD" demo --dati "$tmp/store" >/dev/null 2>&1
"$PANDEXD" --dati "$tmp/store" --indirizzo 127.0.0.1 --porta 0 --file-porta "$tmp/porta" 2>/dev/null &
HOSTPID=$!
for _ in $(seq 200); do [ -s "$tmp/porta" ] && break; kill -0 "$HOSTPID" 2>/dev/null || break; sleep 0.05; done
[ -s "$tmp/porta" ] || fail "pandexd non parte"
printf 'cartella_lavoro = %s\n' "$tmp/lavoro" > "$tmp/pandex.conf"
esercizio="0$(date +%y)"  # the demo's first fiscal year, made today
PANDEX_CONFIG="$tmp/pandex.conf" ZEFAEXTRA_CONFIG="$tmp/zefaextra.conf" ZEFAEXTRA_CARICATORE="$tmp/nessuno.so" \
  "$TOOL" "-D 504 -H 127.0.0.1:$(cat "$tmp/porta") /M -S G1 -N 40001 -E $esercizio -DB2SOURCE s -DB2USER u -DB2PASS p" \
  > "$tmp/out4" 2> "$tmp/err4" &
pid=$!
principale=$(finestra) || fail "modifica: nessuna finestra"
xdotool windowfocus --sync "$principale" key ctrl+Return
# Every box that follows (the replication's failure, then the host's answer) gets Return.
for _ in $(seq 1200); do
  kill -0 "$pid" 2>/dev/null || break
  for id in $(xdotool search --onlyvisible --name '^ZefaExtra$' 2>/dev/null || true); do
    [ "$id" = "$principale" ] || timeout 5 xdotool windowfocus --sync "$id" key Return 2>/dev/null || true
  done
  sleep 0.05
done
if kill -0 "$pid" 2>/dev/null; then kill "$pid"; fail "modifica: la finestra non si è chiusa"; fi
set +e; wait "$pid"; rc=$?; set -e
[ "$(cat "$tmp/out4")" = "Movimento modificato: serie G1 numero 40001 esercizio $esercizio" ] && [ $rc -eq 0 ] ||
  fail "modifica: '$(cat "$tmp/out4")' rc=$rc"
righe=$(grep -c "^zefaextra: replica non riuscita: " "$tmp/err4" || true)
[ "$righe" = 1 ] && grep -q "^zefaextra: replica non riuscita: Impossibile caricare il caricatore DB2.* — -DB2SOURCE s " \
  "$tmp/err4" || fail "modifica, standard error: '$(cat "$tmp/err4")'"
echo "ok"
