#!/usr/bin/env bash
# The pack tool round trip: create, list, verify and extract give the files back byte for byte;
# a damaged pack fails verify; bad usage exits 2.
set -euo pipefail
pack="$1"
data="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"
cp "$data/system.mft" "$data/flare.mcv" "$data/p.tga" .
"$pack" create show.pak system.mft flare.mcv p.tga
"$pack" list show.pak | grep -q 'p.tga'
"$pack" verify show.pak
mkdir out
"$pack" extract show.pak out
for f in system.mft flare.mcv p.tga; do cmp "$f" "out/$f"; done
cp show.pak damaged.pak
printf '\xff' | dd of=damaged.pak bs=1 seek=100 conv=notrunc status=none
if "$pack" verify damaged.pak 2>/dev/null; then echo "a damaged pack passed verify" >&2; exit 1; fi
set +e
"$pack" frobnicate 2>/dev/null
status=$?
set -e
[ "$status" -eq 2 ] || { echo "bad usage exited $status, not 2" >&2; exit 1; }
echo "pack tool: round trip, damage and usage as expected"
