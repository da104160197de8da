# A private X server for one script, sourced by the scripts that drive real windows.
# xvfb_avvia DIR: starts Xvfb on a display number it picks itself (-displayfd), waits until
# the server answers, exports DISPLAY and clears the platform variables that would send Qt
# elsewhere; sets XPID. xvfb_ferma: stops it and waits for it, so that a next run never meets
# it on its way out. -noreset: the server must not reset when its last client leaves, or a
# connection that arrives during the reset is refused.
xvfb_avvia() {
  local cartella=$1
  Xvfb -displayfd 3 -noreset -screen 0 1024x768x24 -nolisten tcp 3>"$cartella/display" 2>/dev/null &
  XPID=$!
  for _ in $(seq 200); do [ -s "$cartella/display" ] && break; kill -0 "$XPID" 2>/dev/null || break; sleep 0.05; done
  [ -s "$cartella/display" ] || { echo "FALLITO: Xvfb non parte" >&2; return 1; }
  export DISPLAY=":$(cat "$cartella/display")"
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  for _ in $(seq 200); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
  xdpyinfo >/dev/null 2>&1 || { echo "FALLITO: Xvfb non risponde" >&2; return 1; }
}

xvfb_ferma() {
  if [ -n "${XPID:-}" ]; then kill "$XPID" 2>/dev/null || true; wait "$XPID" 2>/dev/null || true; fi
  XPID=
  unset DISPLAY
}
