#!/usr/bin/env bash
# Runs clang-tidy with the repository's .clang-tidy (every bugprone and
# performance check but the few it names) over every C++ source the build
# compiles: the programs, the tests, the benchmarks and the fuzz targets.
# Any finding fails the run. It costs about 13 processor-minutes, so it is a
# script of its own beside scripts/run-tests.sh.
# ZM_TIDY_BUILD names the build directory whose compile commands it uses
# [build-tidy]; nothing is compiled there. ZM_JOBS bounds its jobs [all
# processors].
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh clang-tidy
build=${ZM_TIDY_BUILD:-build-tidy}
cmake -S . -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DZM_FUZZ=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
run-clang-tidy -p "$build" -j"${ZM_JOBS:-$(nproc)}" -quiet
echo "run-tidy: clang-tidy found nothing"
