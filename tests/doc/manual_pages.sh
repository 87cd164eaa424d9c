#!/usr/bin/env bash
# Every long option a program's --help lists is described in its manual page, and every
# manual page renders without a warning.
# Usage: manual_pages.sh MAN_DIR PROGRAM...
set -uo pipefail
man_dir=$1
shift
status=0
for program in "$@"; do
    name=$(basename "$program")
    page=$man_dir/$name.1
    if [ ! -f "$page" ]; then
        echo "no manual page $page for $name"
        status=1
        continue
    fi
    # roff writes a minus as \- ; read the page with them as plain minus signs.
    described=$(sed 's/\\-/-/g' "$page")
    for option in $("$program" --help | grep -o -- '--[a-z][a-z0-9-]*' | sort -u); do
        if ! grep -q -- "$option\b" <<< "$described"; then
            echo "$name: $option is in --help but not in $page"
            status=1
        fi
    done
    warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 > /dev/null)
    if [ -n "$warnings" ]; then
        echo "$page: $warnings"
        status=1
    fi
done
exit $status
