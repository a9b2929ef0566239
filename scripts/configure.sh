#!/usr/bin/env bash
# Configures one build folder with the compiler and the options given:
#   scripts/configure.sh FOLDER COMPILER [-DOPTION=VALUE...]
# COMPILER "shipped" stands for the configuration the program ships in: the
# run command builds it, the README's install and package commands ship it,
# and the test command tests, installs and packages it. It is stated here
# only, so that the tested program cannot drift from the shipped one; the
# options after it choose what else the folder holds (tests, benchmarks).
# A folder configured with another compiler is configured afresh, since
# CMake would otherwise drop its cache and with it the options given here.
set -euo pipefail
cd "$(dirname "$0")/.."

folder=$1
compiler=$2
shift 2
options=()
if [[ $compiler == shipped ]]; then
  compiler=g++
  options=(-DCMAKE_BUILD_TYPE=Release -DWORKBENCH_SANITIZE=OFF)
fi
compiler=$(command -v "$compiler") || { echo "configure.sh: no $compiler on the PATH" >&2; exit 1; }
fresh=()
if [[ -f "$folder/CMakeCache.txt" ]] && ! grep -qx "CMAKE_CXX_COMPILER:[A-Z]*=$compiler" "$folder/CMakeCache.txt"; then
  fresh=(--fresh)
fi
cmake "${fresh[@]}" -S . -B "$folder" -DCMAKE_CXX_COMPILER="$compiler" "${options[@]}" "$@" > /dev/null
