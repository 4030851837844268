#!/usr/bin/env bash
# A 30-second live run as a viewer's desktop gives it: the release build, under Xvfb at 1920 x 1080,
# sound through SDL's disk driver (a device that takes samples in real time), with --stats. The run
# starts at 135 s, so the last 30 s of the show play (the frames before are computed, not shown).
# Fails when 1 % or more of the frames came late. Extra arguments go to the program.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
if [ ! -x build/brisas ] || [ "${BRISAS_REBUILD:-1}" = 1 ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release -j 4 --target brisas brisas-data >/dev/null
fi
# Xvfb has no GPU: Mesa's software rasteriser scales each present, by default over a thread per
# core, and on a busy machine one descheduled thread holds the frame back. One thread is steadier.
export LP_NUM_THREADS="${LP_NUM_THREADS:-0}"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null \
  xvfb-run -a -s "-screen 0 1920x1080x24" \
  build/brisas --data build/data --from 135000 --stats "$@" 2>/dev/null | tee "$out"
late="$(sed -n 's/^late frames: [0-9]* of [0-9]* (\([0-9.]*\) %).*/\1/p' "$out")"
if [ -z "$late" ]; then
  echo "live-stats: no figures from the run" >&2
  exit 1
fi
if awk -v l="$late" 'BEGIN { exit !(l < 1.0) }'; then
  echo "live-stats: late frames $late % (under 1 %): ok"
else
  echo "live-stats: late frames $late % (1 % or more): FAILED" >&2
  exit 1
fi
