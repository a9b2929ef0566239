#!/usr/bin/env bash
# Checks the code style, builds everything and runs every test: unit,
# scenario and real-window tests,
# then the unit and scenario tests once more under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
scripts/check-format.sh
jobs=$(nproc)

cmake -S . -B build > /dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

cmake -S . -B build-sanitize -DWORKBENCH_SANITIZE=ON -DWORKBENCH_BENCHMARKS=OFF -DWORKBENCH_WINDOW_TESTS=OFF > /dev/null
cmake --build build-sanitize -j"$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize -j"$jobs" --output-on-failure -LE window
