#!/usr/bin/env bash
# scripts/check-layers passes on the tree and fails on each kind of fault planted in a copy of it, the
# application's floors included.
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
  "src/planted.cpp|#include \"QelPlatform/D3D12/D3D12Objects.h\"|internal header of the Direct3D 12 layer"
  "QelPlatform/planted.cpp|#include <directx/d3d12.h>|a Direct3D 12 declaration"
  "src/planted.cpp|#include <d3dx12.h>|a Direct3D 12 declaration"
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

# The application's floors, planted together in a copy of src/ alone: each is reported on a line of its own.
floor_cases=(
  "src/Documents/ImageItem.cpp|#include \"Canvas/ImageCanvas.h\"|Documents (floor 2) includes \"Canvas/ImageCanvas.h\" (floor 3)"
  "src/Settings/planted.h|#include \"Startup/Startup.h\"|points up or sideways"
  "src/Network/planted.cpp|#include \"Composition/Planted.h\"|points up or sideways"
  "src/Canvas/OpenGL/planted.cpp|#include \"Conversion/Planted.h\"|points up or sideways"
  "src/Panels/planted.cpp|  #  include \"Dialogs/OptionWidgets.h\"|points up or sideways"
  "src/Planted/planted.cpp|#include \"Settings/ConfigJson.h\"|on no floor"
)
app="$work/app"
mkdir -p "$app"
cp -r "$repo/src" "$app/src"
for entry in "${floor_cases[@]}"; do
  IFS='|' read -r file line expected <<<"$entry"
  mkdir -p "$(dirname "$app/$file")"
  echo "$line" >>"$app/$file"
done
if out="$("$check" "$app" 2>&1)"; then
  echo "FAIL: the planted floor faults passed"
  failures=$((failures + 1))
else
  for entry in "${floor_cases[@]}"; do
    IFS='|' read -r file line expected <<<"$entry"
    where="$file"
    [[ "$expected" != *"on no floor"* ]] || where="$(dirname "$file")/:"
    if ! grep -F "$where" <<<"$out" | grep -qF "$expected"; then
      echo "FAIL: '$line' in $file was not reported as \"$expected\": $out"
      failures=$((failures + 1))
    fi
  done
fi

# The platform layer itself and the tests may include the system; the application includes down its
# floors, and its top files anything.
echo '#include <X11/Xlib.h>' >>"$copy/QelPlatform/Time.cpp"
echo '#include "Settings/ConfigJson.h"' >>"$copy/src/Startup/Startup.cpp"
echo '#include "Documents/ImageItem.h"' >>"$copy/src/Canvas/ImageCanvas.cpp"
echo '#include "Application/Dravolith.h"' >>"$copy/src/main.cpp"
echo '#include "QelPlatform/D3D12/D3D12.h"' >>"$copy/src/main.cpp"
mkdir -p "$copy/tests" && echo '#include "QelPlatform/Internal/Poll.h"' >"$copy/tests/planted.cpp"
if ! out="$("$check" "$copy" 2>&1)"; then
  echo "FAIL: allowed includes were refused: $out"
  failures=$((failures + 1))
fi

echo "$((${#cases[@]} + ${#floor_cases[@]} + 2 - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
