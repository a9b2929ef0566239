#!/usr/bin/env bash
# Fails, listing them, when tracked C++ files differ from what clang-format
# (the one Debian 12 ships, with the .clang-format at the root) makes of them.
set -euo pipefail
cd "$(dirname "$0")/.."

unformatted=()
while IFS= read -r -d '' file; do
  clang-format --dry-run --Werror "$file" > /dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z -- '*.cpp' '*.h')

if [[ ${#unformatted[@]} -gt 0 ]]; then
  echo "Not formatted with clang-format (run: clang-format -i FILE...):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
