#!/usr/bin/env bash
# Checks that every C++ source in the repository is laid out as clang-format
# lays it out with the repository's .clang-format; prints the places that are
# not and fails. Fix them with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null; then
  echo "check-format: clang-format is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  mapfile -d '' files < <(find . -path './build*' -prune -o -path ./demo -prune -o \
                                 \( -name '*.cpp' -o -name '*.h' \) -type f -print0)
fi
if ! clang-format --dry-run -Werror "${files[@]}"; then
  echo "check-format: the files above are not as clang-format lays them out" >&2
  exit 1
fi
