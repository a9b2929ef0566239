#!/usr/bin/env bash
# Builds the workbench in build/ and starts it on its own sample images, in
# build/run. The build folder is this command's alone, configured here with
# every option it relies on, so the test command's builds do not touch it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh --run-only
scripts/configure.sh build shipped -DWORKBENCH_TESTS="" -DWORKBENCH_BENCHMARKS=OFF
cmake --build build -j"$(nproc)"

scripts/copy-samples.sh build/samples build/run
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "The workbench opens windows: start it from a desktop session (DISPLAY is not set)." >&2
  exit 2
fi
cd build/run
exec ../workbench
