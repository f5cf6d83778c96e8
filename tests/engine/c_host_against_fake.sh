#!/bin/sh
# Starts the standalone file-sync fake on a free port, runs the C host against the address it
# prints, and stops the fake again. Arguments: the fake program, the C host program.
fake="$1"
host="$2"
out=$(mktemp)
"$fake" --port 0 >"$out" &
pid=$!
trap 'kill $pid 2>/dev/null; rm -f "$out"' EXIT
tries=0
while [ ! -s "$out" ] && [ $tries -lt 200 ]; do
    sleep 0.05
    tries=$((tries + 1))
done
address=$(head -n 1 "$out")
if [ -z "$address" ]; then
    echo "the fake printed no address" >&2
    exit 1
fi
"$host" "$address"
