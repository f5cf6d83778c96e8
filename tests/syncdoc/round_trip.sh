#!/bin/sh
# An empty table exports as the empty document's exact bytes, applies to another user, and is
# refused with a wrong digest.
set -eu
tool=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
"$tool" export "$home" 1 "$home/doc.z" >"$home/out"
grep -qx "md5 8da0c4133cddbf741497dfd96deb807a" "$home/out"
grep -qx "length 99" "$home/out"
"$tool" apply "$home" 2 "$home/doc.z" 8DA0C4133CDDBF741497DFD96DEB807A >/dev/null
if "$tool" apply "$home" 2 "$home/doc.z" 00000000000000000000000000000000 2>/dev/null; then
  exit 1
fi
