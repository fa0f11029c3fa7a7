#!/usr/bin/env python3
"""quillet-feed-dump: one JSON line per file, good feeds read back, broken input reported, never a crash."""
import json
import os
import subprocess
import sys
import tempfile

tool, data = sys.argv[1], sys.argv[2]
failures = []


def time_factor():
    """QUILLET_TEST_TIME_FACTOR as the C++ tests read it: 1 unless a number from 1 to 1000."""
    try:
        factor = float(os.environ.get("QUILLET_TEST_TIME_FACTOR", "1"))
    except ValueError:
        return 1.0
    return factor if 1.0 <= factor <= 1000.0 else 1.0


def check(cond, what):
    if not cond:
        failures.append(what)


with tempfile.TemporaryDirectory() as home:
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_DATA_HOME=home + "/.local/share",
               XDG_RUNTIME_DIR=home, QUILLET_CREDENTIAL_STORE="file")
    garbage = os.path.join(home, "garbage.bin")
    with open(garbage, "wb") as f:
        f.write(bytes(range(256)) * 64)
    files = [os.path.join(data, n) for n in ("rss2.xml", "rdf.xml", "atom03.xml", "rss091.xml", "broken.xml",
                                              "notfeed.html")]
    files += [garbage, os.path.join(home, "missing.xml")]
    run = subprocess.run([tool] + files, env=env, capture_output=True, text=True,
                         timeout=120 * time_factor())
    check(run.returncode in (0, 1), "exit code %d: %s" % (run.returncode, run.stderr[-500:]))
    lines = [json.loads(line) for line in run.stdout.splitlines() if line.strip()]
    check(len(lines) == len(files), "one line per file: %d lines for %d files" % (len(lines), len(files)))
    by_name = {os.path.basename(entry["file"]): entry for entry in lines}
    for name, fmt in (("rss2.xml", "rss"), ("rdf.xml", "rdf"), ("atom03.xml", "atom"), ("rss091.xml", "rss")):
        entry = by_name.get(name, {})
        check(entry.get("ok") is True, name + " read")
        check(entry.get("format") == fmt, "%s format %r" % (name, entry.get("format")))
        check(len(entry.get("items", [])) > 0, name + " has items")
        for item in entry.get("items", []):
            check(item["guid"] != "", name + ": every stored item has a GUID")
            date = item["pubDate"]
            check(date == "" or (len(date) == 20 and date.endswith("Z")), name + ": ISO 8601 UTC date " + date)
    for name in ("broken.xml", "notfeed.html", "garbage.bin", "missing.xml"):
        entry = by_name.get(name, {})
        check(entry.get("ok") is False and entry.get("error"), name + " reported as not read")
    check(run.returncode == 1, "exit 1 when some file could not be read")

if failures:
    print("FAILED:\n  " + "\n  ".join(failures))
    sys.exit(1)
print("1 passed, 0 failed")
