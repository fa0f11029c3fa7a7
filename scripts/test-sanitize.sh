#!/usr/bin/env bash
# Builds everything under AddressSanitizer (leak detection included) and UndefinedBehaviorSanitizer
# and runs every test as scripts/test.sh does, window tests included: with Clang 14 (the default, or
# `clang`) or GCC 12 (`gcc`), in a build folder of its own (build-asan-clang, build-asan-gcc; or
# $QUILLET_BUILD_DIR). A sanitizer's report, a leak at exit among them, fails the test program that
# made it; the leaks that third-party libraries leave are suppressed by sanitize/lsan-suppressions.txt,
# which every program of the build reads by itself. Waits get three times their bound unless
# QUILLET_TEST_TIME_FACTOR says otherwise: the sanitized programs run slower.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
compiler="${1:-clang}"
case "$compiler" in
  clang) cc=clang-14 cxx=clang++-14 packages=(clang-14 libclang-rt-14-dev) ;;
  gcc) cc=gcc-12 cxx=g++-12 packages=(g++-12) ;;
  *) echo "usage: $0 [clang|gcc]" >&2; exit 2 ;;
esac
build="${QUILLET_BUILD_DIR:-$root/build-asan-$compiler}"

"$root/scripts/install-deps.sh" "${packages[@]}"
# Configured once: a configured tree re-runs its configure step by itself when a build file changed.
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_CXX_COMPILER="$cxx" -DQUILLET_SANITIZE=address,undefined >/dev/null
fi
export QUILLET_BUILD_DIR="$build" CMAKE_BUILD_TYPE=RelWithDebInfo
export QUILLET_TEST_TIME_FACTOR="${QUILLET_TEST_TIME_FACTOR:-3}"
exec "$root/scripts/test.sh"
