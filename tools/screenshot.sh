#!/usr/bin/env bash
# Starts Quillet on a private virtual display with a throw-away home folder, waits for its main
# window, takes a screenshot of the display as a PNG and closes the program as File > Exit does.
#
#   tools/screenshot.sh [output.png] [argument for Quillet]
#
# QUILLET_BUILD_DIR chooses the build folder (default build/); SCREENSHOT_DELAY the seconds to let
# start-up settle once the window is up (default 2).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLET_BUILD_DIR:-$root/build}"
program="$build/bin/quillet"
out="$(realpath -m "${1:-quillet-screenshot.png}")"
arg="${2:-}"
[ -x "$program" ] || { echo "no program at $program: build first (scripts/build.sh)" >&2; exit 1; }
for tool in xvfb-run xwd xwininfo convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing $tool: install the packages of scripts/packages.txt" >&2; exit 1
  fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/runtime"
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
# The window is up once the display's root has a child window named Quillet.
for i in \$(seq 1 150); do
  if xwininfo -root -tree 2>/dev/null | grep -q '"Quillet"'; then break; fi
  kill -0 \$pid 2>/dev/null || { echo "Quillet ended before its window appeared" >&2; cat "$work/quillet.log" >&2; exit 1; }
  sleep 0.2
done
sleep "${SCREENSHOT_DELAY:-2}"
xwd -root -silent | convert xwd:- "$out"
kill -TERM \$pid
for i in \$(seq 1 100); do kill -0 \$pid 2>/dev/null || break; sleep 0.1; done
if kill -0 \$pid 2>/dev/null; then echo "Quillet did not close; killing it" >&2; kill -KILL \$pid; exit 1; fi
wait \$pid
INNER
chmod +x "$work/inner.sh"
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x800x24" "$work/inner.sh"
echo "$out"
