#!/usr/bin/env bash
# The pack tool round trip: create, list, verify and extract give the files back byte for byte;
# a damaged pack fails verify; bad usage exits 2. Every failure (a file size limit, a full
# device, a kill, a missing input, a clash of entry names) exits 1 with a message and leaves the
# pack that was there byte for byte.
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

fail() {
    echo "$*" >&2
    exit 1
}
# Runs the tool expecting exit 1 and a message on stderr containing $1.
expect_failure() {
    local wanted="$1" status
    shift
    set +e
    "$@" 2>err.txt
    status=$?
    set -e
    [ "$status" -eq 1 ] || fail "$* exited $status, not 1: $(cat err.txt)"
    grep -qF -- "$wanted" err.txt || fail "$* said \"$(cat err.txt)\", not \"$wanted\""
}
# No temporary of a write-and-rename is left in directory $1.
no_temporaries() {
    if ls -A "$1" | grep -q '^\..*\.[A-Za-z0-9]\{6\}$'; then fail "temporaries left in $1: $(ls -A "$1")"; fi
}
cp show.pak show.old

# A file size limit reached while adding, and while extracting.
head -c 4000000 /dev/urandom > big.bin
blocks=$(( $(stat -c %s show.pak) / 512 + 8 ))
expect_failure "Error writing" bash -c "ulimit -f $blocks; exec \"$pack\" add show.pak big.bin"
cmp show.pak show.old || fail "a failed add changed the pack"
no_temporaries .
"$pack" create big.pak big.bin p.tga
mkdir limited
echo "the old file" > limited/big.bin
expect_failure "Error writing" bash -c "ulimit -f 64; exec \"$pack\" extract big.pak limited"
[ "$(cat limited/big.bin)" = "the old file" ] || fail "a failed extract changed a file that was there"
no_temporaries limited

# A device that takes no bytes, as pack and as output.
expect_failure "/dev/full" "$pack" create /dev/full p.tga
[ -c /dev/full ] || fail "/dev/full was replaced"
expect_failure "Error writing" bash -c "exec \"$pack\" list show.pak > /dev/full"

# A missing input: nothing is committed, the old pack (or no pack) stays.
expect_failure "could not be opened" "$pack" create show.pak system.mft missing.bmp p.tga
cmp show.pak show.old || fail "a failed create changed the pack"
expect_failure "could not be opened" "$pack" add show.pak big.bin missing.bmp
cmp show.pak show.old || fail "a failed add changed the pack"
expect_failure "could not be opened" "$pack" create fresh.pak p.tga missing.bmp
[ ! -e fresh.pak ] || fail "a failed create left a pack"
no_temporaries .

# A kill, and a termination, while a large file is being added: either the add was complete or
# the pack is the old one. SIGKILL leaves the temporary behind; SIGTERM removes it.
head -c 150000000 /dev/zero > huge.bin
for signal in KILL TERM; do
    "$pack" add show.pak huge.bin &
    adder=$!
    for _ in $(seq 1000); do
        ls -A | grep -q '^\.show\.pak\.' && break
        sleep 0.01
    done
    kill -"$signal" "$adder" 2>/dev/null || true
    wait "$adder" 2>/dev/null || true
    if cmp -s show.pak show.old; then
        if [ "$signal" = KILL ]; then
            ls -A | grep -q '^\.show\.pak\.' || fail "no temporary: the SIGKILL came before the add began"
            rm -f .show.pak.*
        fi
    else
        echo "the add finished before SIG$signal" >&2
        "$pack" verify show.pak > /dev/null
        cp show.old show.pak
    fi
    no_temporaries .
done
rm -f huge.bin

# Entry names made by another program: renames entry $2 (from 0) of pack $1 to $3 and seals the
# checksum again (gzip's trailer carries the CRC-32 of its input).
rename_entry() {
    local size count at
    size=$(stat -c %s "$1")
    count=$(od -An -tu4 -j30 -N4 "$1" | tr -d ' ')
    at=$((size - 4 - 136 * count + 136 * $2))
    { printf '%s' "$3"; head -c $((128 - ${#3})) /dev/zero; } | dd of="$1" bs=1 seek="$at" conv=notrunc status=none
    tail -c +39 "$1" | gzip -c | tail -c 8 | head -c 4 | dd of="$1" bs=1 seek=34 conv=notrunc status=none
}
echo a > a
echo ab > ab
"$pack" create file-then-directory.pak a ab
rename_entry file-then-directory.pak 1 a/b
"$pack" create directory-then-file.pak ab a
rename_entry directory-then-file.pak 0 a/b
for clash in file-then-directory directory-then-file; do
    mkdir "out-$clash"
    [ "$clash" = file-then-directory ] && name=a/b || name=a
    expect_failure "entry $name" "$pack" extract "$clash.pak" "out-$clash"
    no_temporaries "out-$clash"
done
"$pack" create unsafe.pak a ab p.tga
rename_entry unsafe.pak 0 "$work/escaped"
rename_entry unsafe.pak 1 ../escaped-too
mkdir out-unsafe
expect_failure "unsafe entry name" "$pack" extract unsafe.pak out-unsafe
[ ! -e "$work/escaped" ] && [ ! -e escaped-too ] || fail "an entry was written outside the target directory"
cmp p.tga out-unsafe/p.tga
echo "pack tool: round trip, damage, usage and failures as expected"
