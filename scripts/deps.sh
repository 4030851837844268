#!/usr/bin/env bash
# Installs the Debian packages Brisas needs: `deps.sh play` what building and playing need (./run),
# `deps.sh test` that plus the test, benchmark and fuzzing tools (./test).
set -euo pipefail

play=(
  build-essential cmake pkg-config
  libsdl2-dev libopenmpt-dev libjpeg62-turbo-dev libpng-dev zlib1g-dev
  libgl-dev libgl1-mesa-dri ffmpeg
)
test=(
  libpixman-1-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth x11-apps sox imagemagick netpbm
  clang libclang-rt-14-dev
)

case "${1:-test}" in
  play) packages=("${play[@]}") ;;
  test) packages=("${play[@]}" "${test[@]}") ;;
  *) echo "usage: scripts/deps.sh play|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "deps: installing ${missing[*]}" >&2
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
else
  echo "deps: missing packages; run:" >&2
  echo "  sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
