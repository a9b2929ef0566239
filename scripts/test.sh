#!/usr/bin/env bash
# Checks the code style, then builds and runs every test once, each in the
# build it needs. Each build folder is this command's alone and configured
# here with every option it relies on, so that the run command's build/
# changes nothing of what is built and run here, and the other way round:
#   build-test/      the program as it ships, in the run command's
#                    configuration (configure.sh's "shipped"): the
#                    real-window tests under Xvfb, the installed program, the
#                    Debian package, the long sessions' memory figures; the
#                    benchmarks are built here too, not run;
#   build-sanitize/  the unit and scenario tests under AddressSanitizer (with
#                    LeakSanitizer) and UndefinedBehaviorSanitizer, built
#                    with clang++ -O3, in which the random sessions run
#                    about twice as fast as with g++ -O2;
#   build-thread/    the scenario tests that type, move and close during a
#                    computation, which runs off the window thread, under
#                    ThreadSanitizer (clang++ -O3): the other tests run the
#                    same code without input meanwhile.
# Both treat a warning in the project's own code as an error; the run command
# does not, so that a newer compiler's new warning never keeps a user from
# building the program.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-dependencies.sh
scripts/check-format.sh
jobs=$(nproc)

scripts/configure.sh build-test shipped -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
  -DWORKBENCH_TESTS="window;memory" -DWORKBENCH_BENCHMARKS=ON
cmake --build build-test -j"$jobs"
scripts/configure.sh build-sanitize clang++ -DCMAKE_BUILD_TYPE=Release -DWORKBENCH_SANITIZE=ON \
  -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DWORKBENCH_TESTS="unit;scenario" -DWORKBENCH_BENCHMARKS=OFF
scripts/configure.sh build-thread clang++ -DCMAKE_BUILD_TYPE=Release -DWORKBENCH_SANITIZE=OFF \
  -DWORKBENCH_SANITIZE_THREADS=ON -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DWORKBENCH_TESTS=scenario \
  -DWORKBENCH_BENCHMARKS=OFF
thread_tests=(work_aside_test input_order_test)

# The real-window tests spend most of their time waiting for the screen:
# they run while the sanitizer build compiles, which gives way to them.
plain_log=$(mktemp)
ctest --test-dir build-test -j"$jobs" --output-on-failure > "$plain_log" 2>&1 &
plain_tests=$!
built=0
nice -n 10 cmake --build build-sanitize -j"$jobs" || built=$?
nice -n 10 cmake --build build-thread -j"$jobs" --target "${thread_tests[@]}" || built=$?
passed=0
wait "$plain_tests" || passed=$?
cat "$plain_log"
rm -f "$plain_log"
[[ $built -eq 0 && $passed -eq 0 ]] || exit 1

ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize -j"$jobs" --output-on-failure

# Only the tests built there; a report fails its test.
TSAN_OPTIONS="suppressions=$PWD/tests/sanitizers/thread.supp halt_on_error=1" \
  ctest --test-dir build-thread -j"$jobs" --output-on-failure -R "^(WorkAside|DuringAComputation|InputOrder|TypedWhileBusy)\."
