#!/usr/bin/env bash
# Installs what is missing, builds the program (only what it needs) and starts it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" quillet
build="${QUILLET_BUILD_DIR:-$root/build}"
exec "$build/bin/quillet" "$@"
