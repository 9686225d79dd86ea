#!/usr/bin/env bash
# Runs the script that the manual page's EXAMPLES section shows, as a reader would copy it, with
# the built program first on PATH. It must end with the program's status, 0, every time.
# Usage: manual_example_test.sh MANUAL_PAGE PROGRAM_FOLDER
set -euo pipefail
page=$1
export PATH="$2:$PATH"

# The example that drives the program from a script: from the .EX line before "coproc" to .EE,
# with the page's escapes turned back into the characters they stand for.
script=$(awk '/^\.EX$/ { block = ""; inside = 1; next }
              /^\.EE$/ { if (block ~ /coproc/) print block; inside = 0; next }
              inside { block = block $0 "\n" }' "$page" |
  sed -e "s/\\\\(aq/'/g" -e 's/\\-/-/g' -e 's/\\e/\\/g')
if [[ $script != *coproc* ]]; then
  echo "no coproc example in $page"
  exit 1
fi

# The program may end before or after bash looks at it; run it often enough to meet both.
for run in $(seq 1 30); do
  if ! timeout 10 bash -c "$script"; then
    echo "run $run of the example failed:"
    echo "$script"
    exit 1
  fi
done
echo "the example ran 30 times"
