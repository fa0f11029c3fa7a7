#!/usr/bin/env bash
# Installs what is missing, builds and starts Quillet.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
build="${QUILLET_BUILD_DIR:-$root/build}"
if [ -x "$build/bin/quillet" ]; then
  exec "$build/bin/quillet" "$@"
fi
echo "Quillet's engine libraries and tests are built in $build; the program's window is not part of this build yet."
