#!/usr/bin/env bash
# The component as an integrator and an administrator get it: builds the Debian packages from
# a copy of the sources, checks them with lintian, extracts them into a temporary root and
# uses nothing else from there on. The three examples (C through pkg-config, C++ through
# find_package, Python through ctypes) are built against that root and run without a display
# and under a private X server; pandexd from the root answers on loopback and stops on
# SIGTERM; its unit passes systemd-analyze verify. Needs no standard input and no display.
# ZEFA_PACCHETTI=DIR keeps the built packages (not their debug symbols) in DIR.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/installa-dipendenze.sh
SORGENTI=$PWD
JOBS=${ZEFA_JOBS:-$(nproc)}

tmp=$(mktemp -d)
source scripts/xvfb-privato.sh
cleanup() {
  xvfb_ferma
  if [ -n "${HPID:-}" ]; then kill "$HPID" 2>/dev/null || true; wait "$HPID" 2>/dev/null || true; fi
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FALLITO: $*" >&2; exit 1; }
passo() { echo "-- $*"; }

# 1. The packages, built from a copy: the build leaves its files beside the sources, and the
#    work tree must stay as it is. The copy holds the work tree's files that git knows of
#    (a file deleted in the work tree is left out), not build folders.
passo "pacchetti"
mkdir -p "$tmp/sorgenti"
git ls-files -z --cached --others --exclude-standard |
  while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
  tar --null -T - -cf - | tar -xf - -C "$tmp/sorgenti"
versione_cmake=$(sed -n 's/^project(ZefaExtra VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
versione_deb=$(cd "$tmp/sorgenti" && dpkg-parsechangelog -S Version)
[ "$versione_cmake" = "$versione_deb" ] ||
  fail "debian/changelog dice $versione_deb, CMakeLists.txt $versione_cmake: aggiungere una voce al changelog"
(
  cd "$tmp/sorgenti"
  DEB_BUILD_OPTIONS="parallel=$JOBS noautodbgsym" dpkg-buildpackage -b -us -uc >"$tmp/pacchetti.log" 2>&1
) || { tail -n 40 "$tmp/pacchetti.log" >&2; fail "dpkg-buildpackage"; }
changes=$(ls "$tmp"/zefaextra_*.changes)
ls "$tmp"/*.deb | xargs -n1 basename
if [ -n "${ZEFA_PACCHETTI:-}" ]; then
  mkdir -p "$ZEFA_PACCHETTI"
  for deb in "$tmp"/*.deb; do case $deb in *-dbgsym_*) ;; *) cp "$deb" "$ZEFA_PACCHETTI"/ ;; esac; done
fi

# 2. lintian: no error and no warning (the explained exceptions are in debian/*.lintian-overrides).
passo "lintian"
lintian --fail-on error,warning "$changes" || fail "lintian"

# 3. The root: the packages' files and nothing else.
radice=$tmp/radice
for deb in "$tmp"/*.deb; do
  case $deb in *-dbgsym_*) ;; *) dpkg-deb -x "$deb" "$radice" ;; esac
done
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
librerie=$radice/usr/lib/$multiarch
[ -e "$librerie/libzefaextra.so.1" ] || fail "libzefaextra.so.1 non è nei pacchetti"

# 4. The examples, built against the root only: pkg-config sees only the root's files, CMake
#    is pointed at the root's package, and the build tree is not in any path.
passo "esempi"
cp -r "$SORGENTI/examples" "$tmp/esempi"
# The root's libraries for the dynamic loader, and for the linker, which follows
# libzefaextra's own needs (libpandex.so.1) along this path when they are not in the system.
export LD_LIBRARY_PATH=$librerie
PKG_CONFIG_LIBDIR=$librerie/pkgconfig PKG_CONFIG_PATH= make -s -C "$tmp/esempi/c" >/dev/null
cmake -S "$tmp/esempi/cpp" -B "$tmp/esempi/cpp/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$radice/usr" -DZefaExtra_DIR="$librerie/cmake/ZefaExtra" \
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF >"$tmp/cmake-esempio.log" ||
  { cat "$tmp/cmake-esempio.log" >&2; fail "configurazione dell'esempio C++"; }
cmake --build "$tmp/esempi/cpp/build" >/dev/null
for programma in "$tmp/esempi/c/esempio-c" "$tmp/esempi/cpp/build/esempio-cpp"; do
  trovata=$(ldd "$programma" | sed -n 's/.*libzefaextra.so.1 => \([^ ]*\).*/\1/p')
  [ "$trovata" = "$librerie/libzefaextra.so.1" ] || fail "$(basename "$programma") usa '$trovata'"
done
ESEMPI=("$tmp/esempi/c/esempio-c" "$tmp/esempi/cpp/build/esempio-cpp" "$tmp/esempi/python/esempio.py")
# No user configuration of the machine may reach the calls.
: >"$tmp/pandex.conf"
export PANDEX_CONFIG=$tmp/pandex.conf ZEFAEXTRA_CONFIG=$tmp/pandex.conf

# Checks an example's output: the result first, then an empty account.
controlla_uscita() {
  local nome=$1 uscita=$2
  [ "$(sed -n 1p <<<"$uscita")" = "risultato: error" ] &&
    [ "$(sed -n 2p <<<"$uscita")" = "registrazioni: 0" ] &&
    [ "$(sed -n 3p <<<"$uscita")" = "replica: non richiesta" ] || fail "$nome: '$uscita'"
}

# 4a. No display at all: the call ends at once with "error", saying why, no window.
for esempio in "${ESEMPI[@]}"; do
  nome=$(basename "$esempio")
  uscita=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$esempio" "-D 504 -H 127.0.0.1:1 /I" \
    2>"$tmp/errori" </dev/null) || fail "$nome senza display: stato $?"
  controlla_uscita "$nome senza display" "$uscita"
  grep -q "nessun display" "$tmp/errori" || fail "$nome senza display: $(cat "$tmp/errori")"
  echo "$nome, senza display: $(head -n 1 <<<"$uscita")"
done

# 4b. A private X server: the string ends with an option without its value, so the call
#     reads it, refuses it with one box (no movement window) and returns "error" once the
#     box is answered with Return.
xvfb_avvia "$tmp" || exit 1
box() {
  for _ in $(seq 400); do
    id=$(xdotool search --onlyvisible --name '^ZefaExtra$' 2>/dev/null | tail -n 1 || true)
    [ -n "$id" ] && { echo "$id"; return 0; }
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.05
  done
  return 1
}
for esempio in "${ESEMPI[@]}"; do
  nome=$(basename "$esempio")
  "$esempio" "-D 504 -H 127.0.0.1:1 /I -D" >"$tmp/uscita" 2>"$tmp/errori" </dev/null &
  pid=$!
  id=$(box "$pid") || { kill "$pid" 2>/dev/null || true; fail "$nome: nessun box ($(cat "$tmp/errori"))"; }
  xdotool windowfocus --sync "$id" key Return
  wait "$pid" || fail "$nome: stato $?"
  controlla_uscita "$nome" "$(cat "$tmp/uscita")"
  echo "$nome, \"-D 504 -H 127.0.0.1:1 /I -D\": $(head -n 1 "$tmp/uscita")"
done
xvfb_ferma

# 5. pandexd from the root, with the packaged configuration: the flags move its store, port
#    and token into the temporary folder. It must answer with the token, refuse without it,
#    and stop cleanly on SIGTERM.
passo "pandexd"
( umask 077; od -An -vtx1 -N32 /dev/urandom | tr -d ' \n' >"$tmp/token"; echo >>"$tmp/token" )
"$radice/usr/sbin/pandexd" --config "$radice/etc/pandexd/pandexd.conf" --dati "$tmp/dati" \
  --file-token "$tmp/token" --porta 0 --file-porta "$tmp/porta" </dev/null 2>"$tmp/pandexd.log" &
HPID=$!
for _ in $(seq 400); do [ -s "$tmp/porta" ] && break; kill -0 "$HPID" 2>/dev/null || break; sleep 0.05; done
[ -s "$tmp/porta" ] || fail "pandexd non è in ascolto: $(cat "$tmp/pandexd.log")"
url="http://127.0.0.1:$(cat "$tmp/porta")/pandex/v1/stato"
risposta=$(curl -sS --max-time 10 -H "@"<(printf 'Authorization: Bearer %s\n' "$(cat "$tmp/token")") "$url")
[[ "$risposta" == *'"protocollo": 1'* ]] || fail "pandexd risponde '$risposta'"
codice=$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' "$url")
[ "$codice" = 401 ] || fail "pandexd senza token: $codice"
kill -TERM "$HPID"
stato=0; wait "$HPID" || stato=$?
HPID=
[ "$stato" -eq 0 ] && grep -q "arrestato" "$tmp/pandexd.log" || fail "pandexd alla fermata: stato $stato"
echo "pandexd: $risposta con il token, $codice senza, fermato da SIGTERM"

# 6. The unit as systemd reads it: systemd-analyze verify wants the program where ExecStart
#    says, so a copy names the root's; the manual page is looked up in the root. verify only
#    warns about a value it cannot parse: any line it prints fails the step.
passo "systemd-analyze verify"
unita=$radice/lib/systemd/system/pandexd.service
for riga in User=pandexd StateDirectory=pandexd StateDirectoryMode=0700 ProtectSystem=strict ProtectHome=yes \
  NoNewPrivileges=yes PrivateTmp=yes ReadWritePaths=/var/lib/pandexd; do
  grep -qx "$riga" "$unita" || fail "pandexd.service: manca $riga"
done
mkdir -p "$tmp/unita"
sed "s|^ExecStart=/usr/sbin/pandexd |ExecStart=$radice/usr/sbin/pandexd |" "$unita" >"$tmp/unita/pandexd.service"
grep -q "^ExecStart=$radice/" "$tmp/unita/pandexd.service" || fail "pandexd.service: ExecStart inatteso"
verifica=$(MANPATH=$radice/usr/share/man systemd-analyze verify "$tmp/unita/pandexd.service" 2>&1) ||
  fail "systemd-analyze verify: $verifica"
[ -z "$verifica" ] || fail "systemd-analyze verify: $verifica"
echo "pandexd.service: verificata"
echo "ok"
