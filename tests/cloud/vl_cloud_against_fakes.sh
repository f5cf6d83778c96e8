#!/bin/sh
# vl_cloud end to end, the way a person tries it: the standalone account and file-sync fakes on
# free ports, a home signed in with vl_account, then the cloud folder through vl_cloud; then the
# push, device and transfer fakes beside them and a second home of the same user, the two homes
# acting as two devices that send to each other. Arguments: vl_fake_account, vl_account,
# vl_fake_filesync, vl_cloud, vl_fake_cloud.
set -u
fake_account="$1"
account="$2"
fake_filesync="$3"
cloud="$4"
fake_cloud="$5"
dir=$(mktemp -d)
home="$dir/home"
home2="$dir/home2"
account_pid=
filesync_pid=
cloud_pid=
trap 'kill $account_pid $filesync_pid $cloud_pid 2>/dev/null; rm -rf "$dir"' EXIT

# fail, wait_for_line
. "$(dirname "$0")/../hosts/run_steps.sh"

"$fake_account" --port 0 --home "$home" --user alice:secret1 >"$dir/account.out" 2>&1 &
account_pid=$!
wait_for_line "$dir/account.out" "stored in the user defaults"
# The second device: a copy of the home as the account fake left it (its settings, nobody signed in).
cp -R "$home" "$home2" || fail "copy of the home"
echo secret1 | "$account" --home "$home" signin alice >"$dir/signin.out" 2>/dev/null \
    || fail "signin: $(cat "$dir/signin.out")"
grep -q '^signin: {"result":true}' "$dir/signin.out" || fail "signin: $(cat "$dir/signin.out")"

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

# Two devices of the user: the second home signs in and binds; the first lists it, sends a link, a
# text and an image to it and shares a link with someone; the second receives them, once.
echo secret1 | "$account" --home "$home2" signin alice >"$dir/signin2.out" 2>/dev/null \
    || fail "second signin: $(cat "$dir/signin2.out")"
grep -q '^signin: {"result":true}' "$dir/signin2.out" || fail "second signin: $(cat "$dir/signin2.out")"
# Without a file-sync host the cloud folder is not known: no empty listing, and the run fails.
"$cloud" --home "$home2" ls >"$dir/b0.out" 2>/dev/null && fail "a listing without the engine passed"
grep -q '^ls: {"error":.*"outcome":"NotStarted"}' "$dir/b0.out" || fail "ls: $(cat "$dir/b0.out")"
# Over TLS: the homes trust the account fake's certificate file, which gets theirs too. The first
# share is answered as the service does, the second over the sending limit, the third without a
# verdict.
"$fake_cloud" --user "$(cat "$dir/filesync-user")" --ca "$home/account-service-ca.pem" \
    --share-verdicts 200,420,none >"$dir/cloud.out" 2>&1 &
