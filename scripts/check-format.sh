#!/usr/bin/env bash
# Checks that every C and C++ file of the tree is as clang-format-14 (Debian
# 12's) formats it with the tree's .clang-format; names the files that are not
# and fails. `scripts/check-format.sh --fix` formats them in place instead.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
. scripts/common.sh
install_packages clang-format-14

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inc')
else
  mapfile -t files < <(find . -path './build*' -prune -o -path ./dist -prune -o -type f \
    \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \
    -o -name '*.inc' \) -print | sed 's|^\./||' | sort)
fi
if [ "${1:-}" = --fix ]; then
  printf '%s\0' "${files[@]}" | xargs -0 clang-format-14 -i
  exit 0
fi
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
if ! printf '%s\0' "${files[@]}" | xargs -0 clang-format-14 --dry-run --Werror 2>"$errors"; then
  grep -o '^[^:]*:[0-9]*:[0-9]*: error' "$errors" | cut -d: -f1 | sort -u |
    sed 's/^/not formatted: /' >&2
  echo "Run scripts/check-format.sh --fix (clang-format-14 -i) on them." >&2
  exit 1
fi
echo "Format: ${#files[@]} files as clang-format-14 formats them" >&2
