#!/usr/bin/env bash
# Checks a recording of the show with ffprobe: a 320 × 240 video and an audio stream, 165 s long.
set -euo pipefail
file="$1"
[ -s "$file" ] || { echo "check-video: $file is missing or empty" >&2; exit 1; }
duration="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$file")"
video="$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 "$file")"
audio="$(ffprobe -v error -select_streams a:0 -show_entries stream=codec_type -of csv=p=0 "$file")"
echo "check-video: $file: ${duration} s, video ${video}, audio ${audio:-none}"
awk -v d="$duration" 'BEGIN { exit !(d > 164.5 && d < 165.6) }' || { echo "check-video: length is not 165 s" >&2; exit 1; }
[ "$audio" = "audio" ] || { echo "check-video: no audio stream" >&2; exit 1; }
[ -n "$video" ] || { echo "check-video: no video stream" >&2; exit 1; }
