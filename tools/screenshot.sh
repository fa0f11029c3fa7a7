#!/usr/bin/env bash
# Starts Quillet on a private virtual display with a throw-away home folder, waits until its main
# window (not the splash before it) is shown and drawn, takes a screenshot of the display as a PNG
# and closes the program as File > Exit does.
#
#   tools/screenshot.sh [output.png] [argument for Quillet]
#
# QUILLET_BUILD_DIR chooses the build folder (default build/); SCREENSHOT_DELAY adds seconds to wait
# once the window is drawn (default 0); SCREENSHOT_TIMEOUT bounds the wait for the drawn window
# (default 90 seconds). SCREENSHOT_PROFILE names a folder copied into the throw-away home before the
# start (a prepared channels list and settings); SCREENSHOT_ACTIONS is a shell command run once the
# window is drawn, before the picture is taken (SCREENSHOT_WINDOW holds the window's id).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLET_BUILD_DIR:-$root/build}"
program="$build/bin/quillet"
out="$(realpath -m "${1:-quillet-screenshot.png}")"
arg="${2:-}"
[ -x "$program" ] || { echo "no program at $program: build first (scripts/build.sh)" >&2; exit 1; }
for tool in xvfb-run xwd xwininfo xprop convert md5sum; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool: install the packages of scripts/packages.txt" >&2; exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime"
if [ -n "${SCREENSHOT_PROFILE:-}" ]; then cp -a "$SCREENSHOT_PROFILE/." "$work/home/"; fi
chmod 700 "$work/runtime"

cat > "$work/inner.sh" <<INNER
#!/usr/bin/env bash
set -u
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/runtime" NO_AT_BRIDGE=1
export FIREBIRD_LOCK="$work/firebird" FIREBIRD_TMP="$work/firebird"
mkdir -p "$work/firebird"
"$program" ${arg:+"$arg"} >"$work/quillet.log" 2>&1 &
pid=\$!
ended() { echo "Quillet ended before its window was drawn" >&2; cat "$work/quillet.log" >&2; exit 1; }
# The program's own main window: a top-level window of its process, of the normal kind (the splash
# is a utility window), mapped on the display.
main_window() {
  xwininfo -root -children 2>/dev/null | awk '/^ +0x/ {print \$1}' | while read -r id; do
    [ "\$(xprop -id "\$id" _NET_WM_PID 2>/dev/null | awk '{print \$3}')" = "\$pid" ] || continue
    xprop -id "\$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q '_NET_WM_WINDOW_TYPE_NORMAL' || continue
    xwininfo -id "\$id" 2>/dev/null | grep -q 'Map State: IsViewable' || continue
    echo "\$id"
    break
  done
}
deadline=\$((SECONDS + ${SCREENSHOT_TIMEOUT:-90}))
window=""
while [ -z "\$window" ]; do
  kill -0 \$pid 2>/dev/null || ended
  [ \$SECONDS -lt \$deadline ] || { echo "no main window within ${SCREENSHOT_TIMEOUT:-90} s" >&2; kill -KILL \$pid; exit 1; }
  sleep 0.2
  window="\$(main_window)"
done
# Drawn: the window's picture is not of one colour, and stays the same over two looks in a row
# (the header's web page and the lists fill in after the window is mapped).
capture() { xwd -id "\$window" -silent > "$work/window.xwd" 2>/dev/null; }
same=0
last=""
while [ \$same -lt 2 ]; do
  kill -0 \$pid 2>/dev/null || ended
  [ \$SECONDS -lt \$deadline ] || { echo "the main window was not drawn within ${SCREENSHOT_TIMEOUT:-90} s" >&2; break; }
  sleep 0.7
  capture || continue
  spread="\$(convert xwd:"$work/window.xwd" -format '%[fx:standard_deviation]' info: 2>/dev/null || echo 0)"
  sum="\$(md5sum < "$work/window.xwd")"
  if awk -v s="\$spread" 'BEGIN { exit !(s > 0.01) }' && [ "\$sum" = "\$last" ]; then
    same=\$((same + 1))
  else
    same=0
  fi
  last="\$sum"
done
if [ -n "\${SCREENSHOT_ACTIONS:-}" ]; then SCREENSHOT_WINDOW="\$window" bash -c "\$SCREENSHOT_ACTIONS"; fi
sleep "${SCREENSHOT_DELAY:-0}"
xwd -root -silent | convert xwd:- "$out"
kill -TERM \$pid
for i in \$(seq 1 300); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
if kill -0 \$pid 2>/dev/null; then echo "Quillet did not close within 30 s; killing it" >&2; kill -KILL \$pid; exit 1; fi
wait \$pid
INNER
chmod +x "$work/inner.sh"
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$work/inner.sh"
echo "$out"
