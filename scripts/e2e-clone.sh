#!/usr/bin/env bash
# End-to-end check of a fresh checkout: clones this repository into a temporary directory,
# runs ./test there and checks that its closing summary reports every test passed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
git clone -q "$here" "$work/brisas"
cd "$work/brisas"
log="$work/test.log"
if ! ./test 2>&1 | tee "$log"; then
  echo "e2e: ./test failed in a fresh clone" >&2
  exit 1
fi
if ! grep -Eq '^100% tests passed, 0 tests failed out of [1-9][0-9]*' "$log"; then
  echo "e2e: ./test did not end with a full ctest pass" >&2
  exit 1
fi
echo "e2e: a fresh clone builds and passes every test"
