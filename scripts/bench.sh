#!/usr/bin/env bash
# Builds the program and one benchmark for speed (a Release build in build-rel/, or in
# $QUILLET_BUILD_DIR) and runs the benchmark with the arguments given, for example
#   scripts/bench.sh ProgramRefreshBench            # the real program's refresh beside newsboat's
#   scripts/bench.sh RefreshBench --runs 5
# A benchmark that needs a display or a session bus starts its own (xvfb-run, dbus-run-session).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ $# -lt 1 ]; then
  echo "usage: $0 <Name>Bench [arguments]   (the benchmarks: $(cd "$root/bench" && ls *Bench.cpp | sed 's/\.cpp$//' | tr '\n' ' '))" >&2
  exit 2
fi
name="${1#bench_}"
shift
export QUILLET_BUILD_DIR="${QUILLET_BUILD_DIR:-$root/build-rel}"
# The benchmarks run the built program and its tools beside themselves.
CMAKE_BUILD_TYPE=Release "$root/scripts/build.sh" quillet quillet-feed-dump "bench_$name"
echo "bench_$name $* ($(uptime | sed 's/.*load/load/'))"
exec "$QUILLET_BUILD_DIR/bench/bench_$name" "$@"
