#!/usr/bin/env bash
# scripts/check-layers passes on the tree and fails on each kind of fault planted in a copy of it.
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
check="$repo/scripts/check-layers"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0

if ! out="$("$check" "$repo" 2>&1)"; then
  echo "FAIL: the tree itself breaks the layers:"
  echo "$out"
  failures=$((failures + 1))
fi

# file to plant in | line planted | what the report must name
cases=(
  "QelCore/Color.cpp|#include \"QelGraphics/Bitmap/PixelFormat.h\"|points up or sideways"
  "QelPlatform/Time.cpp|#include \"QelCore/Object.h\"|points up or sideways"
  "TextureKit/planted.cpp|#include \"QelCore/Object.h\"|points up or sideways"
  "QelGraphics/planted.h|  #  include \"Qel/Widget.h\"|points up or sideways"
  "QelCore/planted.h|#include <X11/Xlib.h>|operating-system header"
  "QelGraphics/planted.cpp|#include <sys/socket.h>|operating-system header"
  "QelCore/planted.cpp|#include <GL/glx.h>|operating-system header"
  "src/planted.cpp|#include \"QelPlatform/Internal/Poll.h\"|internal header"
)
copy="$work/tree"
mkdir -p "$copy"
for dir in QelPlatform QelCore QelGraphics Qel TextureKit src; do
  if [ -d "$repo/$dir" ]; then cp -r "$repo/$dir" "$copy/$dir"; fi
done
for entry in "${cases[@]}"; do
  IFS='|' read -r file line expected <<<"$entry"
  mkdir -p "$(dirname "$copy/$file")"
  saved="$work/saved"
  rm -f "$saved"
  if [ -f "$copy/$file" ]; then cp "$copy/$file" "$saved"; fi
  echo "$line" >>"$copy/$file"
  if out="$("$check" "$copy" 2>&1)"; then
    echo "FAIL: '$line' in $file passed"
    failures=$((failures + 1))
  elif [[ "$out" != *"$file"*"$expected"* ]]; then
    echo "FAIL: '$line' in $file was reported as: $out"
    failures=$((failures + 1))
  fi
  if [ -f "$saved" ]; then cp "$saved" "$copy/$file"; else rm "$copy/$file"; fi
done

# The platform layer itself and the tests may include the system.
echo '#include <X11/Xlib.h>' >>"$copy/QelPlatform/Time.cpp"
mkdir -p "$copy/tests" && echo '#include "QelPlatform/Internal/Poll.h"' >"$copy/tests/planted.cpp"
if ! out="$("$check" "$copy" 2>&1)"; then
  echo "FAIL: allowed includes were refused: $out"
  failures=$((failures + 1))
fi

echo "$((${#cases[@]} + 2 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
