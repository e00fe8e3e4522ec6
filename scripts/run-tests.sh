#!/usr/bin/env bash
# The test command (CI runs exactly this). In order, stopping at the first
# failure:
#   1. installs what is missing (scripts/install-deps.sh);
#   2. checks the layout of every C++ source (scripts/check-format.sh);
#   3. builds everything with g++ and -Wall -Wextra -Werror, optimised and
#      without sanitizers, into build-gcc/ (the benchmarks' figures are taken
#      from there: bench/README.md);
#   4. runs clang-tidy with the repository's .clang-tidy over every source
#      (scripts/run-tidy.sh): any finding stops the run;
#   5. builds everything with clang, AddressSanitizer and
#      UndefinedBehaviorSanitizer, the fuzz targets included, into
#      build-test/, and runs every test under CTest with leak detection on:
#      the only leaks allowed are the ones tests/lsan.supp names;
#   6. runs each test program of build-test/ whole once more, its tests in a
#      shuffled order, under two seeds: a test that leans on what an earlier
#      one left behind fails here.
# ZM_TEST_BUILD and ZM_GCC_BUILD name the two build directories.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
  echo "usage: bash scripts/run-tests.sh [--help]"
  sed -n '2,/^set -euo/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'
}
for arg in "$@"; do
  case "$arg" in
    -h|--help) usage; exit 0 ;;
    *) echo "run-tests: unknown argument $arg" >&2; usage >&2; exit 2 ;;
  esac
done
root=$(pwd)
# ZM_JOBS bounds the build and test jobs [all processors].
jobs=${ZM_JOBS:-$(nproc)}
started=$SECONDS
timings=()
lap() { timings+=("$(printf '%-34s %4d s' "$1" $((SECONDS - lap_start)))"); lap_start=$SECONDS; }
lap_start=$SECONDS

bash scripts/install-deps.sh
lap "packages"

bash scripts/check-format.sh
lap "clang-format check"

gcc_build=${ZM_GCC_BUILD:-build-gcc}
cmake -S . -B "$gcc_build" -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_CXX_FLAGS=-Werror \
  -DZM_SANITIZE=OFF -DZM_FUZZ=OFF >/dev/null
cmake --build "$gcc_build" -j"$jobs"
lap "g++ -Wall -Wextra -Werror build"

bash scripts/run-tidy.sh
lap "clang-tidy"

build=${ZM_TEST_BUILD:-build-test}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZM_SANITIZE=ON -DZM_FUZZ=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
cmake --build "$build" -j"$jobs"
lap "clang ASan/UBSan build"

# LeakSanitizer stops the threads of the program it checks from a helper
# thread (ptrace): where that is not allowed it reports a fatal error and
# the test that ran fails, so a run without leak checks never passes quietly.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd "$build" && ctest --output-on-failure -j"$jobs" </dev/null)
lap "tests (CTest)"

# CTest runs every test in a process of its own; here each program runs all
# of its tests in one process, in the order that the seed shuffles.
shuffle_seeds=(1 2)
shuffled_run() {
  local program=$1 seed=$2 log
  log=$(mktemp)
  if "$program" --gtest_shuffle --gtest_random_seed="$seed" >"$log" 2>&1 </dev/null; then
    rm -f "$log"
    return 0
  fi
  cat "$log"
  rm -f "$log"
  printf 'run-tests: %s failed with --gtest_shuffle --gtest_random_seed=%s\n' "$program" "$seed" >&2
  return 1
}
export -f shuffled_run
test_bin=$(cd "$build/bin" && pwd)
(cd "$build" && for seed in "${shuffle_seeds[@]}"; do
  find "$test_bin" -maxdepth 1 -type f -name '*_tests' | sort | sed "s/\$/ $seed/"
done | xargs -P "$jobs" -L 1 bash -c 'shuffled_run "$0" "$1"')
lap "tests shuffled (seeds ${shuffle_seeds[*]})"

printf '\nrun-tests: every step passed\n'
printf '  %s\n' "${timings[@]}"
printf '  %-34s %4d s\n' "whole run" $((SECONDS - started))
