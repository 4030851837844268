#!/usr/bin/env bash
# Installs a build tree into a temporary prefix and runs the installed program from another
# directory: it must find its data in share/brisas/ beside bin/.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/brisas share/brisas/brisas.it share/brisas/system.mft share/applications/brisas.desktop \
         share/man/man6/brisas.6; do
  [ -e "$prefix/$f" ] || { echo "check-install: $f was not installed" >&2; exit 1; }
done
cd /
"$prefix/bin/brisas" --bench --fps 1 --seed 1 >"$prefix/bench.txt"
grep -q '^start-up (resources loaded)' "$prefix/bench.txt" || { echo "check-install: the installed show did not run" >&2; exit 1; }
"$prefix/bin/brisas" --version
