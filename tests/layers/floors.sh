#!/usr/bin/env bash
# The libraries stand on floors: platform; conversion, records and registry over it;
# languages over those; shell at the top; the tools over the core alone. A folder includes
# only from its own floor and those below, and a class's members are defined in the folder
# that declares the class, so each library links without the floors above it.
# Usage: floors.sh SOURCE_DIR        (SOURCE_DIR is the project's src/)
set -uo pipefail
src=${1:?usage: floors.sh SOURCE_DIR}
cd "$src" || exit 1

# The folders each folder may include from (its own is always allowed).
declare -A allowed=(
    [platform]=""
    [conversion]="platform"
    [records]="platform"
    [registry]="platform"
    [languages]="platform registry"
    [shell]="platform conversion records registry languages"
    [tools]="platform conversion records registry"
)

status=0
for folder in "${!allowed[@]}"; do
    [ -d "$folder" ] || continue
    while IFS=: read -r file line included; do
        target=${included%%/*}
        [ "$target" = "$included" ] && continue # a header of the file's own folder
        [ "$target" = "$folder" ] && continue
        if ! grep -qw -- "$target" <<< "${allowed[$folder]}"; then
            echo "$file:$line includes $included, a floor $folder may not use"
            status=1
        fi
    done < <(grep -n -o '^#include "[^"]*"' "$folder"/*.h "$folder"/*.cpp \
                      "$folder"/*/*.h "$folder"/*/*.cpp 2>/dev/null \
                 | sed 's/#include "\(.*\)"$/\1/')
done

# Where each class is declared: "Name folder" lines.
declarations=$(grep -H -o -E '^(class|struct) [A-Za-z_][A-Za-z0-9_]*( final)?( :|$| \{)' \
                   */*.h */*/*.h 2>/dev/null \
               | sed -E 's#^([^/]*)/[^:]*:(class|struct) ([A-Za-z0-9_]*).*#\3 \1#' | sort -u)
# Every member defined outside its class ("Type Name::member(" at the start of a line).
while IFS=: read -r file line definition; do
    class=$(sed -E 's/.*[ *&]([A-Za-z_][A-Za-z0-9_]*)::~?[A-Za-z_][A-Za-z0-9_]*\($/\1/' \
                <<< "$definition")
    folder=${file%%/*}
    homes=$(awk -v c="$class" '$1 == c { print $2 }' <<< "$declarations")
    [ -z "$homes" ] && continue # a class of Qt or of the standard library
    if ! grep -qx -- "$folder" <<< "$homes"; then
        echo "$file:$line defines a member of $class, which $(echo $homes) declares"
        status=1
    fi
done < <(grep -n -o -E '^[A-Za-z_][A-Za-z0-9_:<>,*& ]* \*?&?[A-Za-z_][A-Za-z0-9_]*::~?[A-Za-z_][A-Za-z0-9_]*\(' \
             */*.cpp */*/*.cpp 2>/dev/null)
# Constructors and destructors: "Name::Name(" at the start of a line.
while IFS=: read -r file line definition; do
    class=${definition%%::*}
    folder=${file%%/*}
    homes=$(awk -v c="$class" '$1 == c { print $2 }' <<< "$declarations")
    [ -z "$homes" ] && continue
    if ! grep -qx -- "$folder" <<< "$homes"; then
        echo "$file:$line defines a member of $class, which $(echo $homes) declares"
        status=1
    fi
done < <(grep -n -o -E '^[A-Za-z_][A-Za-z0-9_]*::~?[A-Za-z_][A-Za-z0-9_]*\(' */*.cpp */*/*.cpp 2>/dev/null)

[ $status -eq 0 ] && echo "every folder keeps to its floor"
exit $status
