#!/usr/bin/env bash
# A screenshot of Quillet at work: a throw-away profile whose channels list names three channels
# served on 127.0.0.1 (tools/loopback_feeds.py), refreshed with Refresh Channels (F5) so that the
# channel tree shows their counts, with the Transfers pane open while a video downloads.
#
#   tools/screenshot-channels.sh [output.png]
#
# Needs xdotool besides what tools/screenshot.sh needs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(realpath -m "${1:-quillet-channels.png}")"
command -v xdotool >/dev/null || { echo "missing xdotool: install the packages of scripts/packages.txt" >&2; exit 1; }

work="$(mktemp -d)"
server=""
cleanup() { [ -n "$server" ] && kill "$server" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT

python3 "$root/tools/loopback_feeds.py" "$work/port" &
server=$!
for _ in $(seq 1 100); do [ -s "$work/port" ] && break; sleep 0.1; done
[ -s "$work/port" ] || { echo "the loopback server did not start" >&2; exit 1; }
base="http://127.0.0.1:$(cat "$work/port")"

profile="$work/profile"
mkdir -p "$profile/.local/share/Quillet" "$profile/.config/quillet"
cat > "$profile/.local/share/Quillet/Quillet.opml" <<OPML
<?xml version="1.0" encoding="UTF-8"?>
<opml version="1.1"><head><title>Quillet Feeds</title></head><body>
  <outline text="Shows">
    <outline text="" xmlUrl="$base/video.xml"/>
    <outline text="" xmlUrl="$base/audio.xml"/>
  </outline>
  <outline text="" xmlUrl="$base/news.xml"/>
</body></opml>
OPML
# Refresh Channels downloads new media too (mode 3), one video at a time.
cat > "$profile/.config/quillet/Quillet.conf" <<CONF
[Software/Brackwood/Quillet/Settings]
DownloadStrategy=3
FeedDownloadLimit=1
MaxDownloads=1
CONF

# Over the window: F5 refreshes the channels; View > Transfers opens the Transfers pane.
actions='xdotool mousemove --window "$SCREENSHOT_WINDOW" 300 300; sleep 0.5; xdotool key F5; sleep 4;
xdotool key alt+v; sleep 0.7; xdotool key t; sleep 0.3; xdotool key Return; sleep 4'

export QUILLET_ONLINE=1 no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY
SCREENSHOT_PROFILE="$profile" SCREENSHOT_ACTIONS="$actions" bash "$root/tools/screenshot.sh" "$out"
