#!/usr/bin/env bash
# Configures one build folder with the compiler and the options given:
#   scripts/configure.sh FOLDER COMPILER [-DOPTION=VALUE...]
# A folder configured with another compiler is configured afresh, since
# CMake would otherwise drop its cache and with it the options given here.
set -euo pipefail
cd "$(dirname "$0")/.."

folder=$1
compiler=$(command -v "$2") || { echo "configure.sh: no $2 on the PATH" >&2; exit 1; }
shift 2
fresh=()
if [[ -f "$folder/CMakeCache.txt" ]] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$compiler" "$folder/CMakeCache.txt"; then
  fresh=(--fresh)
fi
cmake "${fresh[@]}" -S . -B "$folder" -DCMAKE_CXX_COMPILER="$compiler" "$@" > /dev/null
