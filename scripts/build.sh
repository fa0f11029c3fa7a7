#!/usr/bin/env bash
# Configures and builds Quillet into build/ (or $QUILLET_BUILD_DIR): everything, or only the targets
# named as arguments (scripts/run.sh builds only the program). QUILLET_BUILD_JOBS sets how many compile
# jobs run at once (default: one a core).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUILLET_BUILD_DIR:-$root/build}"
type="${CMAKE_BUILD_TYPE:-RelWithDebInfo}"
# Checkouts side by side share the compiler cache (paths are hashed relative to their common parent).
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$root")}" CCACHE_NOHASHDIR=1
# A configured tree re-runs its configure step by itself when a build file changed: configure only a
# new tree, or one of another build type.
if [ ! -f "$build/build.ninja" ] || ! grep -qx "CMAKE_BUILD_TYPE:STRING=$type" "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
fi
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build "$build" -j "${QUILLET_BUILD_JOBS:-$(nproc)}" "${targets[@]}"
