#!/bin/sh
# vl_cloud end to end, the way a person tries it: the standalone account and file-sync fakes on
# free ports, a home signed in with vl_account, then the cloud folder through vl_cloud. Arguments:
# vl_fake_account, vl_account, vl_fake_filesync, vl_cloud.
set -u
fake_account="$1"
account="$2"
fake_filesync="$3"
cloud="$4"
dir=$(mktemp -d)
home="$dir/home"
account_pid=
filesync_pid=
trap 'kill $account_pid $filesync_pid 2>/dev/null; rm -rf "$dir"' EXIT

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Waits (at most 30 s) until the file holds a line matching the pattern.
wait_for_line() {
    tries=0
    until grep -q "$2" "$1" 2>/dev/null; do
        tries=$((tries + 1))
        [ $tries -lt 600 ] || fail "no \"$2\" in $1"
        sleep 0.05
    done
}

"$fake_account" --port 0 --home "$home" --user alice:secret1 >"$dir/account.out" 2>&1 &
account_pid=$!
wait_for_line "$dir/account.out" "stored in the user defaults"
echo secret1 | "$account" --home "$home" signin alice >"$dir/signin.out" 2>/dev/null \
    || fail "signin: $(cat "$dir/signin.out")"

"$cloud" --home "$home" filesync-user "$dir/filesync-user" >/dev/null 2>&1 || fail "filesync-user"
[ "$(stat -c %a "$dir/filesync-user")" = 600 ] || fail "the user file is readable by others"
"$fake_filesync" --port 0 --user "$(cat "$dir/filesync-user")" >"$dir/filesync.out" 2>&1 &
filesync_pid=$!
wait_for_line "$dir/filesync.out" "^http"
address=$(head -n 1 "$dir/filesync.out")

# Two segments and a part of one: the file is cut where the service cuts it.
head -c 9437184 /dev/urandom >"$dir/nine.bin"
printf 'not really a picture' >"$dir/photo.png"
"$cloud" --home "$home" --file-sync-host "$address" put "$dir/nine.bin" nine.bin \
    link "https://example.com/a/b" 'Say "hi"' text "a note to self" image "$dir/photo.png" \
    >"$dir/first.out" 2>/dev/null || fail "first run: $(cat "$dir/first.out")"
grep -q '^done: .*"name":"nine.bin".*"status":2' "$dir/first.out" || fail "upload: $(cat "$dir/first.out")"
for what in link text image; do
    grep -q "^$what: .*\"code\":0" "$dir/first.out" || fail "$what: $(cat "$dir/first.out")"
done

# A second run (the setting stays in the home): listing and download; a third: delete.
"$cloud" --home "$home" ls get nine.bin "$dir/back.bin" >"$dir/second.out" 2>/dev/null \
    || fail "second run: $(cat "$dir/second.out")"
listing=$(grep '^ls: ' "$dir/second.out")
echo "$listing" | grep -q '"path":"nine.bin","size":9437184' || fail "listing: $listing"
for stored in '\.vurl"' '\.txt"' '"photo\.png"'; do
    echo "$listing" | grep -q "$stored" || fail "no $stored listed: $listing"
done
# The download lands in the home's downloads folder under the name asked for.
grep -q '^done: .*/Documents/back.bin".*"status":2' "$dir/second.out" || fail "download: $(cat "$dir/second.out")"
cmp -s "$dir/nine.bin" "$home/Documents/back.bin" || fail "the download differs"

"$cloud" --home "$home" rm nine.bin ls tabs >"$dir/third.out" 2>/dev/null || fail "third run: $(cat "$dir/third.out")"
grep -q '^rm: .*"code":0' "$dir/third.out" || fail "rm: $(cat "$dir/third.out")"
grep '^ls: ' "$dir/third.out" | grep -q 'nine.bin' && fail "still listed: $(cat "$dir/third.out")"
grep -q '^tabs: {"code":0,"tabs":\[\]}' "$dir/third.out" || fail "tabs: $(cat "$dir/third.out")"

# A failure is reported and fails the run.
"$cloud" --home "$home" put "$dir/missing.bin" missing.bin >"$dir/fourth.out" 2>/dev/null && fail "missing file accepted"
grep -q '^failed: .*"status":3' "$dir/fourth.out" || fail "failure: $(cat "$dir/fourth.out")"

# Nothing printed holds the user's key.
key=$(cut -d: -f2 "$dir/filesync-user")
cat "$dir"/first.out "$dir"/second.out "$dir"/third.out "$dir"/fourth.out | grep -qF "$key" && fail "the key was printed"
echo "vl_cloud against the fakes: passed"
