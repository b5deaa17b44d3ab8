#!/usr/bin/env bash
# Checks that every .h and .cpp under src tests bench fuzz tools examples is laid out as
# .clang-format says: lists the files clang-format would change and exits 1 when there is
# one. `clang-format -i FILE` lays a file out.
set -euo pipefail
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$CLANG_FORMAT" >/dev/null; then
  echo "format_check: $CLANG_FORMAT not found (scripts/install-deps.sh installs it)" >&2
  exit 2
fi

differ=()
while IFS= read -r -d '' file; do
  if ! "$CLANG_FORMAT" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
    differ+=("$file")
  fi
done < <(find src tests bench fuzz tools examples -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)

if [ ${#differ[@]} -ne 0 ]; then
  echo "format_check: ${#differ[@]} files differ from .clang-format:"
  printf '  %s\n' "${differ[@]}"
  exit 1
fi
echo "format_check: every file follows .clang-format"