cloud_pid=$!
wait_for_line "$dir/cloud.out" "transferHost = "
setting() { sed -n "s/^  $1 = //p" "$dir/cloud.out"; }
hosts="--file-sync-host $address --push-host $(setting pushHost) --device-host $(setting deviceHost)"
hosts="$hosts --transfer-host $(setting transferHost)"
# shellcheck disable=SC2086 # the options are words
"$cloud" --home "$home2" $hosts devices >"$dir/b1.out" 2>/dev/null || fail "second home: $(cat "$dir/b1.out")"
grep -q '^devices: {"bound":true,"count":0}' "$dir/b1.out" || fail "devices: $(cat "$dir/b1.out")"
# shellcheck disable=SC2086
"$cloud" --home "$home" $hosts devices >"$dir/a1.out" 2>/dev/null || fail "first home: $(cat "$dir/a1.out")"
grep -q '^devices: {"bound":true,"count":1}' "$dir/a1.out" || fail "devices: $(cat "$dir/a1.out")"
other=$(sed -n 's/^device: .*"id":"\([0-9a-f]*\)".*"online":true.*/\1/p' "$dir/a1.out")
[ ${#other} = 40 ] || fail "the second device is not listed online: $(cat "$dir/a1.out")"
printf 'a few pixels' >"$dir/pixels.png"
# An item's path names the second it was sent in: one send a second.
"$cloud" --home "$home" send "$other" link "https://example.com/sent" wait 1100 send "$other" text \
    "from the first" wait 1100 send "$other" image "$dir/pixels.png" \
    share bob link "https://example.com/shared" "have a look" \
    >"$dir/a2.out" 2>/dev/null || fail "sends: $(cat "$dir/a2.out")"
[ "$(grep -c '^send: .*"code":0' "$dir/a2.out")" = 3 ] || fail "send: $(cat "$dir/a2.out")"
grep -q '^share: .*"code":0' "$dir/a2.out" || fail "share: $(cat "$dir/a2.out")"
# A refused share says so with the service's code and fails the run.
"$cloud" --home "$home" share bob link "https://example.com/over" >"$dir/a3.out" 2>/dev/null \
    && fail "a share over the limit passed: $(cat "$dir/a3.out")"
grep -q '^share: {"code":-10,"outcome":"SendingLimit",' "$dir/a3.out" || fail "limit: $(cat "$dir/a3.out")"
"$cloud" --home "$home" share bob link "https://example.com/unsure" >"$dir/a4.out" 2>/dev/null \
    && fail "a share without a verdict passed: $(cat "$dir/a4.out")"
grep -q '^share: {"code":-1,"outcome":"ServiceRefused",' "$dir/a4.out" || fail "refusal: $(cat "$dir/a4.out")"

"$cloud" --home "$home2" receive receive >"$dir/b2.out" 2>/dev/null || fail "receive: $(cat "$dir/b2.out")"
grep -q '^received: .*"type":"link".*"url":"https://example.com/sent"' "$dir/b2.out" \
    || fail "link: $(cat "$dir/b2.out")"
text_file=$(sed -n 's/^received: .*"file":"\([^"]*\)".*"type":"text".*/\1/p' "$dir/b2.out")
image_file=$(sed -n 's/^received: .*"file":"\([^"]*\)".*"type":"image".*/\1/p' "$dir/b2.out")
case "$text_file$image_file" in "$home2/Documents/"*"$home2/Documents/"*) ;; *) fail "files: $(cat "$dir/b2.out")" ;; esac
[ "$(cat "$text_file")" = "from the first" ] || fail "the text differs"
cmp -s "$dir/pixels.png" "$image_file" || fail "the image differs"
# The second receive finds nothing: the service forgot what was received.
[ "$(grep -c '^receive: {"code":0,"items":3}' "$dir/b2.out")" = 1 ] || fail "first receive: $(cat "$dir/b2.out")"
grep -q '^receive: {"code":0,"items":0}' "$dir/b2.out" || fail "received again: $(cat "$dir/b2.out")"

# Both programs speak as the browser does: the tablet's application id in the sign-in, the device
# bindings and the push bindings, and each device described with a real screen size.
tablet=dozodi
grep -q '^signed in: alice from app ' "$dir/account.out" || fail "no sign-in seen: $(cat "$dir/account.out")"
grep '^signed in: ' "$dir/account.out" | grep -v " from app $tablet\$" && fail "sign-in as another application"
grep -q '^device bound: ' "$dir/cloud.out" || fail "no device binding seen: $(cat "$dir/cloud.out")"
grep '^device bound: ' "$dir/cloud.out" | grep -v "\"app\":\"$tablet\"" && fail "device bound as another application"
grep '^device bound: ' "$dir/cloud.out" | grep -v '"device_resolution":"[1-9][0-9]*\*[1-9][0-9]*"' \
    && fail "a device bound without a screen size"
grep -q '^push client: ' "$dir/cloud.out" || fail "no push binding seen: $(cat "$dir/cloud.out")"
grep '^push client: ' "$dir/cloud.out" | grep -v "\"client_type\":\"$tablet\"" && fail "push bound as another application"

# Nothing printed holds the user's key.
key=$(cut -d: -f2 "$dir/filesync-user")
cat "$dir"/first.out "$dir"/second.out "$dir"/third.out "$dir"/fourth.out "$dir"/[ab][0-9].out "$dir"/cloud.out \
    | grep -qF "$key" && fail "the key was printed"
echo "vl_cloud against the fakes: passed"
