#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (windowed tests under a virtual display).
#
# QUILLET_TEST_TIME_FACTOR (default 1) multiplies the bound of every wait in the tests: raise it on a
# slow or busy machine (a wait ends as soon as what it waits for happens, so a higher factor only
# lengthens a run that would fail). QUILLET_TEST_WINDOW_SLOTS sets how many window tests (nearly all
# of which start WebKit's web processes) run at once; the default grows with the cores.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
start=$SECONDS
duration() { printf '%d min %02d s' $(($1 / 60)) $(($1 % 60)); }

"$root/scripts/install-deps.sh" || exit
"$root/scripts/build.sh" || exit
build="${QUILLET_BUILD_DIR:-$root/build}"
built=$SECONDS

export NO_AT_BRIDGE=1
export QUILLET_TEST_TIME_FACTOR="${QUILLET_TEST_TIME_FACTOR:-1}"
cores="$(nproc)"
# ctest's limit for the tests that set none of their own follows the factor as the waits inside them do
# (a factor the tests ignore, below 1, above 1000 or not a number, counts as 1). The test programs set
# their own, 600 s, and write a record of what they were doing at 480 s (cmake/QuilletTargets.cmake).
limit="$(awk -v f="$QUILLET_TEST_TIME_FACTOR" 'BEGIN { if (f !~ /^[0-9]*\.?[0-9]+$/ || f < 1 || f > 1000) f = 1; printf "%d", 900 * f }')"
slots="${QUILLET_TEST_WINDOW_SLOTS:-$((cores / 4 > 0 ? (cores / 4 < 3 ? cores / 4 : 3) : 1))}"
cat >"$build/window-slots.json" <<EOF
{"version": {"major": 1, "minor": 0}, "local": [{"window": [{"id": "display", "slots": $slots}]}]}
EOF

cd "$build" || exit
log="$build/Testing/test-run.log"
mkdir -p "$(dirname "$log")"
# -noreset: by default the X server resets whenever its last client leaves, and a window test that
# connects during that reset cannot open the display.
dbus-run-session -- xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
  ctest --output-on-failure -j "$cores" --timeout "$limit" --resource-spec-file "$build/window-slots.json" \
  2>&1 | tee "$log"
rc=${PIPESTATUS[0]}

echo
echo "test.sh: build $(duration $((built - start))), tests $(duration $((SECONDS - built))), total $(duration $((SECONDS - start)))" \
  "(QUILLET_TEST_TIME_FACTOR=$QUILLET_TEST_TIME_FACTOR, $cores cores, $slots window slots)"
# ctest's closing summary stays the last line of the run.
grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -1
exit "$rc"
