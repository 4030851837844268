#!/usr/bin/env bash
# End-to-end check of ./run without a display: it must render the whole show to brisas.mp4,
# 165 seconds of video with a sound track.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
rm -f brisas.mp4
env -u DISPLAY -u WAYLAND_DISPLAY ./run "$@"
scripts/check-video.sh brisas.mp4
