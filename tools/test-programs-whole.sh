#!/usr/bin/env bash
# Runs every test program of a build whole (all its tests in one process), a few at a time, each under a
# virtual display of its own, and lists the programs that fail. ctest runs each test in a process of its own, so
# this is what finds a test that leaves something behind for the next one.
#   tools/test-programs-whole.sh [build folder] [programs at once]
set -uo pipefail
if [ "${1:-}" = --one ]; then
  name="$(basename "$2")"
  # A display of its own: windows of two programs on one display take each other's input.
  if (cd "$3" && timeout 1800 xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" "$2" >"$3/Testing/whole/$name.log" 2>&1); then
    echo "passed $name"
  else
    echo "FAILED $name (log: $3/Testing/whole/$name.log)"
  fi
  exit 0
fi
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-${QUILLET_BUILD_DIR:-$root/build}}" && pwd)"
jobs="${2:-3}"
logs="$build/Testing/whole"
mkdir -p "$logs"
export NO_AT_BRIDGE=1
find "$build/tests" -maxdepth 1 -type f -executable -name 'test_*' | sort |
  dbus-run-session -- xargs -P "$jobs" -I{} "$0" --one {} "$build" | tee "$logs/summary.txt"
failed=$(grep -c '^FAILED' "$logs/summary.txt")
echo "$(grep -c '^passed' "$logs/summary.txt") passed, $failed failed"
[ "$failed" -eq 0 ]
