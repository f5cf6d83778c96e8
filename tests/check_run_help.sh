#!/usr/bin/env bash
# scripts/run --help and --version answer from the browser built already: neither the set-up nor
# a build runs (here each would leave a mark and fail).
set -euo pipefail
root="$1"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/build/app" "$scratch/bin"
printf '#!/bin/sh\necho "the built browser: $*"\n' > "$scratch/build/app/vlbrowser"
for tool in cmake dpkg-query apt-get sudo; do
  printf '#!/bin/sh\necho %s >> "%s/ran"\nexit 1\n' "$tool" "$scratch" > "$scratch/bin/$tool"
done
chmod +x "$scratch/build/app/vlbrowser" "$scratch/bin/"*
for option in --help -h --version; do
  answer="$(PATH="$scratch/bin:$PATH" VL_BUILD_DIR="$scratch/build" "$root/scripts/run" "$option" 2>&1 || true)"
  if [ "$answer" != "the built browser: $option" ] || [ -e "$scratch/ran" ]; then
    echo "scripts/run $option answered: $answer"
    [ -e "$scratch/ran" ] && echo "and ran: $(tr '\n' ' ' < "$scratch/ran")"
    exit 1
  fi
done
