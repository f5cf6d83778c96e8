# The steps the shell runs of the command-line hosts share: sourced, not run.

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
