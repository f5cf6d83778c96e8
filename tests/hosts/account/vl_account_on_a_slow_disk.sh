#!/bin/sh
# vl_account on a disk that other programs keep busy, every sync of a file taking 4 s: a sign-in the
# program answered is on disk when it ends, however long that takes, so the next program run on
# the home finds the user signed in; the end says how long it waited; and only the file writer's
# thread waited for the disk (the main thread synced no file of its own). Arguments:
# vl_fake_account, vl_account, the slow-sync library (vl_slow_sync).
set -u
fake_account="$1"
account="$2"
slow_sync="$3"
dir=$(mktemp -d)
home="$dir/home"
account_pid=
trap 'kill $account_pid 2>/dev/null; rm -rf "$dir"' EXIT

# fail, wait_for_line
. "$(dirname "$0")/../run_steps.sh"

# The account fake stores its settings in the home on the same slow disk, and says so once they are
# there.
LD_PRELOAD="$slow_sync" VL_SLOW_SYNC_MS=4000 \
    "$fake_account" --port 0 --home "$home" --user alice:secret1 >"$dir/account.out" 2>&1 &
account_pid=$!
wait_for_line "$dir/account.out" "stored in the user defaults"

echo secret1 | LD_PRELOAD="$slow_sync" VL_SLOW_SYNC_MS=4000 VL_SYNC_LOG="$dir/syncs" \
    "$account" --home "$home" signin alice >"$dir/signin.out" 2>"$dir/signin.err" \
    || fail "signin: $(cat "$dir/signin.out" "$dir/signin.err")"
grep -q '^signin: {"result":true}' "$dir/signin.out" || fail "signin: $(cat "$dir/signin.out")"
[ -s "$dir/syncs" ] || fail "no sync was slowed: the library was not preloaded"
# The next program finds the user signed in.
"$account" --home "$home" profile >"$dir/profile.out" 2>/dev/null \
    || fail "the sign-in was lost: $(cat "$dir/profile.out")"
grep -q '^user: .*"userName":"alice"' "$dir/profile.out" || fail "profile: $(cat "$dir/profile.out")"
grep -q 'files waiting at the end were written in [0-9]* ms' "$dir/signin.err" \
    || fail "the end did not say how long it waited: $(cat "$dir/signin.err")"
grep '^main ' "$dir/syncs" | grep -v -E '\.(db|sqlite)(-wal|-journal)?$' \
    && fail "the main thread synced these files itself"

echo "vl_account on a slow disk: passed"
