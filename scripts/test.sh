#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (windowed tests under a virtual display).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${QUILLET_BUILD_DIR:-$root/build}"
export NO_AT_BRIDGE=1
cd "$build"
# -noreset: by default the X server resets whenever its last client leaves, and a window test that
# connects during that reset cannot open the display.
exec dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --output-on-failure -j "$(nproc)" --timeout 900
