#!/usr/bin/env bash
# Builds the workbench and starts it on its own sample images, in build/run.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh --run-only
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DWORKBENCH_BENCHMARKS=OFF > /dev/null
cmake --build build -j"$(nproc)" --target workbench render-samples

mkdir -p build/run
build/render-samples build/run
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "The workbench opens windows: start it from a desktop session (DISPLAY is not set)." >&2
  exit 2
fi
cd build/run
exec ../workbench
