#!/bin/sh
# Runs the gallery twice: every picture the manifest names exists, every PNG is in the manifest,
# and the two runs wrote the same bytes.
set -eu
gallery=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gallery" "$work/a" >/dev/null
"$gallery" "$work/b" >/dev/null
python3 - "$work/a" <<'PY'
import json, os, sys
folder = sys.argv[1]
manifest = json.load(open(os.path.join(folder, "manifest.json")))
named = [entry["file"] for entry in manifest]
assert named, "the manifest lists no picture"
assert len(named) == len(set(named)), "a file is listed twice"
for entry in manifest:
    for key in ("file", "panel", "state", "width", "height", "accessibility"):
        assert key in entry, f"{entry.get('file')}: no {key}"
    path = os.path.join(folder, entry["file"])
    with open(path, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n", f"{entry['file']} is not a PNG"
pngs = sorted(name for name in os.listdir(folder) if name.endswith(".png"))
assert pngs == sorted(named), f"pictures not in the manifest: {sorted(set(pngs) - set(named))}"
page = open(os.path.join(folder, "index.html")).read()
for name in named:
    assert name in page, f"{name} is not on the index page"
PY
diff -r "$work/a" "$work/b" >/dev/null || { echo "two runs of the gallery differ" >&2; exit 1; }
echo "gallery: $(ls "$work/a" | grep -c '\.png$') pictures, identical over two runs"
